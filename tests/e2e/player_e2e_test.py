#!/usr/bin/env python3
"""The viewer's player in the real nilo-vod, used with the mouse as a library
seat is: the control bar's pause, a seek by a click at three quarters of the
seek bar, the volume by a drag and mute, full screen with the bar showing on
a move of the mouse and going again, the keyboard's volume keys, a film's
Korean subtitles from a CP949 SAMI file beside it, and a seat without a
sound device. Everything is judged on the screen and in VOD.log.

The films are made here: one whose picture tells where it is (red, then
white around three quarters, then blue) and a black one with subtitles.

Needs DISPLAY (an Xvfb), xdotool, ImageMagick and GStreamer's tools.
Environment: NILO_VOD (the built nilo-vod), NILO_VIDEOS (the sample videos).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import PORTAL_COLOUR, PROBE, HostilePortal  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Seat  # noqa: E402
from harness.screen import Shot, near, windows, xdotool  # noqa: E402
from harness.waiting import wait_until  # noqa: E402

WIDTH, HEIGHT = 1280, 800
BAR = (33, 33, 41)           # the bar's colour, as the player's caption's
BAR_Y = HEIGHT - 24          # the middle of the bar, at the bottom of the screen
SEEK_Y = HEIGHT - 48 + 30    # the seek bar's track
PLAY_BUTTON = (24, BAR_Y)
FILMS = {"where": (40, 40), "subtitled": (40, 140)}  # the portal's links, 400 x 60 each
SAMI = ("<SAMI><HEAD><STYLE><!-- .KRCC { Name: Korean; lang: ko-KR; } --></STYLE></HEAD><BODY>"
        "<SYNC Start=2500><P Class=KRCC>한글 자막입니다<SYNC Start=9000><P Class=KRCC>&nbsp;</BODY></SAMI>")


def colour_at(x, y):
    return Shot().pixel(x, y)


def make_films(folder):
    """where.wmv: 40 s, red until 27 s, white until 33 s, blue after, so the
    picture tells whether a seek landed near three quarters; subtitled.wmv:
    10 s of black, with subtitled.smi beside it in CP949."""
    def part(pattern, seconds):
        return ["videotestsrc", "pattern=" + pattern, "num-buffers=%d" % (seconds * 25), "!",
                "video/x-raw,width=320,height=240,framerate=25/1", "!", "c."]
    subprocess.run(["gst-launch-1.0", "-q", "concat", "name=c", "!", "identity", "single-segment=true", "!", "videoconvert", "!", "avenc_wmv2", "!",
                    "asfmux", "!", "filesink", "location=" + os.path.join(folder, "where.wmv")]
                   + part("red", 27) + part("white", 6) + part("blue", 7), check=True, timeout=120)
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=black", "num-buffers=250", "!",
                    "video/x-raw,width=320,height=240,framerate=25/1", "!", "videoconvert", "!", "avenc_wmv2", "!",
                    "asfmux", "!", "filesink", "location=" + os.path.join(folder, "subtitled.wmv")],
                   check=True, timeout=60)
    with open(os.path.join(folder, "subtitled.smi"), "wb") as f:
        f.write(SAMI.encode("cp949"))


def track(y, shot, right_of=0):
    """The left and right ends of the longest lit run on row y right of x:
    a track (the seek bar's, the volume's), not a button's picture."""
    best, start = (0, -1), None
    for x in range(right_of, WIDTH + 1):
        lit = x < WIDTH and shot.pixel(x, y)[0] > 70 and not near(shot.pixel(x, y), BAR, 8)
        if lit and start is None:
            start = x
        elif not lit and start is not None:
            if x - start > best[1] - best[0]:
                best = (start, x - 1)
            start = None
    return best


