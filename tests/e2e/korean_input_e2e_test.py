#!/usr/bin/env python3
"""A Korean visitor at the real nilo-vod: the portal, whose search field has
the focus as it loads, is drawn in every Korean locale, and Hangul is typed
in it with a Korean keyboard's own keys (two-set layout; the Hangul key,
which the `kr` layout puts on Right Alt, and Shift+Space switch letters).

Each kiosk runs on a screen of its own, with no window manager and under
openbox, with no input-method server anywhere. What the field holds is what
the page reports of it, composing syllables included. (Xvfb keeps its own
keyboard map whatever setxkbmap says, so Right Alt as the Hangul key, which
is the layout's doing, is tried on the booted seat, with a real keyboard.)

Needs Xvfb, openbox, xdotool and ImageMagick, and the locales
ko_KR.UTF-8 and ko_KR.EUC-KR. Environment: NILO_VOD (the built nilo-vod),
NILO_VIDEOS (the sample videos).
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import PORTAL_COLOUR, HostilePortal, centre  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Kiosk  # noqa: E402
from harness.screen import Screen, Shot, windows, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

OPENBOX = ["openbox", "--config-file", "/etc/xdg/openbox/rc.xml"]
UNDER_THE_FIELDS = (1000, 700)  # bare portal page

# Key sequences against what the field then holds. A step is a key name for
# xdotool, ("type", text) or ("click", (x, y)).
HANGUL = "Hangul"
TYPING = [
    ("two syllables", [HANGUL, ("type", "gksrmf")], "한글"),
    ("a greeting", [HANGUL, ("type", "dkssud")], "안녕"),
    ("a double final consonant", [HANGUL, ("type", "rkqt")], "값"),
    ("a syllable split by the next vowel", [HANGUL, ("type", "rkrk")], "가가"),
    ("Backspace inside a syllable", [HANGUL, ("type", "gks"), "BackSpace"], "하"),
    ("Backspace down to nothing", [HANGUL, ("type", "gk"), "BackSpace", "BackSpace"], ""),
    ("Shift+Space back to Latin", [HANGUL, ("type", "gks"), "shift+space", ("type", "ab")], "한ab"),
    ("the Hangul key back to Latin", [HANGUL, ("type", "gks"), HANGUL, ("type", "ab")], "한ab"),
    ("Space commits, then a new word", [HANGUL, ("type", "gksrmf"), "space", ("type", "dudghk")], "한글 영화"),
    ("a digit commits", [HANGUL, ("type", "gks"), "1"], "한1"),
    ("Enter commits and stays the kiosk's", [HANGUL, ("type", "gks"), "Return"], "한"),
    ("a click in the field commits", [HANGUL, ("type", "gks"), ("click", centre("search")), ("type", "r")], "한ㄱ"),
    ("a click beside it commits", [HANGUL, ("type", "gks"), ("click", UNDER_THE_FIELDS), ("type", "r")], "한"),
    ("Shift for the double consonants", [HANGUL, ("type", "RkTk")], "까싸"),
    ("Latin as the visitor starts", [("type", "gksrmf")], "gksrmf"),
]


def switches(steps):
    return sum(1 for step in steps if step in (HANGUL, "shift+space"))


def do(step):
    if isinstance(step, tuple) and step[0] == "type":
        xdotool("type", "--delay", 80, step[1])
    elif isinstance(step, tuple) and step[0] == "click":
        xdotool("mousemove", *step[1], "click", 1)
    else:
        xdotool("key", step)
    time.sleep(0.2)


class KoreanSeat:
    """A kiosk on a screen of its own in one locale, on the search portal."""

    def __init__(self, locale, wm=None):
        self.tmp = tempfile.mkdtemp(prefix="nilo-korean-")
        self.screen = Screen(wm=wm).start()
        self.portal = HostilePortal(VIDEOS, search=True)
        # As the kiosk session runs it: no input-method server, and nothing
        # the environment says about one is heeded.
        env = dict(HOME=os.path.join(self.tmp, "home"), LANG=locale, LC_ALL=locale, GTK_IM_MODULE="xim",
                   XMODIFIERS="@im=none")
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"), identity="T1,kim01,M,25", env=env, enable_log=1,
                           certify_type=1, certify_interval=1)

    def write_identity(self, user):
        self.kiosk.write_certify("T1,%s,M,25" % user)

    def field(self):
        return self.portal.last("/field")

    def wait_for_field(self, value, timeout=5):
        return wait_until(lambda: self.field() == value, timeout) is not None

    def stop(self):
        self.kiosk.stop()
        self.portal.stop()
        self.screen.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


@unittest.skipUnless(PROGRAM and VIDEOS and shutil.which("Xvfb"), "needs NILO_VOD, NILO_VIDEOS and Xvfb")
class KoreanVisitor(unittest.TestCase):
    def seat(self, locale, wm=None):
        seat = KoreanSeat(locale, wm)
        self.addCleanup(seat.stop)
        self.assertIsNotNone(wait_until(lambda: seat.field() == "", 30), "the portal loaded with its field")
        wait_until(lambda: windows("Nilo-VOD"), 10)
        return seat

    def assert_drawn(self, seat, how):
        drawn = wait_until(lambda: Shot().pixel(*UNDER_THE_FIELDS) == PORTAL_COLOUR, 10)
        self.assertIsNotNone(drawn, "%s: the portal with its focused field is drawn" % how)

    def type_words(self, seat, how):
        for step in [HANGUL, ("type", "gksrmf"), "space", ("type", "dudghk")]:
            do(step)
        self.assertTrue(seat.wait_for_field("한글 영화"), "%s: 한글 영화 typed, got %r" % (how, seat.field()))

    def test_every_locale_draws_the_portal_and_takes_hangul(self):
        for wm in (None, OPENBOX):
            for locale in ("ko_KR.UTF-8", "ko_KR.EUC-KR", "C.UTF-8"):
                how = "%s, %s" % (locale, "openbox" if wm else "no window manager")
                with self.subTest(how):
                    seat = self.seat(locale, wm)
                    self.assert_drawn(seat, how)
                    self.type_words(seat, how)
                    seat.stop()

    def test_key_sequences(self):
        seat = self.seat("ko_KR.UTF-8")
        for name, steps, expected in TYPING:
            with self.subTest(name):
                try:
                    for step in steps:
                        do(step)
                    self.assertTrue(seat.wait_for_field(expected),
                                    "%s: wanted %r, got %r" % (name, expected, seat.field()))
                    self.assertIsNone(seat.portal.last("/enter"), "no Enter reached the page")
                finally:
                    # A click commits and empties the field; the next row starts in Latin.
                    xdotool("mousemove", *centre("clear"), "click", 1)
                    time.sleep(0.2)
                    if switches(steps) % 2:
                        do(HANGUL)
                    self.assertTrue(seat.wait_for_field(""), "the field is emptied for the next row")

    def test_the_player_opening_commits(self):
        seat = self.seat("ko_KR.UTF-8")
        ended = seat.portal.count("/compositionend")
        xdotool("mousemove", *centre("soon"), "click", 1)
        for step in [HANGUL, ("type", "gks")]:
            do(step)
        self.assertTrue(seat.wait_for_field("한"))
        self.assertIsNotNone(wait_until(lambda: windows("sample-ball"), 10), "the player opened")
        self.assertIsNotNone(wait_until(lambda: seat.portal.count("/compositionend") > ended, 5),
                             "the composition ended when the player opened")
        self.assertEqual(seat.portal.last("/compositionend"), "한")
        # As a viewer would, Escape again while the film is still starting.
        for _ in range(5):
            xdotool("key", "Escape")
            if wait_until(lambda: not windows("sample-ball"), 2) is not None:
                break
        self.assertIsNotNone(wait_until(lambda: not windows("sample-ball"), 10), "the player closed")
        # Back on the page, in Hangul still: the page's field goes on from there.
        xdotool("mousemove", *centre("search"), "click", 1)
        do(("type", "rmf"))
        self.assertTrue(seat.wait_for_field("한글"), "got %r" % seat.field())

    def test_the_next_visitor_starts_in_latin(self):
        seat = self.seat("ko_KR.UTF-8")
        for step in [HANGUL, ("type", "gks")]:
            do(step)
        self.assertTrue(seat.wait_for_field("한"))
        loads = seat.portal.count("/authsvl")
        ended = seat.portal.count("/compositionend")
        seat.write_identity("lee02")
        self.assertIsNotNone(wait_until(lambda: seat.portal.count("/authsvl") > loads, 10), "a new visitor")
        self.assertIsNotNone(wait_until(lambda: seat.portal.count("/compositionend") > ended, 5),
                             "the last visitor's composition was committed, not left open")
        self.assertTrue(seat.wait_for_field(""), "the new portal's field")
        do(("type", "gks"))
        self.assertTrue(seat.wait_for_field("gks"), "the new visitor types Latin first, got %r" % seat.field())


if __name__ == "__main__":
    unittest.main()
