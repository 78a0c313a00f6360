#!/usr/bin/env python3
"""The library's monitoring files (packaging/fleet/) against Debian's real
engines: promtool checks the configuration, the rules and their unit tests
and lints the seats' metrics files; a node exporter serves a seat's file
through its textfile collector; and a Prometheus server scraping three seats'
node exporters on loopback fires "portal server down" when the portal is down
on all three, and only the seat's own alert while one is down.

    tests/fleet/fleet_test.py [SEATS_DIR] [unittest's arguments]

SEATS_DIR: a folder whose *.prom files (three or more) are seats' metrics
files as kiosks wrote them. Without it the seats' files are made from
packaging/fleet/sample.prom. Needs promtool, prometheus and
prometheus-node-exporter (tools/install-deps.sh fleet).
"""
import atexit
import glob
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
FLEET = os.path.join(ROOT, "packaging", "fleet")
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness.demo_portal_process import free_port  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

SAMPLE = os.path.join(FLEET, "sample.prom")
RULES = os.path.join(FLEET, "nilo-vod.rules.yml")
JOB = "nilo-vod-seats"
SEATS_DIR = None  # set from the command line

# What a kiosk's file holds: every family, with its type.
FAMILIES = {
    "nilo_vod_info": "gauge",
    "nilo_vod_start_time_seconds": "gauge",
    "nilo_vod_last_update_time_seconds": "gauge",
    "nilo_vod_portal_up": "gauge",
    "nilo_vod_portal_failures_total": "counter",
    "nilo_vod_portal_outage_seconds_total": "counter",
    "nilo_vod_videos_played_total": "counter",
    "nilo_vod_video_failures_total": "counter",
    "nilo_vod_player_shown": "gauge",
    "nilo_vod_page_process_restarts_total": "counter",
    "nilo_vod_visitor_resets_total": "counter",
    "nilo_vod_refused_navigations_total": "counter",
    "nilo_vod_restart_pending": "gauge",
}
INFO_LABELS = ["version", "server", "macaddr", "ipaddr"]

SAMPLE_LINE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


# Every engine the tests start, so that none outlives them, whatever ends them.
_engines = []


def _stop_all():
    for process in _engines:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


atexit.register(_stop_all)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def start_engine(argv, log_path, ready_url):
    """Starts a server, its output into log_path, and waits until ready_url answers."""
    with open(log_path, "wb") as log:
        process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    _engines.append(process)

    def ready():
        if process.poll() is not None:
            with open(log_path, errors="replace") as log:
                raise AssertionError("%s ended with %s:\n%s" % (argv[0], process.returncode, log.read()))
        try:
            with urllib.request.urlopen(ready_url, timeout=2) as response:
                return response.status == 200
        except OSError:
            return False

    wait_for(ready, timeout=30, what=ready_url)
    return process


def stop_engine(process):
    process.terminate()
    process.wait(timeout=10)


def http_get(url):
    with urllib.request.urlopen(url, timeout=5) as response:
        return response.read().decode()


def parse_exposition(text):
    """The samples of a text-format exposition: (name, {label: value}, value) each."""
    samples = []
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE_LINE.match(line)
        if not match:
            raise AssertionError("not a sample line (or one with a timestamp): %r" % line)
        name, labels, value = match.groups()
        samples.append((name, dict(LABEL.findall(labels or "")), float(value)))
    return samples


def declared_types(text):
    return dict(re.findall(r"^# TYPE (\S+) (\S+)$", text, re.M))


def layout(text):
    """The file with every value and label value blanked: what must match sample.prom."""
    lines = []
    for line in text.splitlines():
        if not line.startswith("#"):
            line = re.sub(r'="(?:[^"\\]|\\.)*"', '=""', line)
            line = re.sub(r" \S+$", " _", line)
        lines.append(line)
    return lines


def with_value(text, name, value):
    """text with the value of the unlabelled sample name replaced."""
    new, count = re.subn(r"^%s \S+$" % re.escape(name), "%s %s" % (name, value), text, flags=re.M)
    if count != 1:
        raise AssertionError("%s: %d unlabelled samples" % (name, count))
    return new


def write_atomically(path, text):
    """As the kiosk writes its file: a whole new file renamed over the old one."""
    temporary = path + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.rename(temporary, path)


def read_sample():
    with open(SAMPLE) as f:
        return f.read()


def seat_files():
    """(name, text) of each seat: the files of SEATS_DIR, else three made from sample.prom."""
    if SEATS_DIR:
        paths = sorted(glob.glob(os.path.join(SEATS_DIR, "*.prom")))
        if len(paths) < 3:
            raise SystemExit("%s: three or more *.prom files needed, found %d" % (SEATS_DIR, len(paths)))
        files = []
        for path in paths:
            with open(path) as f:
                files.append((os.path.basename(path), f.read()))
        return files
    sample = read_sample()
    now = int(time.time())
    files = []
    for seat in range(1, 4):
        text = sample.replace('macaddr="001A2B3C4D5E"', 'macaddr="001A2B3C4D%02X"' % seat)
        text = text.replace('ipaddr="10.0.0.7"', 'ipaddr="10.0.0.%d"' % (10 + seat))
        text = with_value(text, "nilo_vod_start_time_seconds", now - 3600)
        text = with_value(text, "nilo_vod_last_update_time_seconds", now)
        files.append(("seat-%02d.prom" % seat, text))
    return files


