#!/usr/bin/env python3
"""Two visitors in a row at the real nilo-vod, the first on a hostile page.

The first visitor leaves every trace a page can (a cookie, local and session
storage, IndexedDB, the Cache API, a service worker that would rewrite the
portal, history, a typed user name, a copied password) and leaves the page
holding the seat (a leave-page prompt armed by typing, an endless row of
alerts). Then the session ends, by a new identity in the certification file
and by the idle time, and the next visitor's portal is judged on the screen,
by what its page finds and by what the portal server receives; the seat's
disk is judged after each step.

Needs DISPLAY (an Xvfb), xdotool, xclip and ImageMagick. Environment:
NILO_VOD (the built nilo-vod), NILO_VIDEOS (the sample videos).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import (AWAY_COLOUR, HOSTILE_COLOUR, PORTAL_COLOUR, PROBE, HostilePortal, click,  # noqa: E402
                                    page_colour)
from harness.kiosk import PROGRAM, VIDEOS, Kiosk, files_under, private_home  # noqa: E402
from harness.screen import xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

IDLE_MINUTES = 1
NOTHING = {"cookie": "", "local": None, "session": None, "history": 1, "indexedDB": False, "cache": False,
           "workers": 0}


def clipboard(selection):
    out = subprocess.run(["xclip", "-o", "-selection", selection], capture_output=True, timeout=10)
    return out.stdout.decode(errors="replace") if out.returncode == 0 else ""


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class TwoVisitors(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-visitors-")
        self.portal = HostilePortal(VIDEOS)
        self.home = os.path.join(self.tmp, "home")
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"), identity="T1,kim01,M,25",
                           env=private_home(self.home), enable_log=1, enable_closekey=1, certify_type=1,
                           certify_interval=1, reset_idle_minutes=IDLE_MINUTES)
        self.seat = self.kiosk.dir
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/probe") == 1, 30), "the portal is shown")
        self.assertEqual(self.portal.probes()[0], NOTHING, "a fresh seat finds nothing")

    def tearDown(self):
        self.kiosk.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write_identity(self, user):
        self.kiosk.write_certify("T1,%s,M,25" % user)

    def log(self):
        return self.kiosk.log()

    # ---- what the visitors do ------------------------------------------------

    def leave_traces(self, alerts=True):
        """A visitor on the hostile page: stores everything, types a name
        (which arms its leave-page prompt), copies a password, and with
        alerts, leaves an endless row of them on the screen."""
        stored = self.portal.count("/stored")
        click("go")
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/stored") > stored, 20), "hostile page stored")
        click("user")
        xdotool("type", "kim-the-visitor")
        click("copy")
        time.sleep(0.5)
        self.assertEqual(clipboard("clipboard"), "secret-password", "the visitor copied a password")
        self.assertEqual(clipboard("primary"), "secret-password", "and it is selected")
        self.assertEqual(page_colour(), HOSTILE_COLOUR)
        if alerts:
            click("alerts")
            time.sleep(1.0)
            self.assertNotEqual(page_colour(), HOSTILE_COLOUR, "the page is dimmed behind its alert")

    def new_portal(self, before, timeout):
        """Seconds until the next portal request after `before` of them, and
        its probe, have come."""
        probes = self.portal.count("/probe")
        seconds = wait_until(lambda: self.portal.count("/authsvl") > before, timeout)
        self.assertIsNotNone(seconds, "the portal is opened again")
        self.assertIsNotNone(wait_until(lambda: self.portal.count("/probe") > probes, 20), "the portal page ran")
        return seconds

    def judge_clean(self, before):
        """The new visitor's portal: no cookie sent, nothing found, nothing to
        paste, the portal's own page on the screen."""
        query, cookie = self.portal.seen("/authsvl")[before]
        self.assertIsNone(cookie, "the portal request carries no cookie")
        self.assertEqual(self.portal.probes()[-1], NOTHING)
        time.sleep(0.5)
        self.assertEqual(page_colour(), PORTAL_COLOUR, "the portal itself, not the service worker's page")
        for selection in ("clipboard", "primary"):
            self.assertEqual(clipboard(selection), "", "nothing of the last visitor to paste")
        click("paste")
        xdotool("key", "ctrl+v")
        xdotool("click", 2)
        time.sleep(1.0)
        pastes = self.portal.seen("/pasted") + self.portal.seen("/typed")
        self.assertEqual([q for q, _ in pastes if q], [], "pasting gives nothing")
        return query

    def test_nothing_of_one_visitor_reaches_the_next(self):
        disk = files_under(self.home, self.seat)

        with self.subTest("the same visitor finds what it stored (the probe sees it)"):
            self.leave_traces(alerts=False)
            probes = self.portal.count("/probe")
            click("portal")
            wait_until(lambda: self.portal.count("/probe") > probes, 20)
            found = self.portal.probes()[-1]
            self.assertEqual((found["cookie"], found["local"], found["indexedDB"]), ("visitor=kim", "kim", True))
            self.assertGreater(found["history"], 1)
            self.assertIsNotNone(self.portal.seen("/authsvl")[-1][1], "its cookie went with the request")

        with self.subTest("a new identity: the next visitor finds nothing, however the page held the seat"):
            self.leave_traces()
            before = self.portal.count("/authsvl")
            self.write_identity("lee02")
            seconds = self.new_portal(before, 15)
            self.assertLess(seconds, 6, "no page delays the kiosk's own opening")
            query = self.judge_clean(before)
            self.assertIn("id=lee02", query)
            self.assertIn("[Reset] new identity", self.log())

        with self.subTest("idle: a visitor who walked away to a site with no link back"):
            self.leave_traces(alerts=False)
            probes = self.portal.count("/probe")
            click("portal")
            wait_until(lambda: self.portal.count("/probe") > probes, 20)
            click("away")
            self.assertIsNotNone(wait_until(lambda: page_colour() == AWAY_COLOUR, 20), "the visitor is away")
            before = self.portal.count("/authsvl")
            xdotool("mousemove", *PROBE)
            left = time.monotonic()
            seconds = self.new_portal(before, IDLE_MINUTES * 60 + 20)
            self.assertGreaterEqual(time.monotonic() - left, IDLE_MINUTES * 60 - 1, "not before the idle time")
            self.judge_clean(before)
            self.assertIn("[Reset] idle %d min" % IDLE_MINUTES, self.log())
            self.assertLess(seconds, IDLE_MINUTES * 60 + 10)

        with self.subTest("a film longer than the idle time is not cut"):
            resets = self.log().count("[Reset]")
            click("long")
            self.assertIsNotNone(wait_until(lambda: page_colour() != PORTAL_COLOUR, 20), "the player is shown")
            time.sleep(IDLE_MINUTES * 60 + 15)
            self.assertNotEqual(page_colour(), PORTAL_COLOUR, "still the player")
            self.assertEqual(self.log().count("[Reset]"), resets)
            reports = self.portal.count("/report")
            xdotool("key", "Escape")
            self.assertIsNotNone(wait_until(lambda: self.portal.count("/report") > reports, 10), "the page is told")

        with self.subTest("on the disk: nothing of any visitor"):
            after = files_under(self.home, self.seat)
            log = os.path.join(self.seat, "VOD.log")
            caches = [os.path.join(self.home, ".cache", name) for name in ("dconf", "gstreamer-1.0")]
            changed = sorted(p for p in after if disk.get(p) != after[p] and p != log
                             and not any(p.startswith(c + os.sep) for c in caches))
            self.assertEqual(changed, [])

        self.assertTrue(self.kiosk.running(), "the kiosk ran throughout")


if __name__ == "__main__":
    unittest.main(verbosity=2)
