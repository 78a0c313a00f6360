#!/usr/bin/env python3
"""Films are input from strangers too: the real nilo-vod against a hostile
film server on loopback.

- Playlists and manifests whose pieces are not the web's (the seat's own
  file, a data: piece, another scheme, a playlist pointing at one, an
  initialisation piece, a byte range, a DASH base address, a piece named
  with control characters): nothing of the seat's disk is opened (the
  kernel's inotify watches the files), the film cannot be played and the
  viewer is told why (its process did not fall), and VOD.log names the
  refused address in printable text.
- The table of hostile film servers (no byte ranges, a wrong length, a film
  cut midway, a server that stalls, 416 answers, garbage named .wmv, an empty
  film, a redirect loop, pictures of 16000 pixels a side, a subtitle file
  built to be slow, a redirect to the disk, reference files): the kiosk
  lives, the player plays or says it cannot, Escape closes it, the portal is
  drawn again, and the next film plays.
- A film's process that crashes or hangs is a film lost, never the kiosk.
- A film cut short is told as cut; a slow subtitle file does not hold the
  film.
- Only a film that plays holds the seat: paused, at its end, never loaded.
- No page floods the log; no page's process is restarted without end.

Needs DISPLAY (an Xvfb), xdotool and ImageMagick. Environment: NILO_VOD (the
built nilo-vod), NILO_VIDEOS (the sample videos).
"""
import ctypes
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import FILM_SERVERS, PLAYLISTS, PORTAL_COLOUR, film_centre, page_colour  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Seat  # noqa: E402
from harness.hostile_seat import SeatOnHostilePortal  # noqa: E402
from harness.screen import Shot, dark, moving_picture, windows, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

IN_ACCESS, IN_OPEN = 0x1, 0x20


class FileWatch:
    """Whether anything opened or read the files, through the kernel's inotify."""

    def __init__(self, paths):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        for path in paths:
            self.libc.inotify_add_watch(self.fd, path.encode(), IN_OPEN | IN_ACCESS)

    def touched(self):
        try:
            events = os.read(self.fd, 4096)
        except BlockingIOError:
            return False
        return len(events) >= struct.calcsize("iIII")

    def close(self):
        os.close(self.fd)


def cannot_play_shown():
    """The player over the screen, black, with its cannot-play text in the middle."""
    shot = Shot()
    return dark(shot.pixel(100, 300)) and any(not dark(shot.pixel(x, 388)) for x in range(500, 780, 4))


def make_secret(folder):
    """A film on the seat's own disk, all red, and a playlist beside it."""
    secret = os.path.join(folder, "secret.ts")
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=red", "num-buffers=50", "!",
                    "video/x-raw,width=320,height=240,framerate=25/1", "!", "videoconvert", "!", "x264enc", "!", "h264parse", "!",
                    "mpegtsmux",
                    "!", "filesink", "location=" + secret], check=True, timeout=60)
    variant = os.path.join(folder, "variant.m3u8")
    with open(variant, "w") as f:
        f.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://%s\n#EXT-X-ENDLIST\n" % secret)
    return [secret, variant]


def make_huge(folder):
    """A film of three JPEG pictures of 16000 x 16000 pixels, made once."""
    huge = os.path.join(folder, "huge.mkv")
    if not os.path.exists(huge):
        subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=solid-color", "foreground-color=0xff00ff00",
                        "num-buffers=3", "!", "video/x-raw,width=16000,height=16000,framerate=1/1", "!", "jpegenc", "!",
                        "matroskamux", "!", "filesink", "location=" + huge], check=True, timeout=300)
    return huge


def control_bytes(data):
    """The bytes of a log that are control characters, its lines' CR LF aside:
    C0, DEL, and in UTF-8 the C1 controls, NEL, the line and paragraph
    separators and the bidirectional controls."""
    text = data.decode("utf-8", errors="replace").replace("\r\n", "")
    return [c for c in text if ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or c in "\u2028\u2029\u061c\u200e\u200f"
            or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069]


