#!/usr/bin/env python3
"""The real nilo-vod's metrics, read the way a library reads them: through
Debian's real node exporter and its textfile collector, linted by promtool,
and, copied as three seats, through the library's own rules and a real
Prometheus server (tests/fleet/fleet_test.py).

One table: the portal up; a film played and closed; the page process
killed while the portal server is down (a restart counted, the portal down
and its failure counted); the server back (the portal up again, the outage's
seconds counted). Each row is judged on what the node exporter serves.

Needs DISPLAY (an Xvfb), xdotool, prometheus-node-exporter and promtool
(tools/install-deps.sh fleet). Environment: NILO_VOD, NILO_VIDEOS.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from harness.demo_portal_process import DemoPortal, free_port  # noqa: E402
from harness.kiosk import PROGRAM, VIDEOS, Seat  # noqa: E402
from harness.screen import xdotool  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

EXPORTER = shutil.which("prometheus-node-exporter")
PROMTOOL = shutil.which("promtool")
FIRST_VIDEO = (340, 210)  # the demo portal's first video link


@unittest.skipUnless(PROGRAM and VIDEOS and os.environ.get("DISPLAY") and EXPORTER and PROMTOOL,
                     "needs NILO_VOD, NILO_VIDEOS, a display, prometheus-node-exporter and promtool")
class SeatMetrics(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-metrics-")
        self.textfiles = os.path.join(self.tmp, "textfile")
        os.makedirs(self.textfiles)
        self.metrics = os.path.join(self.textfiles, "nilo-vod.prom")
        self.portal = DemoPortal()
        self.portal.start(VIDEOS)
        self.exporter_port = free_port()
        self.exporter = subprocess.Popen(
            [EXPORTER, "--web.listen-address=127.0.0.1:%d" % self.exporter_port, "--collector.disable-defaults",
             "--collector.textfile", "--collector.textfile.directory=" + self.textfiles],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.scrape() is not None, what="node exporter")
        self.seat = None

    def tearDown(self):
        if self.seat:
            self.seat.stop()
        self.exporter.terminate()
        self.exporter.wait(10)
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def scrape(self):
        """The nilo_vod samples the node exporter serves: name to value."""
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % self.exporter_port, timeout=5) as r:
                text = r.read().decode()
        except OSError:
            return None
        samples = {}
        for line in text.splitlines():
            if line.startswith("nilo_vod_") or line.startswith("node_textfile_scrape_error"):
                name, value = line.rsplit(" ", 1)
                samples[name.split("{")[0]] = float(value)
        return samples

    def served(self, expected, timeout=30):
        """Waits until the node exporter serves the expected values."""
        def matches():
            samples = self.scrape() or {}
            return all(samples.get(name) == value for name, value in expected.items())
        wait_for(matches, timeout=timeout, what=str(expected))
        return self.scrape()

    def test_what_the_node_exporter_serves(self):
        self.seat = Seat(self.tmp, self.portal.url("/authsvl"), metrics_file=self.metrics)
        rows = [
            ("the portal is up", lambda: None,
             {"nilo_vod_portal_up": 1, "nilo_vod_portal_failures_total": 0, "nilo_vod_player_shown": 0,
              "node_textfile_scrape_error": 0}),
            ("a film plays", self.play_film, {"nilo_vod_videos_played_total": 1, "nilo_vod_player_shown": 1}),
            ("the viewer closes it", lambda: xdotool("key", "Escape"), {"nilo_vod_player_shown": 0}),
            ("the server goes and the page process is killed", self.kill_page_while_server_down,
             {"nilo_vod_page_process_restarts_total": 1, "nilo_vod_portal_up": 0,
              "nilo_vod_portal_failures_total": 1}),
            ("the server is back", self.server_back, {"nilo_vod_portal_up": 1, "nilo_vod_portal_failures_total": 1}),
        ]
        for what, act, expected in rows:
            with self.subTest(what):
                act()
                samples = self.served(expected)
        self.assertGreaterEqual(samples["nilo_vod_portal_outage_seconds_total"], 4)
        self.assertEqual(samples["nilo_vod_info"], 1)

        with self.subTest("promtool finds nothing to say of the file"):
            with open(self.metrics, "rb") as f:
                lint = subprocess.run([PROMTOOL, "check", "metrics"], stdin=f, capture_output=True, text=True)
            self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
            self.assertEqual(sorted(os.listdir(self.textfiles)), ["nilo-vod.prom"], "no file left half written")

        with self.subTest("three seats' files through the library's rules and a real Prometheus"):
            seats = os.path.join(self.tmp, "seats")
            os.makedirs(seats)
            for n in range(3):
                shutil.copy(self.metrics, os.path.join(seats, "seat%d.prom" % n))
            fleet = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tests", "fleet", "fleet_test.py"), seats],
                                   capture_output=True, text=True, timeout=300)
            self.assertEqual(fleet.returncode, 0, fleet.stdout[-3000:] + fleet.stderr[-3000:])

    def play_film(self):
        wait_for(lambda: self.portal.of("loaded"), what="portal page loaded")
        xdotool("mousemove", *FIRST_VIDEO, "click", 1)
        wait_for(lambda: self.portal.of("video"), what="video requested")

    def kill_page_while_server_down(self):
        self.port = self.portal.port
        self.portal.stop()
        os.kill(self.seat.page_process(), signal.SIGKILL)

    def server_back(self):
        time.sleep(4)  # an outage of some seconds
        self.portal.start(VIDEOS, port=self.port)


if __name__ == "__main__":
    unittest.main(verbosity=2)
