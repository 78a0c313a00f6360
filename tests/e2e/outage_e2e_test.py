#!/usr/bin/env python3
"""The real nilo-vod against a portal that is down, failing or hanging: the
seat shows its own offline page, opens the portal again by itself, and ends
with the portal on the screen within 60 s, untouched; VOD.log says what
happened in two lines.

Needs DISPLAY (an Xvfb), xdotool and xwd. Arguments (environment):
  NILO_VOD      path of the built nilo-vod
  NILO_VIDEOS   folder of sample videos (tools/make-sample-videos.sh)
"""
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.demo_portal_process import DemoPortal, free_port  # noqa: E402
from harness.kiosk import DEMO_SETTINGS, PROGRAM, VIDEOS, Kiosk  # noqa: E402
from harness.screen import pixel, screen_size  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

# The offline page's background, and the first video link's box on the portal.
OFFLINE = (31, 58, 95)
PORTAL_LINK = (238, 238, 255)
WITHIN = 60.0


@unittest.skipUnless(PROGRAM and os.environ.get("DISPLAY"), "needs NILO_VOD and an X display")
class PortalOutage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-outage-")
        self.portal = DemoPortal()
        self.port = free_port()
        self.width, self.height = screen_size()

    def tearDown(self):
        if hasattr(self, "kiosk"):
            self.kiosk.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_portal(self, *options):
        self.portal.start(VIDEOS, log=os.path.join(self.tmp, "portal.jsonl"), port=self.port, options=options)

    def start_kiosk(self):
        # The portal may not be there yet: the kiosk is told its port.
        self.kiosk = Kiosk(self.tmp, "http://127.0.0.1:%d/authsvl" % self.port, **DEMO_SETTINGS)
        self.started = time.monotonic()

    def offline_page_shows(self):
        return pixel(20, self.height // 2) == OFFLINE

    def portal_shows(self):
        return pixel(340, 210) == PORTAL_LINK

    def lines(self, pattern):
        return [line for line in self.kiosk.log().splitlines() if re.search(pattern, line)]

    def expect_recovery(self, status_text, tries):
        """The portal comes back within WITHIN seconds of the start, and the
        log has one line for the failure and one for the return."""
        wait_for(self.portal_shows, timeout=WITHIN - (time.monotonic() - self.started), step=0.5,
                 what="portal on the screen")
        self.assertLess(time.monotonic() - self.started, WITHIN)
        wait_for(lambda: self.lines(r"PORTAL LOADED AGAIN"), what="log line of the return")
        url = "http://127.0.0.1:%d/authsvl?macaddr=" % self.port
        failed = self.lines(r"\[OnNavigateError\] PORTAL UNREACHABLE")
        self.assertEqual(len(failed), 1, self.kiosk.log())
        self.assertIn("(%s) %s" % (status_text, url), failed[0])
        back = self.lines(r"\[OnDocumentComplete\] PORTAL LOADED AGAIN")
        self.assertEqual(len(back), 1, self.kiosk.log())
        self.assertIn("after %d %s %s" % (tries, "try" if tries == 1 else "tries", url), back[0])
        # The retries in between add nothing: the address is logged once, at start.
        self.assertEqual(len(self.lines(r"^\S+ \S+ http://")), 1, self.kiosk.log())
        self.assertTrue(self.kiosk.running())

    def test_portal_down_at_start(self):
        self.start_kiosk()
        wait_for(lambda: self.lines(r"PORTAL UNREACHABLE"), what="log line of the failure")
        failed = time.monotonic()
        wait_for(self.offline_page_shows, what="offline page")
        # The server comes up after the first retry (5 s after the failure),
        # before the second (15 s after it).
        time.sleep(max(0.0, 9.0 - (time.monotonic() - failed)))
        self.start_portal()
        self.expect_recovery("0x800C0004 cannot connect", 2)

    def test_portal_answers_500_twice(self):
        self.start_portal("--fail-first", "2")
        self.start_kiosk()
        wait_for(self.offline_page_shows, what="offline page")
        self.expect_recovery("HTTP 500", 2)
        statuses = [e.get("status") for e in self.portal.of("authsvl")]
        self.assertEqual(statuses, [500, 500, None])

    def test_portal_holds_its_first_answer_past_the_time_out(self):
        self.start_portal("--hold-first", "45")
        self.start_kiosk()
        wait_for(lambda: self.lines(r"PORTAL UNREACHABLE"), timeout=40, what="time-out")
        wait_for(self.offline_page_shows, what="offline page")
        self.expect_recovery("0x800C000B time-out", 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
