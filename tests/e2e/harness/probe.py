"""Reading one pixel of the X screen fast enough to time a picture to within a
few milliseconds, and sending input without a process per event: X's own
protocol through python3-xlib (XGetImage of 1 x 1, and the XTEST extension)."""
import time

from Xlib import X, XK, display
from Xlib.ext import xtest


class Probe:
    """The screen of DISPLAY, read and driven through one connection."""

    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root

    def size(self):
        geometry = self.root.get_geometry()
        return geometry.width, geometry.height

    def pixel(self, x, y):
        """The (r, g, b) colour at (x, y); about a millisecond a call."""
        data = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]

    def move(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def click(self):
        """A click of the left button; returns the time it was sent."""
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()
        return time.monotonic()

    def key(self, name):
        """A key press and release; returns the time it was sent."""
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()
        return time.monotonic()

    def wait_colour(self, x, y, test, timeout=15.0, what="picture"):
        """The time the pixel first passes test, polled without pause."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if test(self.pixel(x, y)):
                return time.monotonic()
        raise AssertionError("timed out waiting for " + what)
