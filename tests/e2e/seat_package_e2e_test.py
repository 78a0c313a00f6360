#!/usr/bin/env python3
"""The installed Debian package, run as a seat runs it: the kiosk session's
own start script, as the package's system user, with the installed program
and its installed configuration pointed at the test portal. Xvfb stands in
for the X server on a virtual terminal.

Needs root (the session runs as the user nilo-vod, and the test sets the
installed configuration for a while) and the package installed. With
NILO_SEAT_PACKAGE=1 (tools/test.sh installs the package first) a missing
package fails the test; without it the test is skipped.
"""
import grp
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.demo_portal_process import DemoPortal  # noqa: E402
from harness.kiosk import END_LINE  # noqa: E402
from harness.screen import moving_picture, windows, xdotool  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

PROGRAM_DIR = "/usr/lib/nilo-vod"
SESSION = PROGRAM_DIR + "/nilo-vod-session"
CONFIG = "/etc/nilo-vod/config.ini"
LOG = "/var/log/nilo-vod/VOD.log"
USER = "nilo-vod"
HOME = "/var/lib/nilo-vod"
VIDEOS = os.environ.get("NILO_VIDEOS", "")
EXPECTED = os.environ.get("NILO_SEAT_PACKAGE") == "1"
INSTALLED = os.path.exists(SESSION)


def free_display():
    for number in range(40, 200):
        if not os.path.exists("/tmp/.X%d-lock" % number) and not os.path.exists("/tmp/.X11-unix/X%d" % number):
            return ":%d" % number
    raise AssertionError("no free X display number")


@unittest.skipUnless(EXPECTED or INSTALLED, "the nilo-vod package is not installed")
class InstalledPackage(unittest.TestCase):
    def test_layout_links_user_and_conffiles(self):
        self.assertTrue(INSTALLED, "the nilo-vod package is not installed")
        links = {"config.ini": "/etc/nilo-vod/config.ini", "config_url.ini": "/etc/nilo-vod/config_url.ini",
                 "VOD.log": LOG}
        for name, target in links.items():
            with self.subTest(name):
                self.assertEqual(os.readlink(os.path.join(PROGRAM_DIR, name)), target)
        self.assertEqual(os.path.realpath("/usr/bin/nilo-vod"), PROGRAM_DIR + "/nilo-vod")
        for name in ("close.bmp", "close_sel.bmp", "minimize.bmp", "minimize_sel.bmp", "MORAVEL_PLAYER.ico"):
            self.assertTrue(os.path.isfile(os.path.join(PROGRAM_DIR, "res", name)), name)
        conffiles = subprocess.run(["dpkg-query", "-W", "-f=${Conffiles}", "nilo-vod"], capture_output=True,
                                   text=True, check=True).stdout
        self.assertIn("/etc/nilo-vod/config.ini", conffiles)
        self.assertIn("/etc/nilo-vod/config_url.ini", conffiles)
        user = pwd.getpwnam(USER)
        self.assertEqual(user.pw_dir, HOME)
        self.assertLess(user.pw_uid, 1000, "not a system user")
        log_dir = os.stat(os.path.dirname(LOG))
        self.assertEqual((log_dir.st_uid, log_dir.st_gid), (user.pw_uid, grp.getgrnam(USER).gr_gid))
        self.assertTrue(os.path.isfile("/lib/systemd/system/nilo-vod.service"))
        verify = subprocess.run(["systemd-analyze", "verify", "/lib/systemd/system/nilo-vod.service"],
                                capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)


