"""A virtual X screen of a test's own, optionally with a window manager, and
what tests read off it.

Screenshots come from ImageMagick's `import`: under a window manager `xwd
-root` draws the video area black, `import -window root` shows what a person
sees.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from demo_portal_client import wait_for  # noqa: E402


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
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in xprop("-root", "_NET_SUPPORTING_WM_CHECK"),
                     what="window manager")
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


def dark(rgb):
    return max(rgb) < 40