class Promtool(unittest.TestCase):
    """The shipped files as promtool sees them."""

    def promtool(self, *args, stdin=None):
        result = subprocess.run(["promtool", *args], cwd=FLEET, input=stdin, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, "promtool %s:\n%s%s" % (" ".join(args), result.stdout, result.stderr))
        return result.stdout

    def test_configuration_and_rules_are_valid(self):
        self.assertIn("SUCCESS: 1 rule files found", self.promtool("check", "config", "prometheus.yml"))
        self.assertIn("SUCCESS: 5 rules found", self.promtool("check", "rules", "nilo-vod.rules.yml"))

    def test_rules_unit_tests_pass(self):
        self.assertIn("SUCCESS", self.promtool("test", "rules", "nilo-vod.rules.test.yml"))

    def test_seats_files_pass_the_metrics_linter(self):
        for name, text in [("sample.prom", read_sample())] + seat_files():
            with self.subTest(file=name):
                self.promtool("check", "metrics", stdin=text)


class SeatFile(unittest.TestCase):
    """Every seat's file is the sample's layout, and nothing about a visitor."""

    def test_sample_declares_every_family_with_its_type(self):
        text = read_sample()
        self.assertEqual(declared_types(text), FAMILIES)
        for family in FAMILIES:
            self.assertRegex(text, r"(?m)^# HELP %s \S" % family)

    def test_seats_files_have_the_samples_layout(self):
        expected = layout(read_sample())
        for name, text in seat_files():
            with self.subTest(file=name):
                self.assertEqual(layout(text), expected)
                self.assertTrue(text.endswith("\n"), "the last line is unfinished")

    def test_seats_files_say_nothing_about_the_visitor(self):
        for name, text in seat_files():
            with self.subTest(file=name):
                samples = parse_exposition(text)
                info = [labels for family, labels, _ in samples if family == "nilo_vod_info"]
                self.assertEqual(len(info), 1)
                self.assertEqual(sorted(info[0]), sorted(INFO_LABELS))
                # The portal's address without the query string that carries the identity.
                self.assertNotIn("?", info[0]["server"])
                self.assertFalse(re.search(r"(?i)\b(id|gender|age|ltime|pcname|pcno)=", text))
                self.assertEqual([labels for family, labels, _ in samples if family != "nilo_vod_info"],
                                 [{}] * (len(FAMILIES) - 1))

    def test_seats_files_are_readable_by_the_exporter(self):
        # The node exporter runs as its own user (prometheus): a file made
        # private (mkstemp's 0600) is skipped with a scrape error.
        if not SEATS_DIR:
            self.skipTest("no kiosks' files given")
        for path in sorted(glob.glob(os.path.join(SEATS_DIR, "*.prom"))):
            with self.subTest(file=os.path.basename(path)):
                self.assertTrue(os.stat(path).st_mode & 0o004, "%s is not readable by others" % path)

    def test_seats_values_are_in_range(self):
        for name, text in seat_files():
            with self.subTest(file=name):
                values = {family: value for family, _, value in parse_exposition(text)}
                self.assertEqual(values["nilo_vod_info"], 1)
                self.assertIn(values["nilo_vod_portal_up"], (0, 1))
                self.assertIn(values["nilo_vod_player_shown"], (0, 1))
                for family, kind in FAMILIES.items():
                    if kind == "counter":
                        self.assertGreaterEqual(values[family], 0, family)
                self.assertGreaterEqual(values["nilo_vod_last_update_time_seconds"],
                                        values["nilo_vod_start_time_seconds"])


