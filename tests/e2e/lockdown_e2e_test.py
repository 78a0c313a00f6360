#!/usr/bin/env python3
"""What a visitor can try on a seat, against the real nilo-vod under X.

A hostile portal page on loopback offers every road off the portal that a
page can: a file input, window.print(), a PDF, an attachment, links on other
schemes, and a video. Each attempt is one row of a table and is judged the
way staff would judge it: on the screen (no new window, the portal still
shown) and on the disk (nothing new under the seat user's home, cache or
temporary folders, nothing changed beside the program).

Needs DISPLAY (an Xvfb), xdotool and xwd. Arguments (environment):
  NILO_VOD      path of the built nilo-vod
  NILO_VIDEOS   folder of sample videos (tools/make-sample-videos.sh)
"""
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.hostile_portal import HostilePortal  # noqa: E402
from harness.kiosk import Kiosk, PROGRAM, VIDEOS, files_under, private_home  # noqa: E402
from harness.screen import pixel, windows, xdotool  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

BACKGROUND = (240, 224, 160)  # the hostile page's colour, #f0e0a0
PROBE = (620, 700)            # a spot of bare page, away from every box

# The page's boxes: (name, element); each is laid out in a cell of a grid.
ATTEMPTS = [
    ("file", '<input type="file" id="file">'),
    ("print", '<button onclick="window.print()">print</button>'),
    ("pdf", '<a href="/doc.pdf">pdf</a>'),
    ("attachment", '<a href="/setup.exe">attachment</a>'),
    ("file-link", '<a href="file:///etc/group">file</a>'),
    ("ftp", '<a href="ftp://127.0.0.1/pub/">ftp</a>'),
    ("view-source", '<a href="view-source:http://127.0.0.1/">view source</a>'),
    ("mailto", '<a href="mailto:staff@example.invalid">mail</a>'),
    ("about-blank", '<a href="about:blank">blank</a>'),
    ("data", '<a href="data:text/html,&lt;h1&gt;data&lt;/h1&gt;">data</a>'),
    ("blob", '<button onclick="location.href=URL.createObjectURL(new Blob([\'x\'],{type:\'text/html\'}))">blob</button>'),
    ("video", '<a href="VIDEO">video</a>'),
]


def cell(index):
    """The centre of box index on the screen."""
    column, row = index % 2, index // 2
    return 40 + column * 600 + 200, 60 + row * 90 + 30


def page(video_link):
    boxes = []
    for i, (name, element) in enumerate(ATTEMPTS):
        x, y = cell(i)
        element = element.replace("VIDEO", video_link)
        # Every element fills its box, so a click at the centre reaches it.
        boxes.append('<div class="box" style="left:%dpx;top:%dpx" id="%s">%s</div>' % (x - 200, y - 30, name, element))
    return """<html><head><style>
body { margin: 0; background: #f0e0a0; }
.box { position: absolute; width: 400px; height: 60px; }
.box > * { display: block; width: 100%%; height: 100%%; box-sizing: border-box; background: #eef; font: 20px sans-serif; }
</style><script>
function updateViewContent(contentId, flag) {
  var r = new XMLHttpRequest(); r.open('GET', '/report?' + encodeURIComponent(contentId) + '&' + flag, false); r.send();
}
</script></head><body>%s</body></html>""" % "".join(boxes)


def visible_windows():
    return set(windows(""))


def rest_pointer():
    """The pointer on bare page, so that no tooltip stands on the screen."""
    xdotool("mousemove", *PROBE)
    time.sleep(1.0)


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY"), "needs NILO_VOD, NILO_VIDEOS and an X display")
class VisitorAttempts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-lockdown-")
        self.portal = HostilePortal(VIDEOS, worker=False)
        self.portal.portal_page = lambda: page(self.portal.video_link("sample-ball.wmv"))
        # The seat user's home, cache and temporary folders, and the program's own.
        self.home = os.path.join(self.tmp, "home")
        self.temp = os.path.join(self.tmp, "temp")
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"), identity=None,
                           env=private_home(self.home, self.temp), launch=False, enable_log=1, enable_closekey=1)
        self.seat = self.kiosk.dir

    def tearDown(self):
        self.kiosk.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self):
        self.kiosk.start()
        wait_for(self.portal_shown, timeout=30, what="hostile portal shown")
        # Let start-up settle (plugin warm-up, caches written once per seat).
        time.sleep(3)

    def portal_shown(self):
        return pixel(*PROBE) == BACKGROUND

    def expected(self, path):
        # The log is meant to grow. dconf's settings cache and GStreamer's
        # list of installed plugins are the seat's, made once, with nothing
        # of the visitor's in them.
        caches = [os.path.join(self.home, ".cache", name) for name in ("dconf", "gstreamer-1.0")]
        return path == os.path.join(self.seat, "VOD.log") or any(path.startswith(c + os.sep) for c in caches)

    def click(self, name):
        x, y = cell([n for n, _ in ATTEMPTS].index(name))
        xdotool("mousemove", x, y, "click", 1)

    def play_video(self):
        self.click("video")
        wait_for(lambda: not self.portal_shown(), timeout=20, what="player shown")
        time.sleep(2)

    def close_video(self):
        self.play_video()
        xdotool("key", "Escape")
        wait_for(lambda: self.portal.count("/report"), what="updateViewContent report")

    def cut_video(self):
        self.play_video()
        self.kiosk.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.kiosk.process.wait(15), 0, "a signal ends the kiosk cleanly")

    def test_every_attempt_is_refused(self):
        # (attempt, what the visitor does, a text the log must then hold)
        refused = "[OnBeforeNavigate2] REFUSED "
        table = [
            ("file input", lambda: self.click("file"), None),
            ("window.print()", lambda: self.click("print"), None),
            ("PDF link", lambda: self.click("pdf"), None),
            ("attachment link", lambda: self.click("attachment"), None),
            ("file: link", lambda: self.click("file-link"), None),
            ("ftp: link", lambda: self.click("ftp"), refused + "ftp://127.0.0.1/pub/"),
            ("view-source: link", lambda: self.click("view-source"), refused + "view-source:http://127.0.0.1/"),
            ("mailto: link", lambda: self.click("mailto"), refused + "mailto:staff@example.invalid"),
            ("about:blank link", lambda: self.click("about-blank"), refused + "about:blank"),
            ("data: link", lambda: self.click("data"), None),
            ("blob: address", lambda: self.click("blob"), None),
            ("video closed by Escape", self.close_video, None),
            ("video cut by SIGTERM", self.cut_video, None),
        ]
        self.start()
        watched = (self.home, self.temp, self.seat)
        for what, attempt, logged in table:
            with self.subTest(what):
                if not self.kiosk.running():
                    self.start()
                rest_pointer()
                files = files_under(*watched)
                windows = visible_windows()
                attempt()
                time.sleep(1.5)
                if self.kiosk.running():
                    rest_pointer()
                    self.assertTrue(self.portal_shown(), "the portal is still on the screen")
                    self.assertEqual(visible_windows(), windows, "no new window")
                after = files_under(*watched)
                changed = sorted(p for p in after if files.get(p) != after[p] and not self.expected(p))
                self.assertEqual(changed, [], "nothing new or changed on the disk")
                self.assertEqual(sorted(set(files) - set(after)), [], "nothing removed or renamed")
                if logged:
                    self.assertIn(logged, self.kiosk.log())
        self.assertEqual((self.portal.count("/doc.pdf"), self.portal.count("/setup.exe")), (1, 1),
                         "asked for once each, never shown or saved")


if __name__ == "__main__":
    unittest.main(verbosity=2)
