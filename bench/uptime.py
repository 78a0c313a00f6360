#!/usr/bin/env python3
"""A day at a seat, measured: the real nilo-vod on a virtual screen of its
own through 2,000 openings of the portal, 300 films opened and closed and 30
page processes killed, interleaved, with the memory of its whole process
tree (the page and network processes of the engine included) sampled as it
goes.

  bench/uptime.py --program build/bench/platform/gtk/nilo-vod [--scale 0.1]
                  [--openings N] [--films N] [--kills N] [--film-seconds 2]
                  [--watchdog-seconds 10] [--csv FILE]

Each step opens the portal once: mostly by a new visitor (another id in the
certification file, which the kiosk reads every second; it then makes a new
web view and context, the most demanding way in), and now and then by
killing the page process, which the kiosk replaces. Every so many steps a
film is opened from the portal like a viewer would (pointer, click), watched
for --film-seconds and closed with Escape. A step ends when the portal page
reports "loaded" with the expected visitor.

The benchmark stands in for the service manager, as the seat's unit runs the
kiosk: it gives the kiosk a notification socket and a watchdog interval
(--watchdog-seconds), and a kiosk that ends, or falls silent past the
interval (its main loop stalled), is restarted as the unit would restart it,
with what it was doing written down first (VOD.log's last lines, the state of
its threads and, with gdb installed, their stacks) beside the CSV file. The
day goes on from the next step; each run of the kiosk is a "life" of its own.

Memory (RSS and PSS from smaps_rollup, summed over the tree) is sampled once
a life has done a tenth of the day's openings, then every fiftieth, on the
portal after a short settle and now and then while a film plays; the tree's
RSS alone is read after every step for the peak. Prints a table: warm-up,
end, growth per 100 openings and per 100 films (a least-squares slope within
each life), peak, the processes at the end, restarts, the wall time. The samples go to a CSV file
(build/bench/uptime-*.csv by default). Nothing here is a test: no figure
fails anything.
"""
import argparse
import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.demo_portal_process import DemoPortal  # noqa: E402
from harness.kiosk import Kiosk  # noqa: E402
from harness.probe import Probe  # noqa: E402
from harness.screen import Screen  # noqa: E402
from kiosk_bench import descendants, is_colour, link_position, load_average  # noqa: E402

FILM = "sample-smpte.wmv"   # colour bars: the probe tells the player from the portal
STEP_TIMEOUT_S = 45         # past the recovery's first retries, should a load fail
PICTURE_TIMEOUT_S = 20
START_TIMEOUT_S = 60
SETTLE_S = 1.5              # the previous page process is gone by then
WARM_UP = 0.1               # share of the day's openings a life does before it is sampled
SAMPLES = 50                # samples on the portal after the warm-up
FILM_SAMPLES = 20           # samples while a film plays
MAX_RESTARTS = 200          # a kiosk that fails more often than this has no day to measure
STACKS_FOR = 3              # stalls whose stacks gdb writes down (it is slow, and one stall is like the next)
PAGE_SIZE_KB = os.sysconf("SC_PAGE_SIZE") // 1024

# Process names (comm, cut at 15 characters) shown as columns of their own.
GROUPS = (("kiosk", "nilo-vod"), ("web", "WebKitWebProces"), ("network", "WebKitNetworkPr"))


# ---- the process tree -------------------------------------------------------

def read(path):
    with open(path) as f:
        return f.read()


