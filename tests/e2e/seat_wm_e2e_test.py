#!/usr/bin/env python3
"""The real nilo-vod on a screen of its own, once under a window manager
(openbox with its default settings, and IceWM with its taskbar) and once with none, driven like a
visitor at a seat who tries what the window manager offers.

Needs Xvfb, openbox, icewm, xdotool, xprop and ImageMagick's import. Arguments
(environment): NILO_VOD, the built nilo-vod; NILO_VIDEOS, the sample videos.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness.demo_portal_process import DemoPortal  # noqa: E402
from harness.kiosk import DEMO_SETTINGS, PROGRAM, VIDEOS, Kiosk  # noqa: E402
from harness.screen import Screen, Shot, dark, near, windows, xdotool, xprop  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

OPENBOX = ["openbox", "--config-file", "/etc/xdg/openbox/rc.xml"]
WIDTH, HEIGHT = 1280, 800
CAPTION = (33, 33, 41)  # the player's own caption bar and control bar
SEEK_TROUGH = (89, 89, 102)  # the part of the seek bar not yet played
PORTAL_LINK = (340, 210)  # inside the demo page's first video link, pale blue
SETTLE = 1.0  # for the window manager and the kiosk to finish what an action started


def keys(*sequence):
    def press():
        for key in sequence:
            xdotool("key", key)
            time.sleep(0.15)
    return press


def window_menu(*moves):
    """Openbox's window menu (Alt+Space), then moves and Return."""
    def press():
        xdotool("key", "alt+space")
        time.sleep(0.5)
        keys(*moves, "Return")()
    return press


def alt_drag():
    xdotool("mousemove", 600, 400, "keydown", "alt", "mousedown", 1)
    xdotool("mousemove", 700, 500)
    time.sleep(0.2)
    xdotool("mousemove", 760, 560, "mouseup", 1, "keyup", "alt")


# What openbox lets a visitor do to the window that has the focus.
ICONIFY = window_menu(*["Down"] * 6)  # Send to desktop, Layer, Restore, Move, Resize, Iconify
WINDOW_MANAGER_ACTIONS = [
    ("Alt+F4, the window manager's close", keys("alt+F4")),
    ("Iconify from the window manager's Alt+Space menu", ICONIFY),
    ("Super+D, show the desktop", keys("super+d")),
    ("switch to the next desktop", keys("ctrl+alt+Right")),
    ("switch back", keys("ctrl+alt+Left")),
    ("send the window to another desktop from its menu", window_menu("Down", "Right", "Down", "Down")),
    ("Alt+drag, the window manager's move", alt_drag),
    ("the normal layer from the window manager's menu", window_menu("Down", "Down", "Right", "Down")),
]