def fill(y, left, right):
    """How far a track's white fill reaches, 0 to 1."""
    shot = Shot()
    filled = [x for x in range(left, right + 1) if min(shot.pixel(x, y)) >= 230]
    return (max(filled) - left) / (right - left) if filled else 0


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and a display")
class TheViewersPlayer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.films = tempfile.mkdtemp(prefix="nilo-player-films-")
        make_films(cls.films)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.films, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-player-")
        self.portal = HostilePortal(self.films, worker=False)
        links = "".join('<a href="mms://127.0.0.1:%d/videos/%s.wmv#%s" style="position:absolute;left:%dpx;top:%dpx;'
                        'width:400px;height:60px;background:#eef">%s</a>' % (self.portal.port, name, name, x, y, name)
                        for name, (x, y) in FILMS.items())
        self.portal.portal_page = lambda: '<html><body style="background:#f0e0a0">%s</body></html>' % links
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), enable_log=1)
        self.assertIsNotNone(wait_until(lambda: colour_at(*PROBE) == PORTAL_COLOUR, 30), "the portal is shown")

    def tearDown(self):
        self.seat.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def open_film(self, name):
        x, y = FILMS[name]
        for _ in range(3):
            xdotool("mousemove", x + 200, y + 30, "click", 1)
            if wait_until(lambda: windows(name), 5) is not None:
                break
        self.assertIsNotNone(wait_until(lambda: windows(name), 5), "the player opened")

    def picture(self):
        return colour_at(640, 300)

    def test_the_bar_pauses_seeks_and_sets_the_volume(self):
        self.open_film("where")
        self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 0, 0), 40), 20), "the film plays")
        self.assertTrue(near(colour_at(*PLAY_BUTTON), BAR, 30) or colour_at(*PLAY_BUTTON) == (255, 255, 255),
                        "the bar under the picture")

        left, right = track(SEEK_Y, Shot())
        self.assertGreater(right - left, 500, "the seek bar's track")

        def progress_moves():
            before = fill(SEEK_Y, left, right)
            time.sleep(1.5)
            return fill(SEEK_Y, left, right) > before

        with self.subTest("pause and play again with the bar"):
            xdotool("mousemove", *PLAY_BUTTON, "click", 1)
            time.sleep(0.5)
            before = self.seat.log()
            self.assertFalse(progress_moves(), "paused")
            xdotool("mousemove", *PLAY_BUTTON, "click", 1)
            self.assertTrue(progress_moves(), "playing again")
            self.assertEqual(self.seat.log(), before, "the bar writes no log line")

        with self.subTest("a click at three quarters of the seek bar"):
            xdotool("mousemove", left + (right - left) * 3 // 4, SEEK_Y, "click", 1)
            # Around three quarters of 40 s the film is white.
            self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 255, 255), 30), 10),
                                 "the film is at about 30 s, got %s" % (self.picture(),))

        with self.subTest("the volume by a drag, and mute"):
            left, right = track(BAR_Y, Shot(), WIDTH - 200)
            xdotool("mousemove", left + 10, BAR_Y, "mousedown", 1)
            xdotool("mousemove", left + (right - left) * 8 // 10, BAR_Y)
            xdotool("mouseup", 1)
            time.sleep(0.5)
            self.assertAlmostEqual(fill(BAR_Y, left, right), 0.8, delta=0.1)
            mute = (left - 36, BAR_Y)
            unmuted = Shot().region(mute[0] - 20, BAR_Y - 20, mute[0] + 20, BAR_Y + 20)
            xdotool("mousemove", *mute, "click", 1)
            time.sleep(0.5)
            self.assertNotEqual(Shot().region(mute[0] - 20, BAR_Y - 20, mute[0] + 20, BAR_Y + 20), unmuted,
                                "the speaker shows muted")

    def test_full_screen_shows_the_bar_on_a_move_and_hides_it(self):
        self.open_film("where")
        self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 0, 0), 40), 20), "the film plays")
        xdotool("key", "Return")
        self.assertIsNotNone(wait_until(lambda: near(colour_at(640, HEIGHT - 10), (255, 0, 0), 40), 5),
                             "full screen: the picture to the bottom edge, no bar")
        xdotool("mousemove", 600, 400)
        xdotool("mousemove", 620, 420)
        self.assertIsNotNone(wait_until(lambda: near(colour_at(640, BAR_Y), BAR, 30) or
                                        colour_at(640, SEEK_Y)[0] > 70 and near(colour_at(200, BAR_Y), BAR, 30), 3),
                             "a move shows the bar")
        self.assertIsNotNone(wait_until(lambda: colour_at(WIDTH - 24, 24) != self.picture(), 3), "and the close control")
        self.assertIsNotNone(wait_until(lambda: near(colour_at(200, BAR_Y), (255, 0, 0), 40), 6),
                             "still, the bar goes again")
        # The close control closes the player, as its close box does.
        xdotool("mousemove", 630, 430)
        time.sleep(0.5)
        xdotool("mousemove", WIDTH - 24, 24, "click", 1)
        self.assertIsNotNone(wait_until(lambda: colour_at(*PROBE) == PORTAL_COLOUR, 10), "the portal again")

    def test_the_keyboards_volume_keys(self):
        self.open_film("where")
        self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 0, 0), 40), 20), "the film plays")
        left, right = track(BAR_Y, Shot(), WIDTH - 200)

        def level():
            return round(100 * fill(BAR_Y, left, right))
        start = level()
        for _ in range(4):
            xdotool("key", "XF86AudioRaiseVolume")
        self.assertIsNotNone(wait_until(lambda: abs(level() - min(100, start + 20)) <= 4, 3), "four steps up")
        xdotool("key", "XF86AudioLowerVolume")
        self.assertIsNotNone(wait_until(lambda: abs(level() - min(100, start + 15)) <= 4, 3), "one step down")

    def test_korean_subtitles_from_a_cp949_sami_file(self):
        self.open_film("subtitled")

        def subtitle_shown():
            shot = Shot()
            band = [shot.pixel(x, y) for x in range(440, 840, 4) for y in range(640, 710, 3)]
            return sum(1 for p in band if min(p) > 200) > 20
        self.assertIsNone(wait_until(subtitle_shown, 1.5), "nothing before its time")
        self.assertIsNotNone(wait_until(subtitle_shown, 6), "the Korean line over the lower part of the picture")
        xdotool("key", "s")
        self.assertIsNotNone(wait_until(lambda: not subtitle_shown(), 3), "S switches it off")

    def test_a_seat_without_sound_plays_with_a_notice_and_one_line(self):
        # The test machine has no sound device: as a seat whose device is gone.
        self.open_film("where")

        def notice_shown():
            shot = Shot()
            return sum(1 for x in range(400, 880, 3) for y in range(80, 140, 3) if min(shot.pixel(x, y)) > 200) > 20
        self.assertIsNotNone(wait_until(notice_shown, 5), "the viewer sees the notice")
        self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 0, 0), 40), 20), "the film plays")
        log = self.seat.log()
        self.assertEqual(log.count("[Player] NO SOUND"), 1, log)
        xdotool("key", "Escape")
        self.assertIsNotNone(wait_until(lambda: colour_at(*PROBE) == PORTAL_COLOUR, 10))
        self.open_film("where")
        self.assertIsNotNone(wait_until(lambda: near(self.picture(), (255, 0, 0), 40), 20), "the next film plays")
        self.assertEqual(self.seat.log().count("[Player] NO SOUND"), 1, "once, not at every film")


if __name__ == "__main__":
    unittest.main(verbosity=2)