def state_of(pid):
    return read("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()[0]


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
    """RSS and PSS of the tree (as kiosk_bench's memory_mb sums them) and of
    each process group, the number of processes (zombies apart), and the kiosk's
    own threads and open files: a leak shows in one of them."""
    sample = {"rss_mb": 0.0, "pss_mb": 0.0, "processes": 0, "zombies": 0, "web_processes": 0}
    for group in [g for g, _ in GROUPS] + ["other"]:
        sample["%s_rss_mb" % group] = sample["%s_pss_mb" % group] = 0.0
    for pid in descendants(root):
        try:
            name = read("/proc/%d/comm" % pid).strip()
            if state_of(pid) == "Z":
                sample["zombies"] += 1
                continue
            rollup = read("/proc/%d/smaps_rollup" % pid)
        except OSError:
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
        sample["%s_rss_mb" % group] += rss / 1024.0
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
            name = read("/proc/%d/comm" % pid).strip() + (" (zombie)" if state_of(pid) == "Z" else "")
        except OSError:
            continue
        names[name] = names.get(name, 0) + 1
    return names


def thread_states(pid):
    """Each thread of the process: id, name, state and what it waits in."""
    lines = []
    for task in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            lines.append("%s %-16s %s %s" % (task, read(base + "comm").strip(),
                                             read(base + "stat").rsplit(")", 1)[1].split()[0], read(base + "wchan")))
        except OSError:
            pass
    return "\n".join(lines)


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


# ---- the service manager's side ----------------------------------------------

class ServiceManager:
    """The notification socket the seat's unit gives the kiosk: it hears
    READY=1 and the watchdog's WATCHDOG=1, which the kiosk sends from its main
    loop at half the interval."""

    def __init__(self, folder, watchdog_s):
        self.address, self.watchdog_s = os.path.join(folder, "notify"), watchdog_s
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.address)
        self.last_alive = time.monotonic()
        threading.Thread(target=self.listen, daemon=True).start()

    def listen(self):
        while True:
            try:
                message = self.socket.recv(256).decode(errors="replace")
            except OSError:
                return
            if "WATCHDOG=1" in message or "READY=1" in message:
                self.last_alive = time.monotonic()

    def started(self):
        # Start-up has a time of its own, as under systemd; the watchdog
        # counts from then.
        self.last_alive = time.monotonic() + START_TIMEOUT_S / 2

    def environment(self):
        return {"NOTIFY_SOCKET": self.address, "WATCHDOG_USEC": str(int(self.watchdog_s * 1000000))}

    def silent_for(self):
        return time.monotonic() - self.last_alive

    def close(self):
        self.socket.close()


# ---- the seat -----------------------------------------------------------------

class Seat(Kiosk):
    """The kiosk in a folder of its own, with a certification file the
    benchmark writes as the seat's login program would, started as the
    service manager starts it."""

    def __init__(self, program, folder, portal_url, manager):
        self.manager, self.visitor = manager, ""
        super().__init__(folder, portal_url, identity=None, program=program, folder=folder, launch=False,
                         enable_log=1, certify_type=1, certify_interval=1)
        self.new_visitor(0)

    def start(self):
        self.manager.started()
        self.env = dict(os.environ, **self.manager.environment())
        return super().start()

    def new_visitor(self, number):
        """Another id in the certification file."""
        self.visitor = "v%05d" % number
        self.write_certify("T%d,%s,F,30\r\n" % (number, self.visitor))

    def hung(self):
        return self.manager.silent_for() > self.manager.watchdog_s

    def log_tail(self, lines):
        return "".join(self.log().splitlines(keepends=True)[-lines:])

    def log_lines(self, text):
        return sum(text in line for line in self.log().splitlines())

    def stop(self, gently=True):
        """The kiosk and whatever of its tree is left, as the unit stops it; a
        stalled kiosk at once."""
        tree = descendants(self.process.pid)
        if gently and self.running():
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        for pid in tree:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.process.wait(10)


# ---- the day --------------------------------------------------------------------

def due(step, count, steps):
    """Whether the step is one of count steps spread evenly over steps."""
    return count > 0 and step * count // steps > (step - 1) * count // steps


