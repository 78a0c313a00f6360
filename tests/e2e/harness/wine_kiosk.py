"""The real Nilo-VOD.exe as a Windows seat runs it, under Wine: the program
in a folder of its own with its config.ini, the certification file beside
that folder, and the Wine prefix it runs in.

Environment: NILO_WINE (the Wine loader; by default 32-bit Wine where this
host runs it, else 64-bit Wine: the executables must match it), WINEPREFIX
(a prepared prefix; otherwise the test makes a fresh one).
"""
import os
import shutil
import subprocess

from .kiosk import SeatFolder

START_LINE = "------------------------------ START ------------------------------------"


def wine_loader():
    if os.environ.get("NILO_WINE"):
        return os.environ["NILO_WINE"]
    try:
        subprocess.run(["/usr/lib/wine/wine", "--version"], capture_output=True, check=True, timeout=60)
        return "/usr/lib/wine/wine"
    except (OSError, subprocess.SubprocessError):
        return "/usr/lib/wine/wine64"


def windows_path(path):
    """A path of this machine as Wine's programs see it."""
    return "Z:" + path.replace("/", "\\")


class WinePrefix:
    """The prefix of WINEPREFIX, or a fresh one in folder; its own is ended
    and left with the folder."""

    def __init__(self, folder):
        self.wine = wine_loader()
        self.env = dict(os.environ, WINEDEBUG="-all")
        self.own = not os.environ.get("WINEPREFIX")
        if self.own:
            self.env["WINEPREFIX"] = os.path.join(folder, "prefix")
            if self.wine == "/usr/lib/wine/wine":
                self.env["WINEARCH"] = "win32"
            self.run("wineboot", "-i", extra={"WINEDLLOVERRIDES": "mscoree,mshtml="}, timeout=300)
            self.run("reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                     "/d", "0", "/f")
        else:
            # A Wine session still open in the prefix belongs to another
            # display; its desktop process would serve this run's windows there.
            self.wineserver("-w", timeout=60)

    def run(self, *args, extra=None, timeout=60):
        """A Windows program of the prefix (reg, wineboot, a test's helper); its output."""
        env = dict(self.env, DISPLAY=os.environ.get("DISPLAY", ""), **(extra or {}))
        done = subprocess.run([self.wine, *args], env=env, capture_output=True, timeout=timeout)
        return done.stdout.decode(errors="replace").replace("\r", "")

    def wineserver(self, *args, timeout=60):
        try:
            subprocess.run(["wineserver", *args], env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def stop(self):
        if self.own:
            self.wineserver("-k")


class WineKiosk(SeatFolder):
    """Nilo-VOD.exe in tmp/kiosk with config.ini's keys; the certification
    file is tmp/cert.txt. Started by start()."""

    def __init__(self, tmp, program, prefix):
        self.prefix = prefix
        self.dir = os.path.join(tmp, "kiosk")
        os.makedirs(self.dir, exist_ok=True)
        shutil.copy(program, os.path.join(self.dir, "Nilo-VOD.exe"))
        self.certify = os.path.join(tmp, "cert.txt")
        self.process = None

    def configure(self, **config):
        """config.ini as a Windows seat's: lines ending in CR LF."""
        with open(os.path.join(self.dir, "config.ini"), "w", newline="") as f:
            f.write("[CONFIG]\r\n" + "".join("%s=%s\r\n" % kv for kv in config.items()))

    def start(self):
        env = dict(self.prefix.env, DISPLAY=os.environ["DISPLAY"])
        self.process = subprocess.Popen([self.prefix.wine, "./Nilo-VOD.exe"], cwd=self.dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def forget_log(self):
        try:
            os.remove(os.path.join(self.dir, "VOD.log"))
        except FileNotFoundError:
            pass

    def stop(self):
        if self.running():
            self.process.kill()
        if self.process is not None:
            self.process.wait(30)
