"""The X screen the kiosk is on: a virtual screen of a test's own (optionally
with a window manager), input sent with xdotool, and what tests read off it.

Two kinds of screenshot: `Shot` comes from ImageMagick's `import` and shows
what a person sees (under a window manager `xwd -root` draws the video area
black); `screenshot` is xwd's dump, quick, for a bare screen.
"""
import hashlib
import os
import re
import struct
import subprocess
import tempfile
import time

from .waiting import wait_for


class Screen:
    """An Xvfb of its own (display number chosen by Xvfb), and with wm set, a
    window manager on it. DISPLAY is set for this process and its children
    while the screen is up."""

    def __init__(self, width=1280, height=800, wm=None):
        self.width, self.height, self.wm = width, height, wm
        self.xvfb = self.wm_process = None
        self.display = None
        self._saved_display = None

    def start(self):
        with tempfile.TemporaryFile() as number:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(number.fileno()), "-screen", "0", "%dx%dx24" % (self.width, self.height),
                 "-nolisten", "tcp"], pass_fds=(number.fileno(),), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)

            def told():
                number.seek(0)
                return number.read().decode().strip()
            self.display = ":" + wait_for(told, what="Xvfb")
        self._saved_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        if self.wm:
            self.wm_process = subprocess.Popen(self.wm, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(window_manager_running, what="window manager")
        return self

    def stop(self):
        for process in (self.wm_process, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        if self._saved_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self._saved_display


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10, capture_output=True,
                          text=True).stdout


def windows(name):
    """The visible windows whose name holds name; none is an empty list."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], timeout=10, capture_output=True,
                           text=True)
    return found.stdout.split()


def xprop(*args):
    return subprocess.run(["xprop", *map(str, args)], timeout=10, capture_output=True, text=True).stdout


def window_manager_running():
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in xprop("-root", "_NET_SUPPORTING_WM_CHECK")


class Shot:
    """The root window as a person sees it, in RGB."""

    def __init__(self):
        out = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                             capture_output=True, timeout=20).stdout
        # A binary PPM: "P6", width, height, maximum, one blank, then the pixels.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", out)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = out[header.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, right, bottom):
        """A digest of the rectangle's pixels, to tell a moving picture."""
        h = hashlib.sha1()
        for y in range(top, bottom):
            h.update(self.pixels[(y * self.width + left) * 3:(y * self.width + right) * 3])
        return h.hexdigest()


def moving_picture():
    """Whether the picture below the caption changes within 0.7 s."""
    first = Shot()
    time.sleep(0.7)
    return first.region(0, 40, 1280, 760) != Shot().region(0, 40, 1280, 760)


def screenshot():
    """The whole root window as an xwd dump."""
    return subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True, timeout=10).stdout


def digest(shot):
    return hashlib.sha1(shot).hexdigest()


def pixel(x, y, shot=None):
    """The (r, g, b) colour at (x, y) of an xwd dump of 24 or 32 bits (a fresh
    one when none is given)."""
    data = shot if shot is not None else screenshot()
    header = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line, ncolors = header[0], header[11], header[12], header[19]
    offset = header_size + ncolors * 12 + y * bytes_per_line + x * (bits_per_pixel // 8)
    b, g, r = data[offset], data[offset + 1], data[offset + 2]
    return r, g, b


def near(rgb, expected, slack=10):
    return all(abs(a - b) <= slack for a, b in zip(rgb, expected))


def dark(rgb):
    return max(rgb) < 40