class Day:
    def __init__(self, seat, log, screen, videos, args, evidence_stem):
        self.seat, self.log, self.screen, self.args = seat, log, screen, args
        self.evidence_stem = evidence_stem
        self.film_at = link_position(videos, FILM)
        width, height = screen.size()
        self.probe = (width // 2, height // 3)
        self.steps = self.films = self.kills = 0
        self.life, self.life_steps = 1, 0
        self.samples, self.peak_rss = [], 0.0
        self.problems = []  # (step, what happened), for the report
        self.restarts = []  # (step, how the kiosk failed, what it was doing, evidence file)
        self.started = time.monotonic()

    def note(self, what):
        self.problems.append((self.steps, what))
        print("step %d: %s" % (self.steps, what), flush=True)

    def sample(self, state, warm):
        sample = tree_sample(self.seat.process.pid)
        sample.update(elapsed_s=round(time.monotonic() - self.started, 1), openings=self.steps, films=self.films,
                      kills=self.kills, life=self.life, state=state, warm=int(warm))
        self.samples.append(sample)
        self.peak_rss = max(self.peak_rss, sample["rss_mb"])
        print("%6.0f s  %4d openings %3d films %2d kills  life %d  %-6s RSS %7.1f MB  PSS %7.1f MB  %d processes" % (
            sample["elapsed_s"], self.steps, self.films, self.kills, self.life, state, sample["rss_mb"],
            sample["pss_mb"], sample["processes"]), flush=True)

    def wait(self, predicate, timeout):
        """Waits for predicate; on the way, tells a kiosk that ended or stalled.
        Returns "done", "ended", "hung" or "late"."""
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return "done"
            if not self.seat.running():
                return "ended"
            if self.seat.hung():
                return "hung"
            if time.monotonic() > deadline:
                return "late"
            time.sleep(0.05)

    def failed(self, outcome, doing):
        """A step that did not come to its end. Late with the kiosk alive is
        noted; "late" gets one more watchdog interval to tell a stall from a
        slow kiosk. A kiosk that ended or stalled is restarted, after what it
        was doing has been written down."""
        if outcome == "late":
            outcome = self.wait(lambda: False, self.seat.manager.watchdog_s + 1)
            if outcome == "late":
                self.note("%s: not done, though the kiosk answers its watchdog" % doing)
                return
        evidence = "%s-%s-%d.txt" % (self.evidence_stem, outcome, len(self.restarts) + 1)
        self.write_evidence(evidence, outcome, doing)
        self.restarts.append((self.steps, outcome, doing, evidence))
        print("step %d: the kiosk %s while %s; restarted (%s)" % (self.steps, outcome, doing, evidence), flush=True)
        if len(self.restarts) > MAX_RESTARTS:
            raise RuntimeError("the kiosk failed %d times; the day is given up" % len(self.restarts))
        self.seat.stop(gently=False)
        self.life, self.life_steps = self.life + 1, 0
        self.start()

    def write_evidence(self, path, outcome, doing):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        pid = self.seat.process.pid
        with open(path, "w") as f:
            f.write("step %d, life %d: the kiosk %s while %s\n" % (self.steps, self.life, outcome, doing))
            f.write("watchdog silent for %.1f s; exit status %s\n\n" % (self.seat.manager.silent_for(),
                                                                    self.seat.process.poll()))
            f.write("VOD.log, last lines:\n%s\n" % self.seat.log_tail(12))
            if outcome != "hung":
                return
            f.write("processes: %s\n\nthreads of the kiosk:\n%s\n\n" % (process_names(pid), thread_states(pid)))
            if shutil.which("gdb") and len(self.restarts) < STACKS_FOR:
                try:
                    stacks = subprocess.run(["nice", "gdb", "-p", str(pid), "-batch", "-ex", "set pagination off",
                                             "-ex", "thread apply all bt 40"], capture_output=True, text=True,
                                            timeout=300).stdout
                except subprocess.TimeoutExpired:
                    stacks = "gdb took over 300 s"
                f.write("stacks (gdb):\n%s\n" % "\n".join(
                    line for line in stacks.splitlines() if not line.startswith("[New LWP")))

    def start(self):
        t = time.time()
        self.seat.start()
        outcome = self.wait(lambda: self.log.loaded_since(t, self.seat.visitor), START_TIMEOUT_S)
        if outcome != "done":
            self.failed(outcome, "starting")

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
        outcome = self.wait(lambda: self.log.loaded_since(t, self.seat.visitor), STEP_TIMEOUT_S)
        if outcome != "done":
            self.failed(outcome, "opening the portal after %s" % ("a killed page process" if kill else
                                                                  "a new visitor"))

    def play_film(self, sample):
        film = self.films + 1
        self.screen.move(*self.film_at)
        time.sleep(0.3)
        self.screen.click()
        outcome = self.wait(lambda: is_colour(self.screen.pixel(*self.probe)), PICTURE_TIMEOUT_S)
        if outcome != "done":
            self.failed(outcome, "opening film %d (no picture)" % film)
            return
        self.films = film
        time.sleep(self.args.film_seconds)
        if sample:
            self.sample("film", warm=True)
        reports = self.log.reports
        self.screen.key("Escape")
        outcome = self.wait(lambda: not is_colour(self.screen.pixel(*self.probe)), 10)
        if outcome == "done":
            outcome = self.wait(lambda: self.log.poll() or self.log.reports > reports, 10)
        if outcome != "done":
            self.failed(outcome, "closing film %d with Escape" % film)

    def run(self, openings, films, kills):
        warm_up = max(1, int(openings * WARM_UP))
        sample_every = max(1, openings // SAMPLES)
        film_sample_every = max(1, films // FILM_SAMPLES)
        try:
            self.start()
            for step in range(1, openings + 1):
                self.steps, self.life_steps = step, self.life_steps + 1
                self.open_portal(kill=due(step, kills, openings))
                self.peak_rss = max(self.peak_rss, tree_rss_mb(self.seat.process.pid))
                warm = self.life_steps >= warm_up
                if due(step, films, openings):
                    self.play_film(sample=warm and (self.films + 1) % film_sample_every == 0)
                if self.life_steps == warm_up or self.life_steps % sample_every == 0 or step == openings:
                    time.sleep(SETTLE_S)
                    self.sample("portal", warm)
        except RuntimeError as given_up:
            print(given_up, flush=True)
        self.wall_s = time.monotonic() - self.started


# ---- the report -------------------------------------------------------------------

def slope_per_100(samples, x, y):
    """The least-squares slope of y against x within each life (the lives'
    own levels apart), times 100; None without two different x in a life."""
    lives = {}
    for s in samples:
        lives.setdefault(s["life"], []).append((s[x], s[y]))
    sxx = sxy = 0.0
    for points in lives.values():
        mx = sum(p[0] for p in points) / len(points)
        my = sum(p[1] for p in points) / len(points)
        sxx += sum((px - mx) ** 2 for px, _ in points)
        sxy += sum((px - mx) * (py - my) for px, py in points)
    return sxy / sxx * 100 if sxx else None


def lives_text(portal):
    """Each life's steps and its tree RSS from its first sample to its last."""
    lives = {}
    for s in portal:
        lives.setdefault(s["life"], []).append(s)
    return "; ".join("%d: to step %d, RSS %.0f -> %.0f MB" % (life, samples[-1]["openings"], samples[0]["rss_mb"],
                                                             samples[-1]["rss_mb"])
                     for life, samples in lives.items())


def report(day, seat, log, load_before):
    portal = [s for s in day.samples if s["state"] == "portal"]
    warm = [s for s in portal if s["warm"]]
    film = [s for s in day.samples if s["state"] == "film"]
    hours, rest = divmod(int(day.wall_s), 3600)
    print()
    print("a day at the seat: %d openings of the portal (%d seen by the server), %d films, %d page processes "
          "killed, in %d h %02d min %02d s" % (day.steps, log.openings, day.films, day.kills, hours, rest // 60,
                                               rest % 60))
    print("load average before: %s, after: %s" % (load_before, load_average()))
    print("restarts (the kiosk ended, or stalled past the watchdog): %d%s" % (len(day.restarts), "".join(
        "\n  step %d: %s while %s (%s)" % r for r in day.restarts)))
    if day.problems:
        print("other problems: " + "; ".join("step %d: %s" % p for p in day.problems[:20]))
    if not warm:
        print("no sample after a warm-up" + (" (lives: %s)" % lives_text(portal) if portal else ""))
        return
    first, last = warm[0], portal[-1]
    columns = [c for g in ("", "kiosk_", "web_", "network_") for c in (g + "rss_mb", g + "pss_mb")]
    print("%-38s %15s %15s %15s %15s %6s" % ("MB, RSS / PSS", "whole tree", "kiosk", "page process", "network",
                                             "procs"))

    def row(name, values, processes=""):
        cells = ["%7s" % v if isinstance(v, str) else "%7.1f" % v for v in values]
        print("%-38s %s %6s" % (name, " ".join(a + " " + b for a, b in zip(cells[::2], cells[1::2])), processes))

    row("after warm-up (%d openings, %d films)" % (first["openings"], first["films"]), [first[c] for c in columns],
        first["processes"])
    row("at the end (%d openings, %d films)" % (last["openings"], last["films"]), [last[c] for c in columns],
        last["processes"])
    for name, x in (("growth per 100 openings", "openings"), ("growth per 100 films", "films")):
        rates = [slope_per_100(warm, x, c) for c in columns]
        row(name, ["%+7.2f" % r if r is not None else "-" for r in rates])
    row("highest on the portal", [max(s[c] for s in portal) for c in columns[:2]] + [""] * 6)
    if film:
        row("highest while a film plays", [max(s[c] for s in film) for c in columns[:2]] + [""] * 6)
    row("peak RSS (after every step)", [day.peak_rss, ""] + [""] * 6)
    print("growth from %d samples after the warm-up, a least-squares slope within each life; lives: %s" % (
        len(warm), lives_text(portal)))
    print("kiosk threads %d -> %d, open files %d -> %d, zombies at the end %d, other processes' PSS at the end "
          "%.1f MB" % (first["kiosk_threads"], last["kiosk_threads"], first["kiosk_fds"], last["kiosk_fds"],
                       last["zombies"], last["other_pss_mb"]))
    if seat.running():
        print("processes at the end: " + ", ".join("%s %d" % kv for kv in sorted(process_names(seat.process.pid)
                                                                                  .items())))
    print("VOD.log of the last life: %d [OnPageProcessGone] lines" % seat.log_lines("[OnPageProcessGone]"))
    print("(openings and films are interleaved in a fixed proportion, so the two growth rows are one growth "
          "divided by two counts)")


def write_csv(path, samples):
    if not samples:
        return
    groups = [g for g, _ in GROUPS] + ["other"]
    fields = (["elapsed_s", "life", "warm", "openings", "films", "kills", "state", "rss_mb", "pss_mb"] +
              ["%s_%s_mb" % (g, kind) for g in groups for kind in ("rss", "pss")] +
              ["processes", "web_processes", "zombies", "kiosk_threads", "kiosk_fds"])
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
    parser.add_argument("--watchdog-seconds", type=float, default=10.0,
                        help="the service manager's watchdog interval (the seat's unit has 30)")
    parser.add_argument("--csv", default=os.path.join(ROOT, "build", "bench",
                                                      time.strftime("uptime-%Y%m%d-%H%M%S.csv")))
    args = parser.parse_args()
    openings, films, kills = (max(0, round(n * args.scale)) for n in (args.openings, args.films, args.kills))
    openings = max(1, openings)
    os.makedirs(os.path.dirname(os.path.abspath(args.csv)), exist_ok=True)

    tmp = tempfile.mkdtemp(prefix="nilo-uptime-")
    videos = os.path.join(tmp, "videos")
    subprocess.run([os.path.join(ROOT, "tools", "make-sample-videos.sh"), videos], check=True,
                   stdout=subprocess.DEVNULL)
    screen = Screen().start()
    portal = DemoPortal()
    events = os.path.join(tmp, "portal.log")
    portal.start(videos, log=events)
    manager = ServiceManager(tmp, args.watchdog_seconds)
    seat = Seat(args.program, os.path.join(tmp, "seat"), portal.url("/authsvl"), manager)
    log = PortalLog(events)
    load_before = load_average()
    day = Day(seat, log, Probe(), videos, args, os.path.splitext(os.path.abspath(args.csv))[0])
    print("%d openings, %d films, %d page processes killed, on %s" % (openings, films, kills, screen.display),
          flush=True)
    try:
        day.run(openings, films, kills)
        report(day, seat, log, load_before)
        write_csv(args.csv, day.samples)
    finally:
        if seat.process:
            seat.stop()
        manager.close()
        portal.stop()
        screen.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