class Seat(unittest.TestCase):
    wm = None

    @classmethod
    def setUpClass(cls):
        cls.screen = Screen(WIDTH, HEIGHT, wm=cls.wm).start()

    @classmethod
    def tearDownClass(cls):
        cls.screen.stop()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-seat-")
        self.portal = DemoPortal()
        self.portal.start(VIDEOS)

    def tearDown(self):
        for thing in ("kiosk", "portal"):
            if hasattr(self, thing):
                getattr(self, thing).stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, show_minimize=0, **config):
        # A seat as deployed: no minimize button unless a test asks for one.
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"),
                           **dict(DEMO_SETTINGS, show_minimize=show_minimize, **config))
        wait_for(lambda: self.portal.of("loaded"), what="portal page loaded")
        self.window = wait_for(lambda: windows("Nilo-VOD"), what="kiosk window")[-1]
        xdotool("mousemove", WIDTH // 2, HEIGHT - 20)
        time.sleep(0.5)

    def portal_on_top(self, shot=None):
        return near((shot or Shot()).pixel(*PORTAL_LINK), (238, 238, 255), 2)

    def assert_kiosk_holds_the_screen(self):
        self.assertTrue(self.kiosk.running())
        self.assertTrue(self.portal_on_top(), "the portal is not on the screen")
        geometry = xdotool("getwindowgeometry", self.window)
        self.assertIn("Position: 0,0", geometry)
        self.assertIn("Geometry: %dx%d" % (WIDTH, HEIGHT), geometry)

    def open_first_video(self):
        xdotool("mousemove", *PORTAL_LINK, "click", 1)
        wait_for(lambda: self.portal.of("video"), what="video requested")
        wait_for(lambda: windows("sample-ball"), what="player window")
        time.sleep(2.0)

    def assert_player_shows_picture_and_bar(self):
        """The windowed player: its caption bar on top, a moving picture
        under it, and the whole seek bar at the bottom of the screen."""
        first = Shot()
        time.sleep(0.7)
        second = Shot()
        self.assertFalse(self.portal_on_top(second), "the player is not above the portal")
        self.assertTrue(near(second.pixel(WIDTH // 2, 4), CAPTION), second.pixel(WIDTH // 2, 4))
        self.assertTrue(near(second.pixel(WIDTH - 23, 16), (255, 255, 255), 60), "no close box")
        self.assertNotEqual(first.region(0, 40, WIDTH, HEIGHT - 40), second.region(0, 40, WIDTH, HEIGHT - 40),
                            "the picture does not move")
        # The control bar along the bottom edge, corner to corner, with the
        # seek bar's trough in it: nothing (a taskbar) covers any of it.
        for corner in (1, WIDTH - 2):
            self.assertTrue(near(second.pixel(corner, HEIGHT - 2), CAPTION), "the control bar is not whole on the screen")
        self.assertTrue(near(second.pixel(WIDTH - 400, HEIGHT - 19), SEEK_TROUGH, 20), "no seek bar in the control bar")
        player = windows("sample-ball")[-1]
        geometry = xdotool("getwindowgeometry", player)
        self.assertIn("Position: 0,0", geometry)
        self.assertIn("Geometry: %dx%d" % (WIDTH, HEIGHT), geometry)

    def assert_full_screen_picture(self):
        xdotool("key", "Return")
        time.sleep(1.0)
        first = Shot()
        time.sleep(0.7)
        second = Shot()
        self.assertNotEqual(first.region(0, 0, WIDTH, HEIGHT), second.region(0, 0, WIDTH, HEIGHT))
        self.assertTrue(dark(second.pixel(WIDTH // 2, 4)), "the caption shows over the full-screen picture")
        self.assertTrue(dark(second.pixel(WIDTH - 80, HEIGHT - 13)), "the seek bar shows over the picture")
        xdotool("key", "Escape")
        time.sleep(1.0)

    def assert_closed_and_reported(self):
        report = wait_for(lambda: self.portal.of("report"), what="updateViewContent report")
        time.sleep(0.5)
        self.assertEqual([(r["contentId"], r["flag"]) for r in self.portal.of("report")], [("sample-ball", "N")])
        self.assertEqual(len(report), 1)
        wait_for(self.portal_on_top, what="portal back on top")
        self.assertTrue(self.kiosk.running())


@unittest.skipUnless(PROGRAM and VIDEOS and shutil.which("openbox"), "needs NILO_VOD, NILO_VIDEOS and openbox")
class UnderWindowManager(Seat):
    wm = OPENBOX

    def test_kiosk_asks_for_full_screen_above_all_on_every_desktop(self):
        self.start()
        state = xprop("-id", self.window, "_NET_WM_STATE", "_NET_WM_DESKTOP")
        self.assertIn("_NET_WM_STATE_FULLSCREEN", state)
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertIn("_NET_WM_DESKTOP(CARDINAL) = 4294967295", state)
        # No decorations: the window manager's frame adds nothing around it.
        self.assertIn("= 0, 0, 0, 0", xprop("-id", self.window, "_NET_FRAME_EXTENTS"))

    def test_window_manager_actions_leave_the_kiosk_on_the_screen(self):
        self.start()
        for name, action in WINDOW_MANAGER_ACTIONS:
            with self.subTest(name):
                action()
                time.sleep(SETTLE)
                self.assert_kiosk_holds_the_screen()
                state = xprop("-id", self.window, "_NET_WM_STATE")
                self.assertIn("_NET_WM_STATE_ABOVE", state, "above every other window again")
                self.assertIn("_NET_WM_STATE_FULLSCREEN", state)

    def test_with_show_minimize_the_window_manager_may_minimize_it(self):
        # The same actions do take the kiosk off the screen when it may be minimized.
        for name, action, undo in [("iconify", ICONIFY, None), ("Super+D", keys("super+d"), keys("super+d"))]:
            with self.subTest(name):
                self.start(show_minimize=1)
                action()
                time.sleep(SETTLE)
                self.assertFalse(self.portal_on_top())
                self.assertTrue(self.kiosk.running())
                self.kiosk.stop()
                if undo:
                    undo()

    def test_player_shows_picture_and_seek_bar_and_closes_on_the_window_managers_request(self):
        self.start()
        self.open_first_video()
        self.assert_player_shows_picture_and_bar()
        self.assert_full_screen_picture()
        self.assert_player_shows_picture_and_bar()
        keys("super+d")()  # the desktop cannot be shown over the player either
        time.sleep(SETTLE)
        self.assert_player_shows_picture_and_bar()
        xdotool("key", "alt+F4")  # openbox asks the player to close
        self.assert_closed_and_reported()
        self.assert_kiosk_holds_the_screen()


@unittest.skipUnless(PROGRAM and VIDEOS and shutil.which("icewm"), "needs NILO_VOD, NILO_VIDEOS and icewm")
class UnderWindowManagerWithTaskbar(Seat):
    """IceWM keeps a taskbar along the bottom of the screen, above ordinary windows."""
    wm = ["icewm"]

    def test_kiosk_and_player_cover_the_taskbar(self):
        self.start()
        self.assert_kiosk_holds_the_screen()
        self.open_first_video()
        self.assert_player_shows_picture_and_bar()
        xdotool("key", "alt+F4")  # IceWM asks the player to close
        self.assert_closed_and_reported()
        self.assert_kiosk_holds_the_screen()


@unittest.skipUnless(PROGRAM and VIDEOS, "needs NILO_VOD and NILO_VIDEOS")
class WithoutWindowManager(Seat):
    def test_player_closes_with_a_click_on_its_close_box(self):
        self.start()
        self.open_first_video()
        self.assert_player_shows_picture_and_bar()
        self.assert_full_screen_picture()
        xdotool("mousemove", WIDTH - 23, 16)
        time.sleep(0.3)
        self.assertTrue(near(Shot().pixel(WIDTH - 5, 3), (196, 43, 28), 20), "the close box does not light up")
        xdotool("click", 1)
        self.assert_closed_and_reported()
        self.assert_kiosk_holds_the_screen()

    @unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS") and os.path.exists("/usr/bin/python3"),
                         "needs a session bus")
    def test_desktop_screen_kept_from_blanking_only_while_a_video_plays(self):
        calls_file = os.path.join(self.tmp, "screensaver-calls")
        screensaver = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "harness", "fake_screensaver.py"), calls_file],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def lines():
            if not os.path.exists(calls_file):
                return []
            with open(calls_file) as f:
                return [line.split() for line in f]

        def calls():
            return [line for line in lines() if line != ["ready"]]
        try:
            wait_for(lambda: ["ready"] in lines(), what="screensaver")
            self.start()
            time.sleep(SETTLE)
            self.assertEqual(calls(), [])
            self.open_first_video()
            self.assertEqual(wait_for(calls, what="inhibit"), [["Inhibit", "Nilo-VOD", "42"]])
            xdotool("key", "Escape")
            self.assert_closed_and_reported()
            self.assertEqual(wait_for(lambda: calls()[1:], what="inhibit released"), [["UnInhibit", "42"]])
            self.open_first_video()  # the same player window shown again asks again
            self.assertEqual(wait_for(lambda: calls()[2:], what="second inhibit"), [["Inhibit", "Nilo-VOD", "43"]])
            self.kiosk.stop()
        finally:
            screensaver.terminate()
            screensaver.wait(10)

    def test_pressing_the_close_box_and_letting_go_elsewhere_does_not_close(self):
        self.start()
        self.open_first_video()
        xdotool("mousemove", WIDTH - 23, 16, "mousedown", 1)
        xdotool("mousemove", WIDTH // 2, HEIGHT // 2, "mouseup", 1)
        time.sleep(SETTLE)
        self.assertFalse(self.portal.of("report"))
        self.assertFalse(self.portal_on_top())


if __name__ == "__main__":
    unittest.main(verbosity=2)
