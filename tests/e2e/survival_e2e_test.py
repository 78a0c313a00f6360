#!/usr/bin/env python3
"""No page breaks the real nilo-vod, and a stalled kiosk is noticed.

One table of faults a hostile page or a failing machine brings: the page's
process killed, a script that never returns, a page that eats memory past
the configured ceiling, a page that asks for the pointer and the screen
before a video, a film the server cuts off midway, the About box left open.
Each is judged on the screen, in VOD.log and by the time the seat took to
heal. Then the service manager's side: a socket of the test's own stands in
for systemd and receives READY=1 and the watchdog's WATCHDOG=1, which stop
while the kiosk is stopped.

Needs DISPLAY (an Xvfb), xdotool and ImageMagick. Environment: NILO_VOD (the
built nilo-vod), NILO_VIDEOS (the sample videos).
"""
import os
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import HOSTILE_COLOUR, PORTAL_COLOUR, click, page_colour  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Seat  # noqa: E402
from harness.hostile_seat import SeatOnHostilePortal  # noqa: E402
from harness.screen import Shot, dark, moving_picture, window_manager_running, windows, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

MEMORY_LIMIT_MB = 400


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class NoPageBreaksTheSeat(SeatOnHostilePortal):

    def start(self, env=None, **config):
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), env, **config)
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR, 30), "the portal is shown")

    def on_hostile_page(self):
        stored = self.portal.count("/stored")
        click("go")
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/stored") > stored, 20))
        # Its script runs as it loads: the page may be drawn a moment later.
        self.assertIsNotNone(wait_until(lambda: page_colour() == HOSTILE_COLOUR, 10), "the hostile page is shown")

    def healed(self, line, timeout):
        """Seconds until the portal was opened afresh and shown, with one log
        line saying why."""
        before = self.portal.count("/authsvl")
        seconds = wait_until(lambda: self.portal.count("/authsvl") > before and page_colour() == PORTAL_COLOUR, timeout)
        self.assertIsNotNone(seconds, "the portal is back")
        self.assertEqual(self.seat.log().count(line), 1, line)
        return seconds

    # ---- the faults ----------------------------------------------------------

    def killed_page_process(self):
        self.on_hostile_page()
        os.kill(self.seat.page_process(), signal.SIGKILL)
        return self.healed("[OnPageProcessGone] crashed " + self.portal.url("/hostile"), 15)

    def script_that_never_returns(self):
        self.on_hostile_page()
        click("spin")
        time.sleep(0.5)
        click("user")  # the page has to answer this
        return self.healed("[OnPageProcessGone] not responding " + self.portal.url("/hostile"), 30)

    def memory_hog(self):
        self.on_hostile_page()
        click("hog")
        return self.healed("[OnPageProcessGone] memory limit " + self.portal.url("/hostile"), 30)

    def pointer_lock_then_video(self):
        self.on_hostile_page()
        click("lock")
        time.sleep(1.0)
        started = time.monotonic()
        films = self.portal.count("/videos/sample-smpte.wmv")
        click("film")  # the pointer is free: the click reaches the link
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/videos/sample-smpte.wmv") > films, 15))
        self.assertIsNotNone(wait_until(moving_picture, 15), "the film plays")
        xdotool("key", "Escape")
        self.assertIsNotNone(wait_until(lambda: page_colour() == HOSTILE_COLOUR, 10),
                             "the page again, not the player's last picture")
        click("portal")
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR, 10), "links still work")
        return time.monotonic() - started

    def about_box_left_open(self):
        if window_manager_running():
            self.skipTest("a window manager takes Alt+Space for its own menu, which has no About")
        xdotool("mousemove", 600, 600, "click", 1)
        xdotool("key", "alt+space")
        time.sleep(1.0)
        xdotool("key", "Up", "Return")
        self.assertIsNotNone(wait_until(lambda: page_colour() != PORTAL_COLOUR or self.about_shown(), 5), "About is open")
        started = time.monotonic()
        seconds = wait_until(lambda: not self.about_shown(), 75, step=1)
        self.assertIsNotNone(seconds, "the About box closed by itself")
        self.assertGreater(seconds, 50)
        click("go")
        self.assertIsNotNone(wait_until(lambda: page_colour() == HOSTILE_COLOUR, 10), "the first click reaches the page")
        return time.monotonic() - started

    @staticmethod
    def about_shown():
        return bool(windows("About"))

    def test_each_fault_heals_by_itself(self):
        self.start(page_memory_limit_mb=MEMORY_LIMIT_MB)
        table = [
            ("the page process is killed", self.killed_page_process),
            ("a script never returns", self.script_that_never_returns),
            ("a page eats memory past %d MiB" % MEMORY_LIMIT_MB, self.memory_hog),
            ("a pointer lock and full screen, then a video", self.pointer_lock_then_video),
            ("the About box is left open", self.about_box_left_open),
        ]
        timings = []
        for what, fault in table:
            with self.subTest(what):
                self.assertEqual(page_colour(), PORTAL_COLOUR, "the row starts on the portal")
                timings.append((what, fault()))
                self.assertIsNone(self.seat.process.poll(), "the kiosk runs on")
                if page_colour() != PORTAL_COLOUR:
                    click("portal")
                    wait_until(lambda: page_colour() == PORTAL_COLOUR, 10)
        for what, seconds in timings:
            print("%-45s healed in %5.1f s" % (what, seconds), file=sys.stderr)

    def test_a_film_cut_midway_can_be_closed_and_the_next_one_plays(self):
        # The portal's video box plays the film the server cuts off after a third.
        cut = self.portal.video_link("sample-ball.wmv", "cut")
        original = self.portal.portal_page
        self.portal.portal_page = lambda: original().replace(self.portal.video_link("sample-ball.wmv"), cut)
        self.start()
        reports = self.portal.count("/report")
        # A click that came before the page took input is given again.
        click("video")
        if wait_until(lambda: self.portal.count("/cut/sample-ball.wmv") >= 1 or page_colour() != PORTAL_COLOUR, 10) is None:
            click("video")
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/cut/sample-ball.wmv") >= 1, 30))
        # The player stays, showing its cannot-play text on black, and closes.
        self.assertIsNotNone(wait_until(lambda: not moving_picture(), 30), "the picture stops")
        shot = Shot()
        self.assertTrue(dark(shot.pixel(100, 300)), "the player, not the portal")
        self.assertTrue(any(not dark(shot.pixel(x, 388)) for x in range(500, 780, 4)), "the cannot-play text")
        xdotool("key", "Escape")
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/report") > reports, 10), "the page is told")
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR, 10))
        # The next film plays.
        click("go")
        self.assertIsNotNone(wait_until(lambda: page_colour() == HOSTILE_COLOUR, 15))
        click("film")
        self.assertIsNotNone(wait_until(lambda: page_colour() != HOSTILE_COLOUR, 15))
        self.assertIsNotNone(wait_until(moving_picture, 15), "the next film plays")


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class Watchdog(SeatOnHostilePortal):
    """A socket of the test's own stands in for the service manager."""

    def setUp(self):
        super().setUp()
        self.manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.address = os.path.join(self.tmp, "notify")
        self.manager.bind(self.address)
        self.manager.settimeout(0.2)

    def tearDown(self):
        self.manager.close()
        super().tearDown()

    def messages(self, seconds):
        """What the kiosk sent within seconds, with when it came."""
        got, end = [], time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                got.append((time.monotonic(), self.manager.recv(256).decode()))
            except socket.timeout:
                pass
        return got

    def test_ready_once_then_alive_from_the_main_loop_until_stopped(self):
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"),
                         {"NOTIFY_SOCKET": self.address, "WATCHDOG_USEC": "2000000"})
        first = self.messages(8)
        states = [m for _, m in first]
        self.assertEqual(states.count("READY=1"), 1)
        self.assertGreater(self.portal.count("/authsvl"), 0, "ready once the portal is being opened")
        alive = [t for t, m in first if m == "WATCHDOG=1"]
        self.assertGreaterEqual(len(alive), 5, "every second, half the watchdog's interval")
        self.assertLess(max(b - a for a, b in zip(alive, alive[1:])), 2.0, "never as late as the interval")

        self.seat.process.send_signal(signal.SIGSTOP)
        time.sleep(0.3)
        self.messages(0.3)
        self.assertEqual(self.messages(3), [], "a stalled kiosk falls silent")
        self.seat.process.send_signal(signal.SIGCONT)
        self.assertIn("WATCHDOG=1", [m for _, m in self.messages(3)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
