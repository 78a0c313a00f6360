#!/usr/bin/env python3
"""A restart asked of a running seat (the service's reload, after new
settings or a new program) never cuts a visitor: the real nilo-vod, asked
through the session script's reload as the service asks it.

- Nobody at the seat: the kiosk ends within seconds, exit status 0.
- A visitor's film plays: the film plays on through the request; the kiosk
  ends at the end of the visitor's session (reset_idle_minutes after the
  film stops), in place of opening the portal for the next visitor.
- The metrics file says the restart waits while it does.

Needs DISPLAY (an Xvfb) and xdotool. Environment: NILO_VOD (the built
nilo-vod), NILO_VIDEOS (the sample videos).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import PORTAL_COLOUR, film_centre, page_colour  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Seat  # noqa: E402
from harness.hostile_seat import SeatOnHostilePortal  # noqa: E402
from harness.screen import moving_picture, windows, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "debian",
                       "nilo-vod-session")


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class Restarts(SeatOnHostilePortal):
    @classmethod
    def setUpClass(cls):
        cls.films = tempfile.mkdtemp(prefix="nilo-films-")  # the portal's grid of films

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.films, ignore_errors=True)

    def start(self, **config):
        self.metrics = os.path.join(self.tmp, "nilo-vod.prom")
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), enable_log=1, metrics_file=self.metrics, **config)
        self.assertIsNotNone(wait_until(lambda: page_colour() == PORTAL_COLOUR, 30), "the portal is shown")
        # As the session script leaves it for the service's reload.
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(self.runtime, exist_ok=True)
        with open(os.path.join(self.runtime, "kiosk.pid"), "w") as f:
            f.write("%d\n" % self.seat.process.pid)

    def reload(self):
        subprocess.run(["sh", SESSION, "--restart-when-free"], check=True, timeout=10,
                       env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime))

    def pending(self):
        with open(self.metrics) as f:
            return "nilo_vod_restart_pending 1" in f.read()

    def lines(self):
        return [line[15:] for line in self.seat.log().splitlines()]

    def test_nobody_at_the_seat_restarts_at_once(self):
        self.start()
        asked = time.monotonic()
        self.reload()
        self.assertIsNotNone(wait_until(lambda: not self.seat.running(), 10), "the kiosk ended")
        print("nobody at the seat: ended %.1f s after the reload" % (time.monotonic() - asked), file=sys.stderr)
        self.assertEqual(self.seat.process.returncode, 0)
        self.assertEqual(self.lines()[-2:], ["[Restart] ASKED", "[Restart] NOW"])

    def test_a_visitors_film_plays_on_until_the_session_ends(self):
        self.start(reset_idle_minutes=1)
        for _ in range(3):
            xdotool("mousemove", *film_centre("ranges"), "click", 1)
            if wait_until(lambda: windows("ranges"), 5) is not None:
                break
        self.assertIsNotNone(wait_until(moving_picture, 20), "the film plays")
        self.reload()
        self.assertIsNotNone(wait_until(self.pending, 5), "staff see the restart wait")
        # The sample film runs 20 s: it plays to its end, uncut.
        time.sleep(12)
        self.assertTrue(self.seat.running(), "the film was not cut")
        self.assertTrue(windows("ranges") and moving_picture(), "the film plays on")
        self.assertNotIn("[Restart] NOW", self.lines())
        # The film ends; a minute on, the session ends and the kiosk with it.
        ended = wait_until(lambda: not self.seat.running(), 120, step=1)
        self.assertIsNotNone(ended, "the kiosk ended at the end of the session")
        self.assertEqual(self.seat.process.returncode, 0)
        lines = self.lines()
        self.assertEqual(lines[-3:], ["[Restart] ASKED", "[Reset] idle 1 min", "[Restart] NOW"], lines)


if __name__ == "__main__":
    unittest.main(verbosity=2)
