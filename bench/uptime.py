#!/usr/bin/env python3
"""A day at a seat, measured: the real nilo-vod on a virtual screen of its
own through 2,000 openings of the portal, 300 films opened and closed and 30
page processes killed, interleaved, with the memory of its whole process
tree (the page and network processes of the engine included) sampled as it
goes.

  bench/uptime.py --program build/bench/platform/gtk/nilo-vod [--scale 0.1]
                  [--openings N] [--films N] [--kills N] [--film-seconds 2] [--csv FILE]

Each step opens the portal once: mostly by a new visitor (another id in the
certification file, which the kiosk reads every second; it then makes a new
web view and context, the most demanding way in), and now and then by
killing the page process, which the kiosk replaces. Every so many steps a
film is opened from the portal like a viewer would (pointer, click), watched
for --film-seconds and closed with Escape. A step ends when the portal page
reports "loaded" with the expected visitor.

Memory (RSS and PSS from smaps_rollup, summed over the tree) is sampled after
the first tenth of the work and then every fiftieth, on the portal after a
short settle and now and then while a film plays; the tree's RSS alone is
read after every step for the peak. Prints a table: warm-up, end, growth per
100 openings and per 100 films, peak, the processes at the end, the wall
time. The samples go to a CSV file (build/bench/uptime-*.csv by default).
Nothing here is a test: no figure fails anything.
"""
import argparse
import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_portal_client import DemoPortal  # noqa: E402
from kiosk_bench import descendants, is_colour, link_position, load_average  # noqa: E402
from screen_probe import Screen  # noqa: E402
from seat_screen import Screen as VirtualScreen  # noqa: E402

FILM = "sample-smpte.wmv"   # colour bars: the probe tells the player from the portal
STEP_TIMEOUT_S = 45         # past the recovery's first retries, should a load fail
SETTLE_S = 1.5              # the previous page process is gone by then
WARM_UP = 0.1               # share of the openings before the first sample
SAMPLES = 50                # samples on the portal after the warm-up
FILM_SAMPLES = 20           # samples while a film plays
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024

# Process names (comm, cut at 15 characters) shown as columns of their own.
GROUPS = (("kiosk", "nilo-vod"), ("web", "WebKitWebProces"), ("network", "WebKitNetworkPr"))


# ---- the process tree -------------------------------------------------------

def read(path):
    with open(path) as f:
        return f.read()


def tree_rss_mb(root):
    """The tree's RSS from statm: cheap enough for every step."""
    total = 0
    for pid in descendants(root):
        try:
            total += int(read("/proc/%d/statm" % pid).split()[1]) * PAGE_SIZE_KB
        except (OSError, IndexError, ValueError):
            pass
    return total / 1024.0


