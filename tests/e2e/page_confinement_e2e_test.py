#!/usr/bin/env python3
"""What a visitor's page runs with on a Linux seat, against the real nilo-vod
under X: the page process confined by the engine's sandbox, looked at from
outside through /proc while the portal shows and a film plays; and portals
whose certificate is bad refused, logged and never shown, while one signed by
the library's own authority opens.

Needs root (to read another process's view in /proc and to give the kiosk a
private certificate store), DISPLAY (an Xvfb), xdotool, xwd and openssl.
Arguments (environment):
  NILO_VOD      path of the built nilo-vod
  NILO_VIDEOS   folder of sample videos (tools/make-sample-videos.sh)
"""
import http.server
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.demo_portal_process import DemoPortal  # noqa: E402
from harness.kiosk import DEMO_SETTINGS, PROGRAM, VIDEOS, Kiosk  # noqa: E402
from harness.screen import digest, pixel, screen_size, screenshot, xdotool  # noqa: E402
from harness.waiting import wait_for  # noqa: E402

OFFLINE = (31, 58, 95)         # the kiosk's offline page
PORTAL_LINK = (238, 238, 255)  # the demo portal's first video link
SECURE_PORTAL = (42, 127, 60)  # the page of the HTTPS portal below
# The seat's log and home, as the package makes them.
SEAT_FOLDERS = ["/var/log/nilo-vod", "/var/lib/nilo-vod"]
SYSTEM_STORE = "/etc/ssl/certs/ca-certificates.crt"


def status_fields(pid):
    with open("/proc/%d/status" % pid) as f:
        return dict(line.split(":\t", 1) for line in f.read().splitlines() if ":\t" in line)


def exists_in_root(pid, path):
    """Whether path is there as the process pid sees it. Resolved component
    by component under /proc/pid/root, with its symbolic links read as the
    process would: an absolute link followed through /proc would land in
    the caller's own root."""
    root = "/proc/%d/root" % pid
    parts, seen, links = [p for p in path.split("/") if p], [], 0
    while parts:
        part = parts.pop(0)
        if part == "..":
            seen = seen[:-1]
            continue
        here = root + "/" + "/".join(seen + [part])
        if not os.path.lexists(here):
            return False
        if os.path.islink(here):
            links += 1
            if links > 40:
                return False
            target = os.readlink(here)
            parts = [p for p in target.split("/") if p] + parts
            if target.startswith("/"):
                seen = []
            continue
        seen.append(part)
    return True


@unittest.skipUnless(PROGRAM and os.environ.get("DISPLAY") and os.geteuid() == 0,
                     "needs NILO_VOD, an X display and root")