def kiosk_memory_mb(pid):
    """The kiosk's resident memory, in MB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


def reddish(rgb):
    return rgb[0] > 150 and rgb[1] < 80 and rgb[2] < 80


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class HostileFilms(SeatOnHostilePortal):
    @classmethod
    def setUpClass(cls):
        cls.films = tempfile.mkdtemp(prefix="nilo-films-")
        cls.secrets = make_secret(cls.films)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.films, ignore_errors=True)

    def start(self, **config):
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), **config)
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR, 30), "the portal is shown")

    def open_film(self, name):
        """Clicks a film's link until its player shows (a click the page had
        not yet taken is given again)."""
        for _ in range(3):
            xdotool("mousemove", *film_centre(name), "click", 1)
            if wait_until(lambda: windows(name), 5) is not None:
                return
        self.fail("the player of %s did not open" % name)

    def close_player(self, name):
        for _ in range(3):
            xdotool("key", "Escape")
            if wait_until(lambda: not windows(name) and page_colour() == PORTAL_COLOUR, 5) is not None:
                return
        self.fail("the player of %s did not close" % name)

    def outcome(self, timeout=30):
        """How the player ended up: it plays (a picture that moves, twice in a
        row, past the player's opening), or it says it cannot."""
        deadline, moving = time.monotonic() + timeout, 0
        while time.monotonic() < deadline:
            if cannot_play_shown():
                return "cannot play"
            moving = moving + 1 if moving_picture() and not cannot_play_shown() else 0
            if moving >= 2:
                return "plays"
        return "neither"

    def assert_alive(self):
        self.assertIsNone(self.seat.process.poll(), "the kiosk runs on")

    def test_a_playlists_pieces_off_the_web_are_refused(self):
        self.start(enable_log=1)
        secret, variant = "file://" + self.secrets[0], "file://" + self.secrets[1]
        # The address each playlist's first refusal names (its start).
        pieces = {"list-file": secret, "list-data": "data:video/mp2t;base64,", "list-other": "ftp://127.0.0.1/secret.ts",
                  "list-nested": secret, "list-nested-file": variant, "list-map": secret, "list-range": secret,
                  "dash-file": "file:", "dash-data": "data:", "list-controls": "ftp://127.0.0.1/a"}
        watch = FileWatch(self.secrets)
        try:
            for name in PLAYLISTS:
                with self.subTest(name):
                    before = self.seat.log().splitlines()
                    self.open_film(name)
                    reds = []
                    wait_until(lambda: reds.append(reddish(Shot().pixel(640, 400))) or "[Player] CANNOT PLAY" in
                               "".join(self.seat.log().splitlines()[len(before):]), 15)
                    self.assertEqual(self.outcome(15), "cannot play")
                    self.assertFalse(any(reds), "the seat's own film was never shown")
                    lines = self.seat.log().splitlines()[len(before):]
                    refused = [line for line in lines if "[Player] REFUSED " in line]
                    self.assertTrue(refused, lines)
                    self.assertIn("[Player] REFUSED " + pieces[name], refused[0])
                    # Told why, not that its process fell.
                    failed = [line for line in lines if "[Player] CANNOT PLAY" in line]
                    self.assertTrue(failed and "not on the web" in failed[0], lines)
                    self.close_player(name)
                    self.assert_alive()
            self.assertFalse(watch.touched(), "nothing of the seat's disk was opened")
        finally:
            watch.close()
        with open(os.path.join(self.seat.dir, "VOD.log"), "rb") as f:
            self.assertEqual(control_bytes(f.read()), [], "the log holds printable text only")

    def test_no_film_server_ends_the_kiosk(self):
        make_huge(self.films)
        self.start(enable_log=1)
        outcomes, grown, told = {}, {}, {}
        for name in FILM_SERVERS:
            with self.subTest(name):
                before, memory = len(self.seat.log().splitlines()), kiosk_memory_mb(self.seat.process.pid)
                self.open_film(name)
                outcomes[name] = self.outcome(40)
                self.assert_alive()
                self.close_player(name)  # the portal is drawn again
                self.assert_alive()
                grown[name] = kiosk_memory_mb(self.seat.process.pid) - memory
                told[name] = [line[15:] for line in self.seat.log().splitlines()[before:] if "[Player]" in line]
        print("\n".join("%-14s %-12s %+5d MB %s" % (name, outcomes[name], grown[name], told[name])
                        for name in FILM_SERVERS), file=sys.stderr)
        for name in ("ranges", "half", "slowsubs", "asx"):
            self.assertEqual(outcomes[name], "plays", name)
        for name in ("garbage", "empty", "loop", "416", "huge", "redirect-file", "asx-file"):
            self.assertEqual(outcomes[name], "cannot play", name)
        # Each told in the player's own words, never the library's.
        for name, words in (("huge", "too large"), ("garbage", "damaged"), ("redirect-file", "not on the web"),
                            ("asx-file", "not on the web")):
            self.assertTrue(any(words in line for line in told[name]), (name, told[name]))
        self.assertTrue(any("REFUSED file:///etc/passwd" in line for line in told["redirect-file"]), told)
        self.assertTrue(any("REFUSED file://" in line for line in told["asx"]), told["asx"])
        self.assertFalse(any("GStreamer" in line or ".c(" in line or "/Gst" in line for lines in told.values()
                             for line in lines), "no library's internals")
        self.assertLess(grown["huge"], 300, "the huge pictures left nothing held")
        # After them all, a film plays.
        self.open_film("ranges")
        self.assertEqual(self.outcome(), "plays")

    def test_a_film_cut_short_is_told_as_cut(self):
        # Half the film served as if it were all: it plays that half, then the
        # viewer and the log are told it is incomplete.
        self.start(enable_log=1)
        self.open_film("half")
        self.assertEqual(self.outcome(), "plays")
        self.assertIsNotNone(wait_until(lambda: "[Player] CANNOT PLAY" in self.seat.log(), 90), "told")
        self.assertIn("ended early", self.seat.log())
        self.assertEqual(self.outcome(5), "cannot play")
        self.close_player("half")
        self.assert_alive()

    def test_a_slow_subtitle_file_does_not_hold_the_film(self):
        # Beside the film, a SAMI file built to be slow to read: the picture
        # moves and Space pauses it and plays it again.
        self.start()
        self.open_film("slowsubs")
        self.assertEqual(self.outcome(), "plays")
        xdotool("key", "space")
        self.assertIsNotNone(wait_until(lambda: not moving_picture(), 5), "paused at once")
        xdotool("key", "space")
        self.assertEqual(self.outcome(10), "plays", "and plays again")
        self.close_player("slowsubs")
        self.assert_alive()

    def test_a_plain_file_server_twice_in_a_row(self):
        # Served whole with no byte ranges: opened, left after 3 s, opened
        # again, five times.
        self.start()
        for turn in range(5):
            with self.subTest(turn):
                self.open_film("noranges")
                self.assertEqual(self.outcome(), "plays")
                time.sleep(3)
                self.close_player("noranges")
                self.assert_alive()

    def media_processes(self):
        out = subprocess.run(["pgrep", "-P", str(self.seat.process.pid), "-x", "nilo-vod-media"],
                             capture_output=True, text=True)
        return [int(pid) for pid in out.stdout.split()]

    def test_a_film_process_only_once_a_visitor_points_at_a_link(self):
        # A seat nobody touches keeps no film process idle; the pointer
        # resting on a film's link starts the one the film then plays in.
        xdotool("mousemove", 1, 1)
        self.start()
        time.sleep(3)
        self.assertEqual(self.media_processes(), [], "an untouched seat runs no film process")
        xdotool("mousemove", *film_centre("ranges"))
        self.assertIsNotNone(wait_until(self.media_processes, 5), "the pointer on a link starts one")
        ready = self.media_processes()
        self.open_film("ranges")
        self.assertEqual(self.outcome(), "plays")
        self.assertTrue(set(ready) & set(self.media_processes()), "the film plays in the process started ahead")
        self.close_player("ranges")
        self.assert_alive()

    def test_a_films_process_that_crashes_is_only_a_film_lost(self):
        self.start()
        # SIGSTOP: a process that hangs is noticed within seconds and ended.
        for sig in (signal.SIGSEGV, signal.SIGKILL, signal.SIGSTOP):
            with self.subTest(sig):
                self.open_film("ranges")
                self.assertEqual(self.outcome(), "plays")
                for pid in self.media_processes():
                    os.kill(pid, sig)
                self.assertEqual(self.outcome(15), "cannot play")
                self.close_player("ranges")
                self.assert_alive()
        self.open_film("ranges")
        self.assertEqual(self.outcome(), "plays", "the next film plays")


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class IdleFilms(HostileFilms):
    """Only a film that plays holds the seat (reset_idle_minutes=1)."""

    def reset_after(self, leave):
        """Seconds from the visitor's last touch (leave returns its time) to the reset."""
        resets = self.seat.log().count("[Reset] idle 1 min")
        started = leave()
        self.assertIsNotNone(wait_until(lambda: self.seat.log().count("[Reset] idle 1 min") > resets, 100, step=1),
                             "the seat forgot the visitor")
        seconds = time.monotonic() - started
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR and not windows("ranges"), 10),
                             "the player closed, the portal shown")
        return seconds

    def test_a_left_film_does_not_hold_the_seat(self):
        self.start(enable_log=1, reset_idle_minutes=1)

        def paused():
            self.open_film("ranges")
            self.assertEqual(self.outcome(), "plays")
            xdotool("key", "space")
            touched = time.monotonic()
            self.assertNotEqual(self.outcome(5), "plays", "paused")
            return touched

        def ended():
            touched = time.monotonic()
            self.open_film("ranges")
            self.assertEqual(self.outcome(), "plays")
            return touched

        def never_loads():
            touched = time.monotonic()
            self.open_film("stall")
            return touched

        # Each row: from the visitor's last touch, the reset comes a minute
        # after the film stopped playing (a 20 s film ends 20 s after its click).
        for what, leave, earliest, latest in (("paused", paused, 55, 75), ("at its end", ended, 75, 95),
                                             ("never loaded", never_loads, 55, 75)):
            with self.subTest(what):
                seconds = self.reset_after(leave)
                print("%-12s reset after %.0f s" % (what, seconds), file=sys.stderr)
                self.assertGreater(seconds, earliest)
                self.assertLess(seconds, latest)

    # The other tests are the base class's.
    test_a_playlists_pieces_off_the_web_are_refused = None
    test_no_film_server_ends_the_kiosk = None
    test_a_plain_file_server_twice_in_a_row = None
    test_a_films_process_that_crashes_is_only_a_film_lost = None
    test_a_film_cut_short_is_told_as_cut = None
    test_a_slow_subtitle_file_does_not_hold_the_film = None


