#!/usr/bin/env python3
"""The sites a library lets its seats show, against the real nilo-vod and its
engine under X: every road a page has to another site (a link, a frame,
window.open, a script's location, a server's redirect) judged by
allowed_sites, one row each, on the screen, on the servers and in VOD.log.

Three sites on loopback, each a server on an address of its own: the portal
(127.0.0.1, always allowed), a site the library lists (127.0.0.2) and one it
does not (127.0.0.3).

Needs DISPLAY (an Xvfb) and xdotool. Arguments (environment):
  NILO_VOD      path of the built nilo-vod
"""
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.kiosk import PROGRAM, Kiosk  # noqa: E402
from harness.screen import pixel, xdotool  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

PORTAL_COLOUR = (240, 224, 160)   # #f0e0a0
LISTED_COLOUR = (42, 127, 60)     # #2a7f3c, the listed site's page
PROBE = (620, 700)                # bare page, away from every box
REFUSED = "[OnBeforeNavigate2] REFUSED "


class Site:
    """One server on its own loopback address; notes every path asked of it.
    /redirect answers with a redirect to redirect_to; any other path is a
    page of the site's colour, and the portal's is page."""

    def __init__(self, address, colour, page=None):
        self.asked, self.page, self.redirect_to = [], page, None
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.asked.append(self.path)
                if self.path == "/redirect" and site.redirect_to:
                    self.send_response(302)
                    self.send_header("Location", site.redirect_to)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = (site.page() if site.page else
                        "<html><body style='margin:0;background:#%02x%02x%02x'>%s</body></html>"
                        % (colour + (self.path,))).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer((address, 0), Handler)
        self.base = "http://%s:%d" % (address, self.server.server_address[1])
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# The portal's boxes: (name, element); ELSEWHERE and LISTED stand for the two
# other sites' addresses.
ROADS = [
    ("link", '<a href="ELSEWHERE/link">link</a>'),
    ("frame", '<button onclick="var f=document.createElement(\'iframe\');f.src=\'ELSEWHERE/frame\';'
              'document.body.appendChild(f)">frame</button>'),
    ("window.open", '<button onclick="window.open(\'ELSEWHERE/popup\')">window.open</button>'),
    ("location", '<button onclick="location.href=\'ELSEWHERE/scripted\'">location</button>'),
    ("redirect", '<a href="LISTED/redirect">redirect</a>'),
    ("listed", '<a href="LISTED/listed">listed</a>'),
]


def centre(name):
    index = [n for n, _ in ROADS].index(name)
    return 240 + (index % 2) * 600, 90 + (index // 2) * 90


def portal_page(elsewhere, listed):
    boxes = []
    for name, element in ROADS:
        x, y = centre(name)
        element = element.replace("ELSEWHERE", elsewhere).replace("LISTED", listed)
        boxes.append('<div style="position:absolute;left:%dpx;top:%dpx;width:400px;height:60px">%s</div>'
                     % (x - 200, y - 30, element))
    return """<html><head><style>
body { margin: 0; background: #f0e0a0; }
div > * { display: block; width: 100%%; height: 100%%; box-sizing: border-box; background: #eef; font: 20px sans-serif; }
</style></head><body>%s</body></html>""" % "".join(boxes)


@unittest.skipUnless(PROGRAM and os.environ.get("DISPLAY"), "needs NILO_VOD and an X display")
class Sites(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-sites-")
        self.listed = Site("127.0.0.2", LISTED_COLOUR)
        self.elsewhere = Site("127.0.0.3", (160, 32, 32))
        self.listed.redirect_to = self.elsewhere.base + "/redirected"
        self.portal = Site("127.0.0.1", PORTAL_COLOUR,
                           page=lambda: portal_page(self.elsewhere.base, self.listed.base))
        self.kiosk = Kiosk(self.tmp, self.portal.base + "/authsvl", identity=None, enable_log=1,
                           allowed_sites="127.0.0.2")

    def tearDown(self):
        self.kiosk.stop()
        for site in (self.portal, self.listed, self.elsewhere):
            site.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_every_road_to_an_unlisted_site_is_refused_and_a_listed_one_opens(self):
        wait_for(lambda: pixel(*PROBE) == PORTAL_COLOUR, timeout=30, what="portal shown")
        elsewhere = self.elsewhere.base
        # (road, the address refused, what the listed site is asked for)
        table = [
            ("link", elsewhere + "/link", []),
            ("frame", elsewhere + "/frame", []),
            ("window.open", elsewhere + "/popup", []),
            ("location", elsewhere + "/scripted", []),
            ("redirect", elsewhere + "/redirected", ["/redirect"]),
        ]
        for road, refused, listed_asked in table:
            with self.subTest(road):
                self.listed.asked.clear()
                xdotool("mousemove", *centre(road), "click", 1)
                wait_for(lambda: REFUSED + refused in self.kiosk.log(), what="%s refused in VOD.log" % road)
                time.sleep(1)
                xdotool("mousemove", *PROBE)
                self.assertEqual(pixel(*PROBE), PORTAL_COLOUR, "the portal stays on the screen")
                self.assertEqual(self.elsewhere.asked, [], "the unlisted site is never asked")
                self.assertEqual(self.listed.asked, listed_asked)
                self.assertTrue(self.kiosk.running())

        self.listed.asked.clear()
        xdotool("mousemove", *centre("listed"), "click", 1)
        wait_for(lambda: pixel(*PROBE) == LISTED_COLOUR, what="the listed site's page shown")
        self.assertEqual(self.listed.asked, ["/listed"])
        self.assertNotIn(REFUSED + self.listed.base, self.kiosk.log())
        self.assertEqual(self.elsewhere.asked, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
