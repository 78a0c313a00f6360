#!/usr/bin/env python3
"""The real Nilo-VOD.exe under Wine, on a screen of its own, against a
portal on loopback, three runs one after the other:

1. the portal address carries the seat's identity (the MAC and IPv4 Wine
   reports, the certification fields), and a changed certification id sends
   the new address; Enter, Escape and Alt+F4 do nothing; F9 ends the program
   with the END line;
2. a navigation to an mms:// address is caught: cancelled, logged, the player
   window opens, and nothing reaches the network; the player's keys are its
   own;
3. the close button ends the program without an END line.

    tests/win32/e2e_test.py NILO_VOD_EXE WIN32_TESTS_EXE

The second program is the backend tests', which reads a window's state.
Wine as harness/wine_kiosk.py says.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness.hostile_portal import HostilePortal  # noqa: E402
from harness.kiosk import END_LINE  # noqa: E402
from harness.screen import Screen, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402
from harness.wine_kiosk import START_LINE, WineKiosk, WinePrefix, windows_path  # noqa: E402

PROGRAM = HELPER = ""
EMULATION_KEY = "HKCU\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION"
VISITORS = {"kim01": "T1,kim01,M,25", "lee02": "T2,lee02,F,31"}
CLOSE_BUTTON = (1254, 13)


def seat_adapters():
    """The MAC addresses (12 lower-case digits) and IPv4 addresses of this machine."""
    macs = set()
    for name in glob.glob("/sys/class/net/*/address"):
        with open(name) as f:
            macs.add(f.read().strip().replace(":", ""))
    try:
        ips = set(subprocess.run(["hostname", "-I"], capture_output=True, text=True, timeout=10).stdout.split())
    except (OSError, subprocess.SubprocessError):
        ips = set()
    return macs, ips


class WindowsSeat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="nilo-win32-e2e-")
        cls.screen = Screen().start()
        cls.prefix = WinePrefix(cls.tmp)
        cls.portal = HostilePortal(videos_dir=cls.tmp, worker=False)
        cls.kiosk = WineKiosk(cls.tmp, PROGRAM, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.kiosk.stop()
        cls.portal.stop()
        cls.prefix.stop()
        cls.screen.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.kiosk.stop()
        self.kiosk.forget_log()
        with self.portal.lock:
            self.portal.requests.clear()

    def configure(self, server_url, certify_type):
        self.kiosk.configure(enable_log=1, enable_closekey=1, show_close=1, show_minimize=1,
                             certify_type=certify_type, certify_interval=1,
                             certify_file_path=windows_path(self.kiosk.certify), server_url=server_url)

    def window_state(self, title):
        return self.prefix.run(HELPER, "--window-state", title).strip()

    def focus(self, title):
        """The pointer on the screen's middle, the window named title focused."""
        xdotool("mousemove", 640, 400)
        found = subprocess.run(["xdotool", "search", "--name", "^" + title], capture_output=True, text=True,
                               timeout=10).stdout.split()
        if found:
            subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], capture_output=True, timeout=10)

    def ended(self, seconds=60):
        return wait_until(lambda: not self.kiosk.running(), seconds) is not None

    def portal_address_names(self, visitor):
        """The portal was asked for with the seat's adapter and visitor's
        fields, in the kiosk's order."""
        macs, ips = seat_adapters()
        ltime, _, gender, age = VISITORS[visitor].split(",")
        for query, _ in self.portal.seen("/authsvl"):
            m = re.fullmatch(r"macaddr=([0-9A-F]{12})&ipaddr=([0-9.]+)&ltime=(\w*)&id=(\w*)&gender=(\w*)&age=(\w*)"
                             r"&atype=1", query)
            if not m or m.group(4) != visitor:
                continue
            ip = m.group(2)
            ip_ok = re.fullmatch(r"\d+\.\d+\.\d+\.\d+", ip) and ip != "0.0.0.0" and (not ips or ip in ips)
            if m.group(1).lower() in macs and ip_ok and (m.group(3), m.group(5), m.group(6)) == (ltime, gender, age):
                return True
            print("portal address does not match the seat:", query, file=sys.stderr)
        return False

    def asked_for(self, visitor, seconds):
        return wait_until(lambda: any("id=%s&" % visitor in q for q, _ in self.portal.seen("/authsvl")), seconds)

    def test_1_identity_recertification_and_keys(self):
        self.prefix.run("reg", "add", EMULATION_KEY, "/f")
        self.kiosk.write_certify(VISITORS["kim01"])
        self.configure(self.portal.url("/authsvl"), 1)
        self.kiosk.start()
        self.asked_for("kim01", 90)
        with self.subTest("the portal receives the seat's MAC, IPv4 and certification fields"):
            self.assertTrue(self.portal_address_names("kim01"))
        with self.subTest("the browser emulation value is written for Nilo-VOD.exe"):
            self.assertIn("REG_DWORD", self.prefix.run("reg", "query", EMULATION_KEY, "/v", "Nilo-VOD.exe"))

        self.kiosk.write_certify(VISITORS["lee02"])
        self.asked_for("lee02", 60)
        with self.subTest("a changed certification id sends the new portal address"):
            self.assertTrue(self.portal_address_names("lee02"))

        self.focus("Nilo-VOD")
        for key in ("Return", "Escape", "alt+F4"):
            xdotool("key", key)
        time.sleep(3)  # nothing should happen; it has the chance to
        with self.subTest("Enter, Escape and Alt+F4 leave the kiosk running, not minimized"):
            self.assertTrue(self.kiosk.running())
            self.assertEqual(self.window_state("Nilo-VOD"), "normal")
        with self.subTest("no END line before F9"):
            self.assertNotIn(END_LINE, self.kiosk.log())

        self.focus("Nilo-VOD")
        xdotool("key", "F9")
        with self.subTest("F9 ends the program"):
            self.assertTrue(self.ended())
        with self.subTest("F9 writes the END line after START"):
            lines = self.kiosk.log().splitlines()
            self.assertIn(START_LINE, self.kiosk.log())
            self.assertTrue(lines and lines[-1].endswith(END_LINE), lines[-3:])

    def test_2_a_video_link_is_caught(self):
        video = "mms://127.0.0.1:%d/vod/clip01.wmv#Clip%%20One" % self.portal.port
        self.configure(video, 0)
        self.kiosk.start()
        shown = wait_until(lambda: self.window_state("Clip One") == "normal", 90)
        with self.subTest("the video link opens the player window"):
            self.assertIsNotNone(shown)
        with self.subTest("the video link is logged by the interception"):
            self.assertGreaterEqual(self.kiosk.log().count(video), 2, self.kiosk.log())
        with self.subTest("the cancelled navigation never reaches the network"):
            self.assertEqual(self.portal.requests, [])

        # The player window's keys are its own: F9 there does not end the
        # kiosk, Escape closes the player, and then F9 on the kiosk does.
        self.focus("Clip One")
        xdotool("key", "F9")
        time.sleep(3)
        with self.subTest("F9 in the player window leaves the program running"):
            self.assertTrue(self.kiosk.running())
        self.focus("Clip One")
        xdotool("key", "Escape")
        with self.subTest("Escape closes the player window"):
            self.assertIsNotNone(wait_until(lambda: self.window_state("Clip One") == "hidden", 30))
        self.focus("Nilo-VOD")
        xdotool("key", "F9")
        with self.subTest("F9 on the kiosk then ends the program"):
            self.assertTrue(self.ended())

    def test_3_the_close_button(self):
        self.configure(self.portal.url("/authsvl"), 0)
        self.kiosk.start()
        wait_until(lambda: any("atype=0" in q for q, _ in self.portal.seen("/authsvl")), 90)
        wait_until(lambda: self.window_state("Nilo-VOD") == "normal", 30)
        xdotool("mousemove", *CLOSE_BUTTON, "click", 1)
        with self.subTest("the close button ends the program"):
            self.assertTrue(self.ended())
        with self.subTest("the close button writes no END line"):
            self.assertIn(START_LINE, self.kiosk.log())
            self.assertNotIn(END_LINE, self.kiosk.log())


if __name__ == "__main__":
    PROGRAM, HELPER = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
