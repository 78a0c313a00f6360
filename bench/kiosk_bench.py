#!/usr/bin/env python3
"""Start-up, first picture, seek and memory of nilo-vod, side by side with
Chromium in kiosk mode opening the same portal page.

nilo-vod and Chromium run alternately, run by run, so that the machine's
noise falls on both. Pictures are timed from the screen: one pixel read
through the X protocol (about a millisecond a read, polled without pause)
after input sent through XTEST. Prints min / median / max of every figure,
the ratios to Chromium and the targets, and the machine's load before and
after. Nothing here is a test: no figure fails anything.

PSS shares a library's pages among every process that maps it, so the memory
figures are only true with no other WebKit, Chromium or kiosk process on the
machine: the bench refuses to start beside one (exit status 2) unless given
--allow-others, and then marks the memory figures as not true.

  bench/kiosk_bench.py --program build/bench/platform/gtk/nilo-vod [--runs 7] [--film-minutes 60]
                      [--before other/nilo-vod]   (an earlier build, measured alongside)
                      [--idle-cpu-seconds 60]     (0: no idle CPU figure)
                      [--allow-others]
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness.demo_portal_process import DemoPortal  # noqa: E402
from harness.kiosk import Kiosk  # noqa: E402
from harness.probe import Probe  # noqa: E402
from harness.screen import Screen  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

IDLE_SETTLE_S = 5  # past the player's plugin warm-up, 2 s after start
SANDBOX = ("bwrap", "xdg-dbus-proxy")  # the processes the engine's page sandbox adds

# ---- memory of a process and its descendants --------------------------------

def stat_fields(pid):
    """The fields of /proc/pid/stat after the command name, the state first;
    None once the process is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def started(pid):
    """When the process started, in clock ticks since boot; None once it is
    gone (a zombie, which holds no memory, is gone)."""
    fields = stat_fields(pid)
    return int(fields[19]) if fields and fields[0] != "Z" else None


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields:
                children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def names():
    """The command name of every process, by pid."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as f:
                    found[int(entry)] = f.read().strip()
            except OSError:
                pass
    return found


def tree(root):
    """root, every process below it, and the crash handlers Chromium started
    since root: it starts them through a double fork, outside its tree."""
    found, since = descendants(root), started(root)
    if since is None:
        return found
    return found + [pid for pid, name in names().items()
                    if name == "chrome_crashpad" and pid not in found and (started(pid) or 0) >= since]


# Programs that map the libraries of the ones measured: PSS gives them a part
# of those pages, and the figures of the measured ones come out too low.
SHARING = ("WebKit", "nilo-vod", "chrom")
OTHERS_SEEN = {}  # pid: name of each such process found beside a measured one


def others(root=None):
    """The WebKit, Chromium and kiosk processes outside root's tree, by pid."""
    found = {pid: name for pid, name in names().items() if name.startswith(SHARING)}
    # The tree taken after the scan, so that a child it started meanwhile is in it.
    mine = set(tree(root)) if root else set()
    return {pid: name for pid, name in found.items() if pid not in mine and started(pid) is not None}


def describe(processes):
    return ", ".join("%s (%d)" % (name, pid) for pid, name in sorted(processes.items()))


def note_others(root):
    """Said loudly, once for each, when another such process runs at a memory reading."""
    new = {pid: name for pid, name in others(root).items() if pid not in OTHERS_SEEN}
    if new:
        print("WARNING: memory figures are not true: also running: " + describe(new), flush=True)
        OTHERS_SEEN.update(new)