class PageSandbox(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-confined-")
        self.portal = DemoPortal()
        self.portal.start(VIDEOS, log=os.path.join(self.tmp, "portal.jsonl"))
        self.width, self.height = screen_size()

    def tearDown(self):
        if hasattr(self, "kiosk"):
            self.kiosk.stop()
        self.portal.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_the_page_process_is_confined_and_the_seat_still_works(self):
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"), **DEMO_SETTINGS)
        wait_for(lambda: self.portal.of("loaded"), what="portal page loaded")
        wait_for(lambda: pixel(340, 210) == PORTAL_LINK, what="portal on the screen")
        page = wait_for(self.kiosk.page_process, what="page process")
        kiosk = self.kiosk.process.pid

        status = status_fields(page)
        self.assertEqual(status["NoNewPrivs"].strip(), "1")
        self.assertEqual(status["Seccomp"].strip(), "2")  # a filter
        for ns in ("mnt", "pid", "net"):
            self.assertNotEqual(os.readlink("/proc/%d/ns/%s" % (page, ns)), os.readlink("/proc/%d/ns/%s" % (kiosk, ns)),
                                ns)

        # The kiosk's folder, with its config.ini and VOD.log, and the seat's
        # log and home folders are not in the page's world.
        self.assertTrue(os.path.exists(os.path.join(self.kiosk.dir, "VOD.log")))
        hidden = [self.kiosk.dir, os.path.join(self.kiosk.dir, "config.ini"), os.path.join(self.kiosk.dir, "VOD.log"),
                  os.path.realpath(os.path.dirname(PROGRAM)), self.tmp] + SEAT_FOLDERS
        for path in hidden:
            self.assertFalse(exists_in_root(page, path), path)
        # What is looked at is the page's world, not an empty one.
        self.assertTrue(exists_in_root(page, "/usr/share/fonts"))

        # A film still plays: the picture moves.
        xdotool("mousemove", 340, 210, "click", 1)
        wait_for(lambda: self.portal.of("video"), what="video requested")
        time.sleep(1.5)
        first = screenshot()
        time.sleep(0.7)
        self.assertNotEqual(digest(first), digest(screenshot()))
        self.assertTrue(self.kiosk.running())


    # The engine's sandbox shows the page the whole of /etc, so a seat's
    # service shows /etc/nilo-vod to the kiosk in its runtime folder instead
    # and names it in NILO_VOD_SETTINGS; the kiosk reads its settings there,
    # and that folder is not in the page's world.
    def test_settings_shown_elsewhere_are_read_there_and_out_of_the_pages_world(self):
        runtime = os.path.join(self.tmp, "run")
        settings = os.path.join(runtime, "settings")
        os.makedirs(settings)
        # Beside the program, a portal nobody answers for: not read.
        self.kiosk = Kiosk(self.tmp, "http://127.0.0.1:9/authsvl", launch=False, **DEMO_SETTINGS)
        with open(os.path.join(self.kiosk.dir, "config.ini")) as f:
            beside = f.read()
        with open(os.path.join(settings, "config.ini"), "w") as f:
            f.write(beside.replace("http://127.0.0.1:9/authsvl", self.portal.url("/authsvl")))
        self.kiosk.env.update(NILO_VOD_SETTINGS=settings, XDG_RUNTIME_DIR=runtime)
        self.kiosk.start()
        wait_for(lambda: self.portal.of("loaded"), what="portal page loaded from the settings shown elsewhere")
        page = wait_for(self.kiosk.page_process, what="page process")
        self.assertEqual([path for path in [settings, os.path.join(settings, "config.ini")]
                          if exists_in_root(page, path)], [])

    def test_without_a_working_bubblewrap_pages_run_as_before_and_it_is_said_once(self):
        # The engine's bwrap, for this kiosk alone: not there to run, or one
        # that fails.
        cases = [("missing", "/dev/null"), ("failing", "/bin/false")]
        for name, stand_in in cases:
            with self.subTest(name):
                try:
                    self.run_without_bubblewrap(name, stand_in)
                finally:
                    self.kiosk.stop()

    def run_without_bubblewrap(self, name, stand_in):
        self.kiosk = Kiosk(self.tmp, self.portal.url("/authsvl"), folder=os.path.join(self.tmp, name), launch=False,
                           **DEMO_SETTINGS)
        # Standard error as the journal's stream, so that the kiosk writes its
        # system log's lines there.
        journal = os.path.join(self.tmp, name + ".journal")
        with open(journal, "w") as err:
            st = os.fstat(err.fileno())
            self.kiosk.env["JOURNAL_STREAM"] = "%d:%d" % (st.st_dev, st.st_ino)
            self.kiosk.start(wrapper=["unshare", "-m", "--propagation", "private", "sh", "-c",
                                      'mount --bind "$0" /usr/bin/bwrap && exec "$@"', stand_in], stderr=err)
        wait_for(lambda: pixel(340, 210) == PORTAL_LINK, what="portal on the screen")
        page = wait_for(self.kiosk.page_process, what="page process")
        self.assertEqual(status_fields(page)["Seccomp"].strip(), "0")
        self.assertEqual(os.readlink("/proc/%d/ns/pid" % page), os.readlink("/proc/%d/ns/pid" % self.kiosk.process.pid))
        # The next visitor's page, in a context of its own, asks nothing again.
        opened = len(self.portal.of("authsvl"))
        self.kiosk.write_certify("T2,lee02,F,31")
        wait_for(lambda: len(self.portal.of("authsvl")) > opened, what="portal opened for the next visitor")
        wait_for(lambda: pixel(340, 210) == PORTAL_LINK, what="portal on the screen")
        self.assertTrue(self.kiosk.running())
        with open(journal, errors="replace") as f:
            said = [line for line in f.read().splitlines() if "[PageSandbox]" in line]
        self.assertEqual(said, ["<4>[PageSandbox] OFF (bubblewrap cannot start) pages run in the kiosk's own namespaces"])
        logged = [line for line in self.kiosk.log().splitlines() if "[PageSandbox]" in line]
        self.assertEqual(len(logged), 1, logged)
        self.assertTrue(logged[0].endswith("[PageSandbox] OFF (bubblewrap cannot start) pages run in the kiosk's "
                                           "own namespaces"), logged)


class SecurePortal:
    """An HTTPS server on loopback with the given certificate, serving one
    page at every address and noting each request it reads."""

    def __init__(self, cert, key):
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                body = b"<html><body style='background:#2a7f3c'>portal</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


@unittest.skipUnless(PROGRAM and os.environ.get("DISPLAY") and os.geteuid() == 0 and shutil.which("openssl"),
                     "needs NILO_VOD, an X display, root and openssl")
class BadCertificates(unittest.TestCase):
    """The kiosk trusts the system's store and a library's authority added to
    it (here: a store of the kiosk's own, in a mount namespace of its own)."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nilo-tls-")
        self.width, self.height = screen_size()
        self.ca = self.path("library-ca")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca + ".key", "-out", self.ca + ".crt",
                "-days", "30", "-subj", "/CN=Library test authority")
        self.store = self.path("store.crt")
        with open(self.store, "w") as out:
            for source in (SYSTEM_STORE, self.ca + ".crt"):
                with open(source) as f:
                    out.write(f.read())
        self.kiosk = self.server = None

    def tearDown(self):
        if self.kiosk:
            self.kiosk.stop()
        if self.server:
            self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def certificate(self, name, host, signer, days=30):
        """A certificate for host: self-signed, or signed by the library's authority."""
        base = self.path(name)
        names = "subjectAltName=%s:%s" % ("IP" if re.match(r"^[\d.]+$", host) else "DNS", host)
        ext = self.path(name + ".ext")
        with open(ext, "w") as f:
            f.write(names + "\n")
        if signer == "self":
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".crt",
                    "-days", str(days), "-subj", "/CN=" + host, "-addext", names)
        else:
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key", "-out", base + ".csr",
                    "-subj", "/CN=" + host)
            openssl("x509", "-req", "-in", base + ".csr", "-CA", self.ca + ".crt", "-CAkey", self.ca + ".key",
                    "-CAcreateserial", "-out", base + ".crt", "-days", str(days), "-extfile", ext)
        return base + ".crt", base + ".key"

    def start(self, cert, key):
        self.server = SecurePortal(cert, key)
        self.url = "https://127.0.0.1:%d/authsvl" % self.server.port
        self.kiosk = Kiosk(self.tmp, self.url, folder=self.path("seat-%d" % self.server.port), launch=False,
                           **DEMO_SETTINGS)
        # The library's authority in the store the engine reads (through
        # glib-networking and GnuTLS), for this kiosk alone.
        self.kiosk.start(wrapper=["unshare", "-m", "--propagation", "private", "sh", "-c",
                                  'mount --bind "$0" %s && exec "$@"' % SYSTEM_STORE, self.store])

    def refusals(self):
        return [line for line in self.kiosk.log().splitlines()
                if "[OnNavigateError] PORTAL UNREACHABLE (0x800C0019 TLS failed) %s?macaddr=" % self.url in line]

    def test_a_portal_with_a_bad_certificate_is_refused_logged_and_never_shown(self):
        cases = [
            ("self-signed", dict(host="127.0.0.1", signer="self")),
            ("expired", dict(host="127.0.0.1", signer="library", days=0)),
            ("for another host", dict(host="portal.library.example", signer="library")),
        ]
        for name, how in cases:
            with self.subTest(name):
                cert, key = self.certificate(name.replace(" ", "-"), **how)
                if how.get("days") == 0:
                    time.sleep(1.1)  # its last second gone
                self.start(cert, key)
                wait_for(self.refusals, timeout=30, what="the refusal in VOD.log")
                wait_for(lambda: pixel(20, self.height // 2) == OFFLINE, what="offline page")
                # The first retry (5 s on) is refused as well: one line, the
                # offline page stays, the page never reaches the screen.
                time.sleep(7.0)
                self.assertEqual(len(self.refusals()), 1, self.kiosk.log())
                # On a busy machine the retry's refusal takes a moment to
                # show the offline page again.
                wait_for(lambda: pixel(20, self.height // 2) == OFFLINE, what="offline page after the retry")
                self.assertNotEqual(pixel(self.width // 2, self.height // 2), SECURE_PORTAL)
                self.assertEqual(self.server.requests, [], "the portal was asked for a page")
                self.assertTrue(self.kiosk.running())
                self.kiosk.stop()
                self.server.stop()
                self.kiosk = self.server = None

    def test_a_portal_signed_by_the_librarys_own_authority_opens(self):
        cert, key = self.certificate("good", host="127.0.0.1", signer="library")
        self.start(cert, key)
        wait_for(lambda: pixel(self.width // 2, self.height // 2) == SECURE_PORTAL, timeout=30,
                 what="the portal on the screen")
        self.assertTrue(any(p.startswith("/authsvl?macaddr=") for p in self.server.requests), self.server.requests)
        self.assertEqual(self.refusals(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