# A page that makes video links with 200 KB titles three times a second.
FLOOD_PAGE = """<html><body style="background:#f0e0a0"><script>
var title = new Array(200001).join('T');
setInterval(function () { location.href = 'mms://127.0.0.1:%d/videos/sample-ball.wmv#' + title; }, 333);
</script></body></html>"""

# A portal page that eats memory past any ceiling as it loads.
HOG_PAGE = """<html><body style="background:#f0e0a0"><script>
window.hoard = []; setInterval(function () { var a = new Uint8Array(40 << 20); a.fill(7); hoard.push(a); }, 100);
</script></body></html>"""


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class HostilePages(SeatOnHostilePortal):
    # A portal page that, every 100 ms, takes away its frames and adds fifty
    # new ones on addresses the kiosk refuses, each as long as the log keeps
    # (file: frames would not do: WebKit stops them before the kiosk is asked).
    FRAME_FLOOD_PAGE = """<html><body style="background:#f0e0a0"><script>
var n = 0, refused = ['about:x?', 'ftp://127.0.0.1/pub/?'], tail = '&' + new Array(241).join('x');
setInterval(function () {
  var frames = document.querySelectorAll('iframe');
  for (var i = 0; i < frames.length; i++) frames[i].remove();
  for (var i = 0; i < 50; i++, n++) {
    var frame = document.createElement('iframe');
    frame.style.cssText = 'width:1px;height:1px;border:0';
    frame.src = refused[n % refused.length] + n + tail;
    document.body.appendChild(frame);
  }
}, 100);
</script></body></html>"""

    @staticmethod
    def folded(lines, kind):
        """The counts of the log's FOLDED lines for kind, in order."""
        counts = []
        for line in lines:
            text = line[15:]
            if text.startswith("[Log] FOLDED ") and text.endswith(" like " + kind):
                counts.append(int(text.split()[2]))
        return counts

    def test_no_page_floods_the_log(self):
        self.portal.portal_page = lambda: FLOOD_PAGE % self.portal.port
        started = time.monotonic()
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), enable_log=1)
        self.assertIsNotNone(wait_until(lambda: self.seat.log().count("mms://") >= 3, 30), "links are caught")
        # Past the first burst, a link is written about every 10 s, each after
        # the count of those folded away.
        self.assertIsNotNone(wait_until(lambda: self.folded(self.seat.log().splitlines(), "mms"), 40),
                             "the links past the burst are folded")
        elapsed = time.monotonic() - started
        self.assertIsNone(self.seat.process.poll())
        lines = self.seat.log().splitlines()
        self.assertIn("START", lines[0], "START is still the first line")
        links = [i for i, line in enumerate(lines) if "mms://" in line]
        self.assertGreater(len(links), 20, "the first burst of links, and the one after the count")
        self.assertLessEqual(len(links), 20 + elapsed / 10 + 2, "then about one link each 10 s")
        first_count = next(i for i, line in enumerate(lines) if self.folded([line], "mms"))
        self.assertGreater(first_count, links[19], "the count comes after the burst")
        self.assertGreaterEqual(self.folded(lines, "mms")[0], 1)
        self.assertLessEqual(max(len(line) for line in lines), 15 + 256 + 3, "every page line is cut")
        self.assertLess(os.path.getsize(os.path.join(self.seat.dir, "VOD.log")), 1 << 20)

    def test_a_frame_flood_keeps_the_logs_history(self):
        self.portal.portal_page = lambda: self.FRAME_FLOOD_PAGE
        refused = "[OnBeforeNavigate2] REFUSED "
        started = time.monotonic()
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), enable_log=1)
        self.assertIsNotNone(wait_until(lambda: self.seat.log().count(refused) >= 20, 30), "frames are refused")
        # Unfolded, the flood filled VOD.log past its limit twice in about 30 s.
        time.sleep(40)
        elapsed = time.monotonic() - started
        self.assertIsNone(self.seat.process.poll())
        lines = self.seat.log().splitlines()
        self.assertIn("START", lines[0], "START is still the first line")
        counts = self.folded(lines, "[OnBeforeNavigate2] REFUSED")
        print("%d refused frame addresses folded into %d lines" % (sum(counts), len(counts)), file=sys.stderr)
        self.assertTrue(counts, "a FOLDED line with the count")
        self.assertGreater(sum(counts), 200, "the flood was folded, not slowed")
        self.assertLessEqual(sum(refused in line for line in lines), 20 + elapsed / 10 + 2)
        self.assertLess(os.path.getsize(os.path.join(self.seat.dir, "VOD.log")), 1 << 20)
        self.assertFalse(os.path.exists(os.path.join(self.seat.dir, "VOD.old.log")), "the log was never emptied")

    def test_a_page_lost_at_every_load_is_replaced_after_growing_waits(self):
        self.portal.portal_page = lambda: HOG_PAGE
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), enable_log=1, page_memory_limit_mb=300)
        time.sleep(60)
        loads = self.portal.count("/authsvl")
        log = self.seat.log()
        print("portal opened %d times in 60 s" % loads, file=sys.stderr)
        self.assertGreaterEqual(loads, 3)
        self.assertLessEqual(loads, 8, "restarts back off")
        self.assertIn("lost again within 60 s: the portal opens in 5 s", log)
        self.assertIn("the portal opens in 10 s", log)
        self.assertIsNone(self.seat.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