def memory_mb(root):
    """RSS and PSS in MB, summed over the process tree."""
    note_others(root)
    rss = pss = 0
    for pid in tree(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024.0, pss / 1024.0


def process_pss(root):
    """PSS in MB of each process of the tree, by its command name."""
    out = {}
    for pid in tree(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/smaps_rollup" % pid) as f:
                pss = sum(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except OSError:
            continue
        out[name] = out.get(name, 0) + pss / 1024.0
    return out


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# ---- videos ---------------------------------------------------------------------

SEGMENT_S = 10
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]


def colour_clip(path, seconds, encoder, noisy=False, size=(640, 480)):
    """A clip of solid colours, a new one every SEGMENT_S seconds (red, green,
    blue, red, ...): a seek shows on the screen as a change of colour. A noisy
    clip has noise in its lower half, so that it is encoded at the several
    Mbit/s of a real film rather than almost nothing."""
    width, height, fps = (size[0], size[1], 25) if noisy else (160, 120, 25)
    solid = width * (height * 2 // 5) * 3
    frames = [bytes(c) * (width * height) for c in COLOURS]
    rate = 16000000
    mux = {"wmv": "avenc_wmv2 bitrate=%d ! identity single-segment=true ! asfmux" % rate,
           "webm": "vp8enc keyframe-max-dist=%d deadline=1 target-bitrate=%d ! webmmux" % (fps, rate)}[encoder]
    command = ("gst-launch-1.0 -q fdsrc ! rawvideoparse width=%d height=%d format=rgb framerate=%d/1 ! "
               "videoconvert ! %s ! filesink location=%s" % (width, height, fps, mux, path + ".part"))
    # Noise from a pool of blocks: a long film needs no gigabytes of random bytes.
    noise = [os.urandom(width * height * 3 - solid) for _ in range(64)] if noisy else []
    with subprocess.Popen(command, shell=True, stdin=subprocess.PIPE) as gst:
        for i in range(seconds * fps):
            frame = frames[(i // (fps * SEGMENT_S)) % len(frames)]
            gst.stdin.write(frame[:solid] + noise[(i * 7) % len(noise)] if noisy else frame)
        gst.stdin.close()
        if gst.wait() != 0:
            raise RuntimeError("could not make " + path)
    os.replace(path + ".part", path)


def make_videos(folder, film_minutes):
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-videos.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL)
    colour_clip(os.path.join(folder, "seek-colours.wmv"), 30, "wmv", noisy=True)
    colour_clip(os.path.join(folder, "seek-colours.webm"), 30, "webm", noisy=True)
    if film_minutes:
        colour_clip(os.path.join(folder, "zz-film.wmv"), film_minutes * 60, "wmv", noisy=True, size=(320, 240))


# A point of the first video's link, right of its title, in the kiosk's
# window and in Chromium's (a little aside on a screen with no window
# manager): the link's light blue (#eef) is neither the black of an empty
# screen nor the white of an empty page.
FIRST_LINK = (400, 220)
# On the page but on no link: where the pointer rests while a program starts.
PARKED = (1000, 300)


def is_link(rgb):
    return min(rgb) > 200 and rgb[2] - rgb[0] > 8


def link_position(videos, name):
    """Where the demo page shows the link to a video: one 600 x 100 link per
    video in name order, the first at x 40-640, y 160-260."""
    index = sorted(f for f in os.listdir(videos) if not f.startswith(".")).index(name)
    return 340, 160 + index * 100 + 50


# ---- the two programs -------------------------------------------------------------

def loaded_after(portal, t):
    return [e for e in portal.of("loaded") if e["time"] >= t]


def prepare_kiosk(program, portal, folder):
    """The kiosk in folder with nothing set but the portal; started by the
    function returned, which gives its process."""
    kiosk = Kiosk(folder, portal.url("/authsvl"), identity=None, program=program, folder=folder, launch=False)
    return lambda: kiosk.start().process


def prepare_chromium(chromium, portal, folder):
    url = "http://127.0.0.1:%d/authsvl?macaddr=&ipaddr=&atype=0" % portal.port
    return lambda: subprocess.Popen([chromium, "--kiosk", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--disable-quic", "--user-data-dir=" + folder, url],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(process):
    """Ended with every process below it. The kiosk's page processes sit
    under the sandbox (bwrap), and one left behind would count in the memory
    of the program measured next; the tree is taken while its root is held
    stopped, as once the root is gone they are no longer found below it."""
    process.send_signal(signal.SIGSTOP)
    ended = {pid: started(pid) for pid in tree(process.pid)}
    for pid in ended:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    process.wait()
    wait_until(lambda: not [pid for pid, start in ended.items() if start and started(pid) == start], 5)


def is_colour(rgb):
    return max(rgb) - min(rgb) > 60


# What a process below the kiosk or Chromium is for: the kiosk's are told by
# their names, Chromium's (all named chromium) by their command line.
STARTUP_KINDS = {"WebKitNetworkPr": "network process", "WebKitWebProces": "page process", "bwrap": "sandbox",
                 "xdg-dbus-proxy": "D-Bus proxy", "nilo-vod-media": "film process",
                 "--utility-sub-type=network.mojom.NetworkService": "network process",
                 "--type=renderer": "page process", "--type=gpu-process": "GPU process"}


def first_started(root):
    """When each kind of process below root first started, in ms after root.
    Read from their start times, so the processes are found once the start-up
    is over, without watching them come."""
    first = {}
    for pid in descendants(root)[1:]:
        try:
            with open("/proc/%d/comm" % pid) as f:
                words = [f.read().strip()]
            with open("/proc/%d/cmdline" % pid) as f:
                # Chromium rewrites its command line as one string.
                words += f.read().replace("\0", " ").split()
        except OSError:
            continue
        ticks = started(pid)
        for kind in {STARTUP_KINDS[n] for n in words if n in STARTUP_KINDS}:
            if ticks is not None:
                first[kind] = min(first.get(kind, ticks), ticks)
    return {kind: (ticks - started(root)) * 1000 / os.sysconf("SC_CLK_TCK") for kind, ticks in first.items()}


def loaded_and_drawn(portal, screen, t0, timeout=30):
    """When the portal page said it was loaded, and when the first video's
    link was first on the screen (None when not within 5 s of that). The
    screen is read every 5 ms, the portal asked every 50 ms: its events carry
    their own time."""
    loaded = drawn = None
    polls = 0
    while True:
        if drawn is None and is_link(screen.pixel(*FIRST_LINK)):
            drawn = time.time()
        if loaded is None and polls % 10 == 0:
            events = loaded_after(portal, t0)
            loaded = events[0]["time"] if events else None
        if loaded and (drawn or time.time() > loaded + 5):
            return loaded, drawn
        if time.time() > t0 + timeout:
            raise AssertionError("timed out waiting for portal page loaded")
        polls += 1
        time.sleep(0.005)


def start_and_idle(start, portal, screen):
    """Started and measured idle: the process, its figures, and what is
    printed apart (the idle PSS of each process, the steps of the start-up in
    ms after it)."""
    screen.move(*PARKED)
    figures = {}
    t0 = time.time()
    process = start()
    loaded, drawn = loaded_and_drawn(portal, screen, t0)
    steps = first_started(process.pid)
    asked = [e for e in portal.of("authsvl") if e["time"] >= t0]
    if asked:
        steps["portal asked"] = (asked[0]["time"] - t0) * 1000
    steps["portal loaded"] = figures["start to portal loaded (ms)"] = (loaded - t0) * 1000
    if drawn:
        steps["portal drawn"] = (drawn - t0) * 1000
    time.sleep(IDLE_SETTLE_S)
    figures["idle RSS (MB)"], figures["idle PSS (MB)"] = memory_mb(process.pid)
    return process, figures, {"pss": process_pss(process.pid), "start-up": steps}


class KioskRun:
    def __init__(self, screen, videos):
        self.screen, self.videos = screen, videos
        width, height = screen.size()
        self.probe = (width // 2, height // 3)

    def open(self, name):
        """Clicks a video's link; the time from the click to its first picture."""
        self.screen.move(*link_position(self.videos, name))
        time.sleep(0.3)
        clicked = self.screen.click()
        shown = self.screen.wait_colour(*self.probe, is_colour, what="first picture of " + name)
        return (shown - clicked) * 1000

    def close(self):
        self.screen.key("Escape")
        time.sleep(0.8)

    def seek(self, name):
        """Right arrow, 2 s into a colour clip: the time to the next colour."""
        self.open(name)
        red = lambda rgb: rgb[0] > 200 and rgb[1] < 60 and rgb[2] < 60
        self.screen.wait_colour(*self.probe, red, what="red")
        time.sleep(2)
        pressed = self.screen.key("Right")
        shown = self.screen.wait_colour(*self.probe, lambda rgb: not red(rgb), what="picture after the seek")
        return (shown - pressed) * 1000


def measure_kiosk(start, portal, screen, videos):
    process, figures, parts = start_and_idle(start, portal, screen)
    try:
        run = KioskRun(screen, videos)
        figures["click to first frame, first video (ms)"] = run.open("sample-smpte.wmv")
        run.close()
        figures["click to first frame, later video (ms)"] = run.open("sample-smpte.wmv")
        time.sleep(2)
        figures["playing RSS (MB)"], figures["playing PSS (MB)"] = memory_mb(process.pid)
        run.close()
        figures["seek WMV over HTTP (ms)"] = run.seek("seek-colours.wmv")
        run.close()
        figures["seek WebM over HTTP (ms)"] = run.seek("seek-colours.webm")
        run.close()
    finally:
        stop(process)
    return figures, parts


def measure_chromium(start, portal, screen):
    process, figures, parts = start_and_idle(start, portal, screen)
    stop(process)
    return figures, parts


def idle_cpu(start, portal, screen, seconds):
    """The CPU of the whole tree, in % of a core, over seconds on the idle
    portal; then its PSS in MB once the pointer rests on a link (the kiosk
    starts its film process then), read here so that the runs' first films
    are clicked 0.3 s after the pointer comes, as a visitor's quick click."""
    process, _, _ = start_and_idle(start, portal, screen)
    try:
        share = cpu_share(process.pid, seconds)
        screen.move(*FIRST_LINK)
        time.sleep(2)
        return share, memory_mb(process.pid)[1]
    finally:
        stop(process)


def film(start, portal, screen, videos, minutes):
    """PSS while a long film plays, once a minute: the growth from the first
    minute to the last."""
    process, figures, _ = start_and_idle(start, portal, screen)
    try:
        run = KioskRun(screen, videos)
        run.open("zz-film.wmv")
        samples = []
        for minute in range(minutes):
            time.sleep(60)
            samples.append(memory_mb(process.pid))
            print("film minute %d: RSS %.1f MB, PSS %.1f MB" % (minute + 1, *samples[-1]), flush=True)
        # RSS too: unlike PSS it does not move when other programs start or
        # end that share libraries with the kiosk.
        for index, kind in ((0, "RSS"), (1, "PSS")):
            figures["film %s, first minute (MB)" % kind] = samples[0][index]
            figures["film %s, last minute (MB)" % kind] = samples[-1][index]
            figures["film %s, highest (MB)" % kind] = max(s[index] for s in samples)
    finally:
        stop(process)
    return figures


def cpu_seconds(root):
    """CPU time, user and system, of a process tree so far."""
    total = 0
    for pid in tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def cpu_share(root, seconds=10):
    before, t0 = cpu_seconds(root), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(root) - before) / (time.monotonic() - t0)


def hd_film_cpu(program, screen, tmp):
    """The CPU, in % of a core, of the whole kiosk tree (the kiosk, its page's
    and its film's processes) playing a 1080p H.264 film, beside a plain
    GStreamer player (gst-launch-1.0 playbin) of the same film over the same
    HTTP, in one run."""
    folder = os.path.join(tmp, "hd")
    os.makedirs(folder)
    film = os.path.join(folder, "hd.mp4")
    subprocess.run("gst-launch-1.0 -q videotestsrc pattern=smpte horizontal-speed=8 num-buffers=1500 ! "
                   "video/x-raw,width=1920,height=1080,framerate=25/1 ! videoconvert ! "
                   "x264enc speed-preset=ultrafast bitrate=8000 key-int-max=50 ! h264parse ! mp4mux ! "
                   "filesink location=" + film, shell=True, check=True)
    portal = DemoPortal()
    portal.start(folder)
    figures = {}
    try:
        process, _, _ = start_and_idle(prepare_kiosk(program, portal, os.path.join(tmp, "seat-hd")), portal, screen)
        try:
            run = KioskRun(screen, folder)
            run.open("hd.mp4")
            time.sleep(3)
            figures["1080p H.264, kiosk tree (% of a core)"] = cpu_share(process.pid)
        finally:
            stop(process)
        plain = subprocess.Popen(["gst-launch-1.0", "-q", "playbin",
                                  "uri=http://127.0.0.1:%d/videos/hd.mp4" % portal.port],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            figures["1080p H.264, plain GStreamer player (% of a core)"] = cpu_share(plain.pid)
        finally:
            stop(plain)
    finally:
        portal.stop()
    ours, theirs = (figures["1080p H.264, kiosk tree (% of a core)"],
                    figures["1080p H.264, plain GStreamer player (% of a core)"])
    figures["1080p H.264, kiosk / plain player"] = ours / theirs if theirs else 0
    return figures


# ---- the report -------------------------------------------------------------------

TARGETS = {
    "start to portal loaded (ms)": "ratio <= 0.5",
    "idle PSS (MB)": "ratio <= 0.4",
    "click to first frame, first video (ms)": "<= 250",
    "click to first frame, later video (ms)": "<= 250",
    "playing PSS (MB)": "<= on a link + 30",
    "seek WMV over HTTP (ms)": "<= 50",
    "seek WebM over HTTP (ms)": "<= 50",
    "idle CPU (% of a core)": "ratio <= 0.5",
}


def summary(runs):
    table = {}
    for figures in runs:
        for name, value in figures.items():
            table.setdefault(name, []).append(value)
    return {name: (min(v), statistics.median(v), max(v)) for name, v in table.items()}


def report(ours, theirs, runs, before=None):
    cell = lambda f: "%8.1f /%8.1f /%8.1f" % f if f else "-"
    print("%-40s %28s %28s %6s  %-20s%s" % ("figure (%d runs, min / median / max)" % runs, "nilo-vod", "chromium",
                                            "ratio", "target", "   before" if before else ""))
    for name, figures in ours.items():
        other = theirs.get(name)
        shown = name + (" !" if OTHERS_SEEN and "(MB)" in name else "")
        ratio = "%.2f" % (figures[1] / other[1]) if other and other[1] else "-"
        earlier = ""
        if before:
            old = before.get(name)
            earlier = "%28s %6s" % (cell(old), "%.2f" % (old[1] / other[1]) if old and other and other[1] else "-")
        print("%-40s %28s %28s %6s  %-20s%s" % (shown, cell(figures), cell(other), ratio, TARGETS.get(name, ""),
                                                earlier))
    if OTHERS_SEEN:
        print("! not true: other WebKit, Chromium or kiosk processes ran beside the ones measured: "
              + describe(OTHERS_SEEN))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--film-minutes", type=int, default=0, help="also play a film this long (60 in the target)")
    parser.add_argument("--before", default="", help="an earlier nilo-vod, measured alongside for comparison")
    parser.add_argument("--idle-cpu-seconds", type=int, default=60,
                        help="CPU of each program on the idle portal over this long, once (0: not measured)")
    parser.add_argument("--allow-others", action="store_true",
                        help="run beside other WebKit, Chromium or kiosk processes, the memory figures marked")
    args = parser.parse_args()

    found = others()
    if found and not args.allow_others:
        print("other WebKit, Chromium or kiosk processes are running: %s\nThey share library pages with the "
              "programs measured, whose memory figures would come out too low. End them, or give "
              "--allow-others." % describe(found), file=sys.stderr)
        sys.exit(2)
    if found:
        print("WARNING: memory figures are not true: also running: " + describe(found), flush=True)
        OTHERS_SEEN.update(found)

    own_screen = None if os.environ.get("DISPLAY") else Screen().start()
    tmp = tempfile.mkdtemp(prefix="nilo-bench-")
    videos = os.path.join(tmp, "videos")
    make_videos(videos, args.film_minutes)
    portal = DemoPortal()
    portal.start(videos)
    screen = Probe()
    load_before = load_average()
    try:
        runs = {"nilo-vod": [], "nilo-vod before": [], "chromium": []}  # (figures, parts) of each run
        for i in range(args.runs):
            start = prepare_kiosk(args.program, portal, os.path.join(tmp, "seat%d" % i))
            runs["nilo-vod"].append(measure_kiosk(start, portal, screen, videos))
            if args.before:
                start = prepare_kiosk(args.before, portal, os.path.join(tmp, "before%d" % i))
                runs["nilo-vod before"].append(measure_kiosk(start, portal, screen, videos))
            if args.chromium:
                start = prepare_chromium(args.chromium, portal, os.path.join(tmp, "chromium%d" % i))
                runs["chromium"].append(measure_chromium(start, portal, screen))
        cpu = {}
        if args.idle_cpu_seconds:
            cpu["nilo-vod"] = idle_cpu(prepare_kiosk(args.program, portal, os.path.join(tmp, "seat-cpu")), portal,
                                       screen, args.idle_cpu_seconds)
            if args.chromium:
                cpu["chromium"] = idle_cpu(prepare_chromium(args.chromium, portal, os.path.join(tmp, "chromium-cpu")),
                                           portal, screen, args.idle_cpu_seconds)
        hd = hd_film_cpu(args.program, screen, tmp)
        long_run = {}
        if args.film_minutes:
            long_run = film(prepare_kiosk(args.program, portal, os.path.join(tmp, "seat-film")), portal, screen,
                            videos, args.film_minutes)
    finally:
        portal.stop()
        if own_screen:
            own_screen.stop()
        shutil.rmtree(tmp, ignore_errors=True)

    ours, theirs, earlier = (summary(figures for figures, _ in runs[name])
                             for name in ("nilo-vod", "chromium", "nilo-vod before"))
    print("load average before: %s, after: %s" % (load_before, load_average()))
    report(ours, theirs, args.runs, earlier or None)
    if "playing PSS (MB)" in ours:
        print("%-40s %8.1f MB (median)" % ("playing PSS minus idle PSS",
                                             ours["playing PSS (MB)"][1] - ours["idle PSS (MB)"][1]))
    for name, measured in runs.items():
        if not measured:
            continue
        pss = summary(parts["pss"] for _, parts in measured)
        print("idle PSS of %s by process (median): %s" % (name, ", ".join(
            "%s %.1f MB" % (process, mb[1]) for process, mb in sorted(pss.items(), key=lambda kv: -kv[1][1]))))
        if name != "chromium":
            print("  sandbox (%s): %.1f MB" % (", ".join(SANDBOX), statistics.median(
                sum(parts["pss"].get(process, 0) for process in SANDBOX) for _, parts in measured)))
    for name, measured in runs.items():
        if measured:
            steps = summary(parts["start-up"] for _, parts in measured)
            print("start-up of %s (median): %s" % (name, ", ".join(
                "%s +%.0f ms" % (step, ms[1]) for step, ms in sorted(steps.items(), key=lambda kv: kv[1][1]))))
    if cpu:
        ours_cpu, on_link = cpu["nilo-vod"]
        theirs_cpu = cpu["chromium"][0] if "chromium" in cpu else None
        print("%-40s nilo-vod %.2f, chromium %s, ratio %s  (target %s)" % (
            "idle CPU over %d s (%% of a core)" % args.idle_cpu_seconds, ours_cpu,
            "%.2f" % theirs_cpu if theirs_cpu is not None else "-",
            "%.2f" % (ours_cpu / theirs_cpu) if theirs_cpu else "-", TARGETS["idle CPU (% of a core)"]))
        print("%-40s %8.1f MB (the film process started ahead)" % ("idle PSS, pointer on a link", on_link))
        if "playing PSS (MB)" in ours:
            print("%-40s %8.1f MB (target <= 30)" % ("playing PSS minus that", ours["playing PSS (MB)"][1] - on_link))
    for name, value in hd.items():
        print("%-52s %8.2f" % (name, value))
    for name, value in long_run.items():
        print("%-40s %8.1f" % (name, value))
    if long_run:
        for kind in ("RSS", "PSS"):
            print("%-40s %8.1f MB (flat: target within 30 of idle)" % (
                "film %s growth, first to last minute" % kind,
                long_run["film %s, last minute (MB)" % kind] - long_run["film %s, first minute (MB)" % kind]))


if __name__ == "__main__":
    main()
