"""The real nilo-vod as a seat runs it: a copy of the program in a folder of
its own with its config.ini and res/, a certification file written as the
seat's login program writes it, and what the kiosk leaves on the disk.

Environment: NILO_VOD (the built nilo-vod), NILO_VIDEOS (the sample videos).
"""
import os
import shutil
import signal
import subprocess

PROGRAM = os.environ.get("NILO_VOD", "")
VIDEOS = os.environ.get("NILO_VIDEOS", "")
END_LINE = "------------------------------ END by Key ------------------------------------"

# The demo portal's seat: window buttons shown, F9 ends it, the identity read
# from the certification file every 2 s.
DEMO_SETTINGS = dict(show_minimize=1, show_close=1, enable_log=1, enable_closekey=1, certify_type=1,
                     certify_interval=2)
FIRST_VISITOR = "T1,kim01,M,25\r\n"


class SeatFolder:
    """What a seat's program reads and leaves in its folder (dir): the
    certification file beside it (certify), VOD.log, and the process."""
    dir = certify = process = None

    def write_certify(self, text):
        """The certification file, replaced whole at once."""
        with open(self.certify + ".part", "w") as f:
            f.write(text)
        os.replace(self.certify + ".part", self.certify)

    def log(self):
        try:
            with open(os.path.join(self.dir, "VOD.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def running(self):
        return self.process is not None and self.process.poll() is None


class Kiosk(SeatFolder):
    """The program in tmp/seat (or folder), opening server_url, with the
    settings given as config.ini's keys; started at once unless launch is
    false. The certification file is tmp/connect_certify.txt."""

    def __init__(self, tmp, server_url=None, identity=FIRST_VISITOR, env=None, program=None, folder=None,
                 launch=True, **config):
        program = program or PROGRAM
        self.dir = folder or os.path.join(tmp, "seat")
        os.makedirs(self.dir, exist_ok=True)
        self.exe = os.path.join(self.dir, "nilo-vod")
        shutil.copy(program, self.exe)
        shutil.copytree(os.path.join(os.path.dirname(program), "res"), os.path.join(self.dir, "res"),
                        dirs_exist_ok=True)
        self.certify = os.path.join(tmp, "connect_certify.txt")
        if identity is not None:
            self.write_certify(identity)
        settings = dict(config)
        if settings.get("certify_type") == 1:
            settings.setdefault("certify_file_path", self.certify)
        if server_url:
            settings["server_url"] = server_url
        with open(os.path.join(self.dir, "config.ini"), "w") as f:
            f.write("[CONFIG]\n" + "".join("%s=%s\n" % kv for kv in settings.items()))
        self.env = dict(os.environ, **(env or {}))
        self.process = None
        if launch:
            self.start()

    def start(self, wrapper=(), stderr=subprocess.DEVNULL):
        """Started, through the command wrapper when given (one that ends by
        executing the program in its own process, as unshare does)."""
        self.process = subprocess.Popen([*wrapper, self.exe], cwd=self.dir, env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=stderr)
        return self

    def page_process(self):
        """The newest page process of the kiosk's: below it, not always its
        child (in the engine's sandbox it runs under bubblewrap)."""
        pages = [pid for pid in descendants(self.process.pid) if process_name(pid) == "WebKitWebProces"]
        return max(pages, key=started, default=None)

    def stop(self):
        """Killed, even when a test left it stopped."""
        if self.process is None:
            return
        if self.running():
            self.process.send_signal(signal.SIGCONT)
            self.process.kill()
        self.process.wait(10)


class Seat(Kiosk):
    """The kiosk as a seat runs it by default: no identity source, no window
    buttons; F9 ends it."""

    def __init__(self, tmp, server_url, env=None, **config):
        settings = dict(DEMO_SETTINGS, certify_type=0, show_minimize=0, show_close=0)
        settings.update(config)
        super().__init__(tmp, server_url, env=env, **settings)


def _stat(pid):
    """The fields of /proc/pid/stat after the name, and the name; None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split(), text[text.index("(") + 1:text.rindex(")")]


def process_name(pid):
    stat = _stat(pid)
    return stat[1] if stat else None


def started(pid):
    stat = _stat(pid)
    return int(stat[0][19]) if stat else 0


def descendants(pid):
    """Every process below pid, however deep."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat:
                children.setdefault(int(stat[0][1]), []).append(int(name))
    found, todo = [], [pid]
    while todo:
        below = children.get(todo.pop(), [])
        found += below
        todo += below
    return found


def private_home(home, temp=None):
    """The environment of a seat user whose home, cache, settings and
    temporary folders are all under home (temporary files in temp when
    given), the folders made. Its runtime folder is beside home, as a seat's
    is in memory (/run/nilo-vod, gone with the session): the page sandbox's
    sockets and notes are there, not on the disk."""
    runtime = home.rstrip("/") + "-runtime"
    env = dict(HOME=home, TMPDIR=temp or home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime)
    for folder in (home, temp):
        if folder:
            os.makedirs(folder, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return env


def files_under(*folders):
    """Every file below the folders, with its size and modification time."""
    found = {}
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                try:
                    st = os.stat(path)
                except FileNotFoundError:
                    continue
                found[path] = (st.st_size, st.st_mtime_ns)
    return found