def tree_sample(root):
    """RSS and PSS of the tree (as kiosk_bench's memory_mb sums them), PSS by
    process group, the number of processes (zombies apart), and the kiosk's
    own threads and open files: a leak shows in one of them."""
    sample = {"rss_mb": 0.0, "pss_mb": 0.0, "processes": 0, "zombies": 0, "web_processes": 0}
    sample.update({"%s_pss_mb" % group: 0.0 for group, _ in GROUPS})
    sample["other_pss_mb"] = 0.0
    for pid in descendants(root):
        try:
            name = read("/proc/%d/comm" % pid).strip()
            state = read("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()[0]
            rollup = read("/proc/%d/smaps_rollup" % pid) if state != "Z" else ""
        except OSError:
            continue
        if state == "Z":
            sample["zombies"] += 1
            continue
        sample["processes"] += 1
        sample["web_processes"] += name == "WebKitWebProces"
        rss = pss = 0
        for line in rollup.splitlines():
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
        sample["rss_mb"] += rss / 1024.0
        sample["pss_mb"] += pss / 1024.0
        group = next((g for g, comm in GROUPS if comm == name), "other")
        sample["%s_pss_mb" % group] += pss / 1024.0
    try:
        sample["kiosk_threads"] = len(os.listdir("/proc/%d/task" % root))
        sample["kiosk_fds"] = len(os.listdir("/proc/%d/fd" % root))
    except OSError:
        sample["kiosk_threads"] = sample["kiosk_fds"] = 0
    return sample


def process_names(root):
    names = {}
    for pid in descendants(root):
        try:
            name = read("/proc/%d/comm" % pid).strip()
            if read("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()[0] == "Z":
                name += " (zombie)"
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return names


# ---- the portal's events, read as they come ---------------------------------

class PortalLog:
    """The demo portal's event log, read from where the last read stopped: the
    server's own list grows to thousands of events in a day."""

    def __init__(self, path):
        self.path, self.offset, self.pending = path, 0, ""
        self.loaded, self.reports, self.openings = [], 0, 0

    def poll(self):
        with open(self.path, encoding="utf-8") as f:
            f.seek(self.offset)
            text = f.read()
            self.offset = f.tell()
        lines = (self.pending + text).split("\n")
        self.pending = lines.pop()
        for line in filter(None, lines):
            event = json.loads(line)
            kind = event.get("kind")
            if kind == "authsvl":
                self.openings += 1
            elif kind == "loaded":
                self.loaded.append(event)
            elif kind == "report":
                self.reports += 1

    def loaded_since(self, t, visitor):
        self.poll()
        return any(e["time"] >= t and e["query"].get("id") == visitor for e in reversed(self.loaded[-8:]))


def wait_until(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return False


# ---- the seat -----------------------------------------------------------------

class Seat:
    """A copy of the program in a folder of its own, with a certification file
    the benchmark writes as the seat's login program would."""

    def __init__(self, program, folder, portal_url):
        os.makedirs(folder, exist_ok=True)
        self.dir, self.visitor = folder, ""
        self.exe = os.path.join(folder, "nilo-vod")
        shutil.copy(program, self.exe)
        shutil.copytree(os.path.join(os.path.dirname(program), "res"), os.path.join(folder, "res"),
                        dirs_exist_ok=True)
        self.certify = os.path.join(folder, "connect_certify.txt")
        self.new_visitor(0)
        with open(os.path.join(folder, "config.ini"), "w") as f:
            f.write("[CONFIG]\nenable_log=1\ncertify_type=1\ncertify_interval=1\ncertify_file_path=%s\n"
                    "server_url=%s\n" % (self.certify, portal_url))
        self.process = None

    def start(self):
        self.process = subprocess.Popen([self.exe], cwd=self.dir, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def new_visitor(self, number):
        """Another id in the certification file, written whole at once."""
        self.visitor = "v%05d" % number
        with open(self.certify + ".part", "w") as f:
            f.write("T%d,%s,F,30\r\n" % (number, self.visitor))
        os.replace(self.certify + ".part", self.certify)

    def page_process(self):
        """The newest page process of the kiosk's."""
        out = subprocess.run(["pgrep", "-n", "-P", str(self.process.pid), "WebKitWebProces"], capture_output=True,
                             text=True)
        return int(out.stdout) if out.stdout.strip() else None

    def alive(self):
        return self.process.poll() is None

    def log_lines(self, text):
        try:
            with open(os.path.join(self.dir, "VOD.log"), encoding="utf-8", errors="replace") as f:
                return sum(text in line for line in f)
        except FileNotFoundError:
            return 0

    def stop(self):
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.process.wait(10)


# ---- the day --------------------------------------------------------------------

def due(step, count, steps):
    """Whether the step is one of count steps spread evenly over steps."""
    return count > 0 and step * count // steps > (step - 1) * count // steps


class Day:
    def __init__(self, seat, log, screen, videos, args):
        self.seat, self.log, self.screen, self.args = seat, log, screen, args
        self.film_at = link_position(videos, FILM)
        width, height = screen.size()
        self.probe = (width // 2, height // 3)
        self.steps = self.films = self.kills = 0
        self.samples, self.peak_rss = [], 0.0
        self.problems = []  # (step, what happened), for the report
        self.started = time.monotonic()

    def note(self, what):
        self.problems.append((self.steps, what))
        print("step %d: %s" % (self.steps, what), flush=True)

    def sample(self, state):
        sample = tree_sample(self.seat.process.pid)
        sample.update(elapsed_s=round(time.monotonic() - self.started, 1), openings=self.steps, films=self.films,
                      kills=self.kills, state=state)
        self.samples.append(sample)
        self.peak_rss = max(self.peak_rss, sample["rss_mb"])
        print("%6.0f s  %4d openings %3d films %2d kills  %-6s RSS %7.1f MB  PSS %7.1f MB  %d processes" % (
            sample["elapsed_s"], self.steps, self.films, self.kills, state, sample["rss_mb"], sample["pss_mb"],
            sample["processes"]), flush=True)

    def open_portal(self, kill):
        t = time.time()
        if kill:
            page = self.seat.page_process()
            if page is None:
                self.note("no page process to kill")
            else:
                os.kill(page, signal.SIGKILL)
                self.kills += 1
        else:
            self.seat.new_visitor(self.steps)
        if not wait_until(lambda: self.log.loaded_since(t, self.seat.visitor), STEP_TIMEOUT_S):
            self.note("portal not loaded within %d s after %s" % (
                STEP_TIMEOUT_S, "a killed page process" if kill else "a new visitor"))

    def play_film(self, sample):
        self.screen.move(*self.film_at)
        time.sleep(0.3)
        self.screen.click()
        if not wait_until(lambda: is_colour(self.screen.pixel(*self.probe)), 20):
            self.note("film shows no picture within 20 s")
            return
        self.films += 1
        time.sleep(self.args.film_seconds)
        if sample:
            self.sample("film")
        reports = self.log.reports
        self.screen.key("Escape")
        closed = wait_until(lambda: not is_colour(self.screen.pixel(*self.probe)), 10)
        told = wait_until(lambda: self.log.poll() or self.log.reports > reports, 10)
        if not closed or not told:
            self.note("film not closed by Escape (picture gone: %s, page told: %s)" % (closed, told))

    def run(self, openings, films, kills):
        warm_up = max(1, int(openings * WARM_UP))
        sample_every = max(1, (openings - warm_up) // SAMPLES)
        film_sample_every = max(1, films // FILM_SAMPLES)
        self.seat.start()
        if not wait_until(lambda: self.log.loaded_since(0, self.seat.visitor), 60):
            self.note("the portal never loaded after start")
        for step in range(1, openings + 1):
            if not self.seat.alive():
                self.note("the kiosk ended (exit status %s)" % self.seat.process.returncode)
                break
            self.steps = step
            self.open_portal(kill=due(step, kills, openings))
            self.peak_rss = max(self.peak_rss, tree_rss_mb(self.seat.process.pid))
            if due(step, films, openings):
                self.play_film(sample=step >= warm_up and (self.films + 1) % film_sample_every == 0)
            if step >= warm_up and (step - warm_up) % sample_every == 0 or step == openings:
                time.sleep(SETTLE_S)
                self.sample("portal")
        self.wall_s = time.monotonic() - self.started


# ---- the report -------------------------------------------------------------------

def slope(points):
    """Least-squares slope of (x, y) points; None for fewer than two x."""
    n = len(points)
    if n < 2:
        return None
    mx, my = sum(x for x, _ in points) / n, sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else None


def per_100(points):
    value = slope(points)
    return "%+8.2f" % (value * 100) if value is not None else "       -"


def report(day, seat, log, load_before):
    portal = [s for s in day.samples if s["state"] == "portal"]
    film = [s for s in day.samples if s["state"] == "film"]
    hours, rest = divmod(int(day.wall_s), 3600)
    print()
    print("a day at the seat: %d openings of the portal (%d seen by the server), %d films, %d page processes "
          "killed, in %d h %02d min %02d s" % (day.steps, log.openings, day.films, day.kills, hours, rest // 60,
                                               rest % 60))
    print("load average before: %s, after: %s" % (load_before, load_average()))
    if not portal:
        print("no samples")
        return
    first, last = portal[0], portal[-1]
    columns = ("rss_mb", "pss_mb", "kiosk_pss_mb", "web_pss_mb", "network_pss_mb", "other_pss_mb")
    print("%-34s %8s %8s %8s %8s %8s %8s %6s" % ("MB", "RSS", "PSS", "kiosk", "page", "network", "other",
                                                 "procs"))
    for name, s in (("after warm-up (%d openings, %d films)" % (first["openings"], first["films"]), first),
                    ("at the end (%d openings, %d films)" % (last["openings"], last["films"]), last)):
        print("%-34s %s %6d" % (name, " ".join("%8.1f" % s[c] for c in columns), s["processes"]))
    for name, x in (("growth per 100 openings", "openings"), ("growth per 100 films", "films")):
        print("%-34s %s" % (name, " ".join(per_100([(s[x], s[c]) for s in portal]) for c in columns)))
    print("%-34s %8.1f %8.1f   (portal samples)" % ("highest on the portal", max(s["rss_mb"] for s in portal),
                                                    max(s["pss_mb"] for s in portal)))
    if film:
        print("%-34s %8.1f %8.1f   (%d samples)" % ("highest while a film plays", max(s["rss_mb"] for s in film),
                                                    max(s["pss_mb"] for s in film), len(film)))
    print("%-34s %8.1f            (tree RSS after every step)" % ("peak RSS", day.peak_rss))
    print("kiosk threads %d -> %d, open files %d -> %d, zombies at the end %d" % (
        first["kiosk_threads"], last["kiosk_threads"], first["kiosk_fds"], last["kiosk_fds"], last["zombies"]))
    if seat.alive():
        print("processes at the end: " + ", ".join("%s %d" % kv for kv in sorted(process_names(seat.process.pid)
                                                                                  .items())))
    print("VOD.log: %d [OnPageProcessGone] lines (the log starts afresh past 1 MiB)" %
          seat.log_lines("[OnPageProcessGone]"))
    print("problems: %s" % ("none" if not day.problems else
                            "; ".join("step %d: %s" % p for p in day.problems[:20])))
    print("(openings and films are interleaved in a fixed proportion, so the two growth rows are one growth "
          "divided by two counts)")


def write_csv(path, samples):
    if not samples:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fields = ["elapsed_s", "openings", "films", "kills", "state", "rss_mb", "pss_mb", "kiosk_pss_mb", "web_pss_mb",
              "network_pss_mb", "other_pss_mb", "processes", "web_processes", "zombies", "kiosk_threads",
              "kiosk_fds"]
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fields, extrasaction="ignore")
        writer.writeheader()
        for s in samples:
            writer.writerow({k: round(v, 1) if isinstance(v, float) else v for k, v in s.items()})
    print("samples: " + path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--scale", type=float, default=1.0, help="all three counts times this (0.1 for a quick try)")
    parser.add_argument("--openings", type=int, default=2000)
    parser.add_argument("--films", type=int, default=300)
    parser.add_argument("--kills", type=int, default=30)
    parser.add_argument("--film-seconds", type=float, default=2.0, help="how long each film is watched")
    parser.add_argument("--csv", default=os.path.join(ROOT, "build", "bench",
                                                      time.strftime("uptime-%Y%m%d-%H%M%S.csv")))
    args = parser.parse_args()
    openings, films, kills = (max(1, round(n * args.scale)) for n in (args.openings, args.films, args.kills))

    tmp = tempfile.mkdtemp(prefix="nilo-uptime-")
    videos = os.path.join(tmp, "videos")
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-videos.sh"), videos], check=True,
                   stdout=subprocess.DEVNULL)
    screen = VirtualScreen().start()
    portal = DemoPortal()
    events = os.path.join(tmp, "portal.log")
    portal.start(videos, log=events)
    seat = Seat(args.program, os.path.join(tmp, "seat"), "http://127.0.0.1:%d/authsvl" % portal.port)
    log = PortalLog(events)
    load_before = load_average()
    day = Day(seat, log, Screen(), videos, args)
    print("%d openings, %d films, %d page processes killed, on %s" % (openings, films, kills, screen.display),
          flush=True)
    try:
        day.run(openings, films, kills)
        report(day, seat, log, load_before)
        write_csv(args.csv, day.samples)
    finally:
        if seat.process:
            seat.stop()
        portal.stop()
        screen.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
