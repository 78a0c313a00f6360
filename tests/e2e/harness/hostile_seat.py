"""The fixture of a test with a seat on the hostile portal: a folder of its
own, the portal (without its service worker, so that each test starts from
the portal the kiosk opens), and the seat the test starts; all of it gone
after the test."""
import shutil
import tempfile
import unittest

from .hostile_portal import HostilePortal
from .kiosk import VIDEOS


class SeatOnHostilePortal(unittest.TestCase):
    films = None  # a folder of hostile films the portal links and serves

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-%s-" % type(self).__name__)
        self.portal = HostilePortal(VIDEOS, worker=False, films=self.films)
        self.seat = None

    def tearDown(self):
        if self.seat:
            self.seat.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