@unittest.skipUnless((EXPECTED or INSTALLED) and VIDEOS, "needs the nilo-vod package and NILO_VIDEOS")
class KioskSession(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("runs the session as the user nilo-vod: needs root")
        self.assertTrue(INSTALLED, "the nilo-vod package is not installed")
        self.portal = DemoPortal()
        self.portal.start(VIDEOS)
        with open(CONFIG, "rb") as f:
            self.saved_config = f.read()
        self.saved_log = None
        if os.path.exists(LOG):
            with open(LOG, "rb") as f:
                self.saved_log = f.read()
            os.remove(LOG)
        with open(CONFIG, "w") as f:
            f.write("[CONFIG]\nshow_minimize=0\nshow_close=0\nenable_log=1\nenable_closekey=1\ncertify_type=2\n"
                    "server_url=%s\n" % self.portal.url("/authsvl"))
        self.display = free_display()
        # A socket of the test's own stands in for the service manager.
        self.notify_dir = tempfile.mkdtemp(prefix="nilo-notify-")
        os.chmod(self.notify_dir, 0o755)
        self.notify = os.path.join(self.notify_dir, "notify")
        self.manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.manager.bind(self.notify)
        os.chmod(self.notify, 0o666)
        self.manager.settimeout(0.2)
        self.session = subprocess.Popen(
            # The environment of the service: nothing of the test's own.
            ["runuser", "-u", USER, "--", "env", "-i", "HOME=" + HOME, "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
             "XDG_SESSION_TYPE=x11", "LANG=C.UTF-8", "NOTIFY_SOCKET=" + self.notify, SESSION, self.display,
             "/usr/bin/Xvfb",
             "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            cwd=HOME, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.saved_env = {name: os.environ.get(name) for name in ("DISPLAY", "XAUTHORITY")}
        os.environ["DISPLAY"] = self.display
        os.environ["XAUTHORITY"] = HOME + "/.Xauthority"

    def tearDown(self):
        if self.session.poll() is None:
            self.session.terminate()
            try:
                self.session.wait(15)
            except subprocess.TimeoutExpired:
                self.session.kill()
        self.portal.stop()
        self.manager.close()
        shutil.rmtree(self.notify_dir, ignore_errors=True)
        for name, value in self.saved_env.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        with open(CONFIG, "wb") as f:
            f.write(self.saved_config)
        if os.path.exists(LOG):
            os.remove(LOG)
        if self.saved_log is not None:
            with open(LOG, "wb") as f:
                f.write(self.saved_log)
            shutil.chown(LOG, USER, USER)

    def ready(self):
        """The first READY=1 the stand-in manager got, or None."""
        try:
            while True:
                if self.manager.recv(256).decode() == "READY=1":
                    return "READY=1"
        except socket.timeout:
            return None

    def test_session_runs_the_installed_kiosk_until_f9(self):
        query = wait_for(lambda: self.portal.of("authsvl"), timeout=40, what="portal opened")[0]["query"]
        self.assertEqual(query["atype"], "2")
        wait_for(lambda: self.portal.of("loaded"), what="portal page loaded")

        # Only the session's user holds the key to its X server.
        stranger = subprocess.run(["xset", "q"], env=dict(os.environ, XAUTHORITY="/nonexistent"),
                                  capture_output=True, text=True)
        self.assertNotEqual(stranger.returncode, 0)
        # The screen never blanks.
        settings = subprocess.run(["xset", "q"], capture_output=True, text=True, check=True).stdout
        self.assertRegex(settings, r"timeout:\s+0\b")
        self.assertNotIn("DPMS is Enabled", settings)

        kiosk = wait_for(lambda: windows("Nilo-VOD"), what="kiosk window")
        # Only the kiosk tells the service manager it is ready; the X server
        # (Xorg would say so as soon as it is up) is not given the socket.
        self.assertEqual(wait_for(self.ready, what="READY=1 from the kiosk"), "READY=1")
        server = subprocess.run(["pgrep", "-f", "Xvfb " + self.display], capture_output=True, text=True).stdout.split()
        self.assertTrue(server, "no X server")
        with open("/proc/%s/environ" % server[0], "rb") as f:
            names = [entry.split(b"=", 1)[0] for entry in f.read().split(b"\0")]
        self.assertNotIn(b"NOTIFY_SOCKET", names)
        geometry = xdotool("getwindowgeometry", kiosk[-1])
        self.assertIn("Position: 0,0", geometry)
        self.assertIn("Geometry: 1280x800", geometry)

        # A video plays and is reported when the viewer closes it.
        xdotool("mousemove", 640, 790)
        time.sleep(0.5)
        xdotool("mousemove", 340, 210, "click", 1)
        wait_for(lambda: self.portal.of("video"), what="video requested")
        time.sleep(2.0)
        self.assertTrue(moving_picture(), "no moving picture")
        xdotool("key", "Escape")
        report = wait_for(lambda: self.portal.of("report"), what="updateViewContent report")
        self.assertEqual((report[0]["contentId"], report[0]["flag"]), ("sample-ball", "N"))

        # F9 ends the program, and with it the X server and the session.
        time.sleep(0.5)
        xdotool("key", "F9")
        self.assertEqual(self.session.wait(30), 0)
        with open(LOG, encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertIn("START", log)
        self.assertIn("/authsvl?macaddr=", log)
        self.assertIn("sample-ball.wmv#sample-ball", log)
        self.assertIn(END_LINE, log)
        self.assertEqual(pwd.getpwuid(os.stat(LOG).st_uid).pw_name, USER)


if __name__ == "__main__":
    unittest.main(verbosity=2)