class NodeExporter(unittest.TestCase):
    """Debian's node exporter serves a seat's file through its textfile collector."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.textfiles = os.path.join(self.tmp.name, "textfile")
        os.mkdir(self.textfiles)
        self.name, self.text = seat_files()[0]
        self.path = os.path.join(self.textfiles, "nilo-vod.prom")
        write_atomically(self.path, self.text)
        port = free_port()
        self.url = "http://127.0.0.1:%d/metrics" % port
        exporter = start_engine(
            ["/usr/bin/prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + self.textfiles],
            os.path.join(self.tmp.name, "exporter.log"), self.url)
        self.addCleanup(stop_engine, exporter)

    def test_scrape_serves_the_files_series(self):
        scraped = http_get(self.url)
        served = parse_exposition(scraped)
        for sample in parse_exposition(self.text):
            self.assertIn(sample, served)
        types = declared_types(scraped)
        for family, kind in FAMILIES.items():
            self.assertEqual(types.get(family), kind, family)
        self.assertIn(("node_textfile_scrape_error", {}, 0.0), served)

    def test_a_rewritten_file_is_served_at_the_next_scrape(self):
        for up in (0, 1, 0):
            write_atomically(self.path, with_value(self.text, "nilo_vod_portal_up", up))
            self.assertIn(("nilo_vod_portal_up", {}, float(up)), parse_exposition(http_get(self.url)))


def fast_rules(path):
    """The shipped rules with every `for:` in seconds instead of minutes, for a short run."""
    with open(RULES) as f:
        rules = yaml.safe_load(f)
    scaled = 0
    for group in rules["groups"]:
        for rule in group["rules"]:
            if "for" in rule:
                minutes = re.fullmatch(r"(\d+)m", rule["for"])
                assert minutes, "a rule's for: is not in minutes: %r" % rule["for"]
                rule["for"] = minutes.group(1) + "s"
                scaled += 1
    assert scaled, "no rule has a for:"
    with open(path, "w") as f:
        yaml.safe_dump(rules, f)


class PrometheusServer(unittest.TestCase):
    """Three seats' node exporters scraped every second by a real Prometheus with the rules."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.addClassCleanup(cls.tmp.cleanup)
        root = cls.tmp.name
        cls.seats = []  # (instance, path of its file, its text)
        for number, (name, text) in enumerate(seat_files()):
            folder = os.path.join(root, "seat-%d" % number)
            os.mkdir(folder)
            path = os.path.join(folder, "nilo-vod.prom")
            write_atomically(path, text)
            port = free_port()
            exporter = start_engine(
                ["/usr/bin/prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
                 "--collector.disable-defaults", "--collector.textfile",
                 "--collector.textfile.directory=" + folder],
                os.path.join(root, "exporter-%d.log" % number), "http://127.0.0.1:%d/metrics" % port)
            cls.addClassCleanup(stop_engine, exporter)
            cls.seats.append(("127.0.0.1:%d" % port, path, text))

        rules = os.path.join(root, "fast.rules.yml")
        fast_rules(rules)
        config = {
            "global": {"scrape_interval": "1s", "scrape_timeout": "1s", "evaluation_interval": "1s"},
            "rule_files": [rules],
            "scrape_configs": [{"job_name": JOB, "static_configs": [
                {"targets": [instance for instance, _, _ in cls.seats]}]}],
        }
        config_path = os.path.join(root, "prometheus.yml")
        with open(config_path, "w") as f:
            yaml.safe_dump(config, f)
        port = free_port()
        cls.api = "http://127.0.0.1:%d/api/v1/" % port
        server = start_engine(
            ["/usr/bin/prometheus", "--config.file=" + config_path,
             "--storage.tsdb.path=" + os.path.join(root, "data"),
             "--web.listen-address=127.0.0.1:%d" % port],
            os.path.join(root, "prometheus.log"), "http://127.0.0.1:%d/-/ready" % port)
        cls.addClassCleanup(stop_engine, server)

    def set_portal(self, ups):
        """Each seat's kiosk rewrites its file with its portal up (1) or down (0)."""
        now = int(time.time())
        for (_, path, text), up in zip(self.seats, ups):
            text = with_value(text, "nilo_vod_last_update_time_seconds", now)
            write_atomically(path, with_value(text, "nilo_vod_portal_up", up))

    def query(self, expression):
        url = self.api + "query?query=" + urllib.request.quote(expression)
        return json.loads(http_get(url))["data"]["result"]

    def alerts(self, name):
        """The active (pending or firing) alerts of that name: [(state, labels)]."""
        alerts = json.loads(http_get(self.api + "alerts"))["data"]["alerts"]
        return [(a["state"], a["labels"]) for a in alerts if a["labels"]["alertname"] == name]

    def firing(self, name):
        return [labels for state, labels in self.alerts(name) if state == "firing"]

    def test_portal_down_on_one_seat_then_on_all(self):
        seats = len(self.seats)
        up_all = [1] * seats
        self.set_portal(up_all)
        wait_for(lambda: self.query("count(nilo_vod_portal_up == 1) == %d" % seats),
                 timeout=30, what="every seat scraped with its portal up")

        # One seat down: its own alert, and the server's is not even pending.
        first = self.seats[0][0]
        self.set_portal([0] + [1] * (seats - 1))
        down = wait_for(lambda: self.firing("NiloVodPortalDown"), timeout=30, what="the seat's portal alert")
        self.assertEqual([(a["instance"], a["job"], a["severity"]) for a in down], [(first, JOB, "warning")])
        self.assertEqual(self.alerts("NiloVodPortalServerDown"), [])

        # Every seat down: the server's alert, and the seats' own give way to it.
        self.set_portal([0] * seats)
        server = wait_for(lambda: self.firing("NiloVodPortalServerDown"), timeout=30, what="the server's alert")
        self.assertEqual(server, [{"alertname": "NiloVodPortalServerDown", "severity": "critical"}])
        self.assertEqual(self.alerts("NiloVodPortalDown"), [])

        # The portal back everywhere: no portal alert at all.
        self.set_portal(up_all)
        wait_for(lambda: not self.alerts("NiloVodPortalServerDown") and not self.alerts("NiloVodPortalDown"),
                 timeout=30, what="the portal alerts to end")


if __name__ == "__main__":
    # A folder first; anything else is for unittest (a test's name, -k ...).
    if len(sys.argv) > 1 and os.path.isdir(sys.argv[1]):
        SEATS_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)
