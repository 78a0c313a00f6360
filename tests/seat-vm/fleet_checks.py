#!/usr/bin/env python3
"""Seats run from one place, checked on a booted machine: the bare disk of
build-image.sh (the package's dependencies, no nilo-vod, root over SSH) is
made a seat by the library's playbook (packaging/fleet/ansible/) from the
library's repository (reprepro, signed), served from this machine. The
guest reaches only its SSH port, forwarded to loopback, and the repository,
forwarded to it as http://10.0.2.100/. Prints one table; exits 1 if any row
failed.

    tests/seat-vm/fleet_checks.py DISK_DIR WORK_DIR PACKAGE.deb SSH_KEY

SSH_KEY: the private key whose public half build-image.sh put on the disk.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "fleet"))
from checks import Failed, Seat, Table, check  # noqa: E402
from library_repository import LibraryRepository  # noqa: E402
from seatvm import Machine, Timeout, wait_for  # noqa: E402

ANSIBLE = os.path.join(ROOT, "packaging", "fleet", "ansible")
METRICS = "/var/lib/prometheus/node-exporter/nilo-vod.prom"
KIOSK = "usr/bin/nilo-vod"
PORTAL = "http://127.0.0.1:5560/authsvl"
# The same portal by another name: a new server_url the screen can show.
NEW_PORTAL = "http://localhost:5560/authsvl"
# The demo portal's second video link, sample-long.wmv (100 s).
LONG_FILM = (300, 310)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def package_version(deb):
    return subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True, capture_output=True,
                          text=True).stdout.strip()


def next_version(version, step):
    """1.0.0.1 and 1 make 1.0.0.2: the same length, so the version the
    program tells (its metrics' info line) can be changed in place."""
    head, last = version.rsplit(".", 1)
    following = "%s.%d" % (head, int(last) + step)
    if len(following) != len(version):
        raise SystemExit("fleet test: cannot make a version after %s" % version)
    return following


def repackaged(deb, folder, version, broken=False):
    """The package as the next build would make it, at `version`: the
    program says so too. broken: a kiosk that cannot start."""
    tree = os.path.join(folder, "tree-" + version)
    shutil.rmtree(tree, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        text = f.read()
    with open(control, "w") as f:
        f.write(re.sub(r"(?m)^Version: .*$", "Version: " + version, text))
    kiosk = os.path.join(tree, KIOSK)
    if broken:
        with open(kiosk, "w") as f:
            f.write("#!/bin/sh\necho 'nilo-vod: this build cannot start' >&2\nexit 1\n")
    else:
        old = package_version(deb)
        with open(kiosk, "rb") as f:
            program = f.read()
        # The version as the program holds it: UTF-16 text.
        told, new = old.encode("utf-16-le"), version.encode("utf-16-le")
        check(told in program, "the program does not hold its version %s" % old)
        with open(kiosk, "wb") as f:
            f.write(program.replace(told, new))
    os.remove(os.path.join(tree, "DEBIAN", "md5sums"))
    out = os.path.join(folder, "nilo-vod_%s_amd64.deb" % version)
    subprocess.run(["dpkg-deb", "--build", "--root-owner-group", tree, out], check=True, capture_output=True)
    shutil.rmtree(tree)
    return out


class Playbook:
    """ansible-playbook as staff run it, on an inventory of two seats: the
    booted one (seat-a, the first batch) and seat-b, a seat of the second
    batch that is never reached (no machine answers on its port)."""

    def __init__(self, folder, ssh_port, key, keyring):
        self.folder = folder
        self.inventory = os.path.join(folder, "inventory.yml")
        self.settings = {"nilo_vod_server_url": PORTAL}
        self.ssh_port, self.key, self.keyring = ssh_port, key, keyring
        self.runs = 0

    def write_inventory(self, version):
        lines = [
            "all:", "  children:", "    nilo_vod_seats:", "      vars:",
            "        ansible_host: 127.0.0.1",
            "        ansible_user: root",
            "        ansible_ssh_private_key_file: %s" % self.key,
            "        ansible_ssh_common_args: -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null",
            "        nilo_vod_version: \"%s\"" % version,
            "        nilo_vod_repository_url: http://10.0.2.100",
            "        nilo_vod_repository_key: %s" % self.keyring,
            # A visitor's session ends a minute after the last touch.
            "        nilo_vod_reset_idle_minutes: 1",
            "        nilo_vod_health_timeout: 900",
            # Each look is a module run on the emulated seat (6 to 16 s of its
            # time): looking more often would slow the start it waits for.
            "        nilo_vod_health_poll: 20",
        ] + ["        %s: \"%s\"" % item for item in self.settings.items()] + [
            "      hosts:",
            "        seat-a:", "          ansible_port: %d" % self.ssh_port,
            "        seat-b:", "          ansible_port: %d" % free_port(),
        ]
        with open(self.inventory, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, version, limit="seat-a"):
        """The run, started; finish() waits for it."""
        self.write_inventory(version)
        self.runs += 1
        self.log = os.path.join(self.folder, "run-%d.log" % self.runs)
        env = dict(os.environ, ANSIBLE_CONFIG=os.path.join(ANSIBLE, "ansible.cfg"), ANSIBLE_NOCOLOR="1",
                   ANSIBLE_ROLES_PATH=os.path.join(ANSIBLE, "roles"), ANSIBLE_HOST_KEY_CHECKING="False")
        command = ["ansible-playbook", "-i", self.inventory, "seats.yml"]
        if limit:
            command += ["--limit", limit]
        self.process = subprocess.Popen(command, cwd=ANSIBLE, env=env, stdout=open(self.log, "w"),
                                        stderr=subprocess.STDOUT)
        self.began = time.monotonic()

    def finish(self, timeout=1200):
        """(exit status, the play's recap by seat: {seat: {ok: n, changed: n, ...}})."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failed("the playbook did not end within %d s (%s)" % (timeout, self.log))
        self.took = time.monotonic() - self.began
        with open(self.log) as f:
            text = f.read()
        recap = {}
        for seat, counts in re.findall(r"(?m)^(seat-\w+)\s*:\s*(ok=.*)$", text):
            recap[seat] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", counts)}
        return status, recap

    def run(self, version, limit="seat-a"):
        self.start(version, limit)
        return self.finish()

    def failure(self):
        with open(self.log) as f:
            lines = [line for line in f if "fatal:" in line or "FAILED" in line or "msg" in line]
        return "".join(lines[-3:])[-400:] + " (whole run: %s)" % self.log


def metrics(seat):
    text = seat.run("cat %s 2>/dev/null || true" % METRICS)
    return dict(re.findall(r"(?m)^(nilo_vod_\w+)(?:\{.*\})? (\S+)$", text)), text


def installed(seat):
    return seat.run("dpkg-query -W -f '${Version}' nilo-vod 2>/dev/null || true").strip()


def main():
    disk_dir, work_dir, package, key = (os.path.abspath(a) for a in sys.argv[1:5])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("fleet test: stopped"))
    os.makedirs(work_dir, exist_ok=True)
    began = time.monotonic()

    library = LibraryRepository(os.path.join(work_dir, "library"))
    first = package_version(package)
    library.add(package)
    repository_port, ssh_port = free_port(), free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(repository_port), "--bind", "127.0.0.1",
                               "--directory", library.path], stdout=open(os.path.join(work_dir, "repository.log"), "w"),
                              stderr=subprocess.STDOUT)
    machine = Machine(disk_dir, work_dir, append="quiet", image="bare.img", network=(
        "hostfwd=tcp:127.0.0.1:%d-:22,guestfwd=tcp:10.0.2.100:80-cmd:socat - TCP:127.0.0.1:%d"
        % (ssh_port, repository_port)), tablet=True)
    seat, table = Seat(machine), Table(machine)
    playbook = Playbook(work_dir, ssh_port, key, library.keyring)
    machine.boot()
    try:
        run_rows(seat, table, machine, playbook, library, package, first, work_dir)
    finally:
        try:
            # The disk as the seat left it, to read after the run.
            machine.run("sync", timeout=60, check=False)
        except (OSError, Timeout):
            pass
        machine.stop()
        server.terminate()
    table.print()
    print("\nfleet test: %d rows, %d failed, %.0f s in all" % (len(table.rows), len(table.failed()),
                                                                 time.monotonic() - began))
    return 1 if table.failed() else 0


def run_rows(seat, table, m, playbook, library, package, first, work_dir):
    nothing = {"procs": [], "portal": {"authsvl": 0, "loaded": 0}, "unit": {"NRestarts": 0}}

    def bare_to_seat():
        # Only a hang reaches it: the builds beside it slow the boot.
        m.wait_shell(600)
        check(installed(seat) == "", "the bare machine has nilo-vod already")
        booted = time.monotonic() - m.started
        status, recap = playbook.run(first)
        check(status == 0 and "seat-a" in recap, "the playbook failed: %s" % playbook.failure())
        s = seat.settled_session(nothing, timeout=120)
        check(installed(seat) == first, "nilo-vod %r installed" % installed(seat))
        values, _ = metrics(seat)
        check(values.get("nilo_vod_portal_up") == "1", "the metrics file has no portal up")
        check(s["portal"]["host"] == "127.0.0.1:5560", "the portal was asked as %r" % s["portal"]["host"])
        return "shell %.0f s after power-on; one run (%.0f s, changed=%d) and the portal is on the screen, " \
               "%.0f s after power-on" % (booted, playbook.took, recap["seat-a"]["changed"],
                                          time.monotonic() - m.started)
    if not table.row("a bare machine made a seat by one playbook run", bare_to_seat):
        return

    def second_run():
        before = seat.state()
        status, recap = playbook.run(first)
        check(status == 0, "the playbook failed: %s" % playbook.failure())
        check(recap["seat-a"]["changed"] == 0, "changed=%d (%s)" % (recap["seat-a"]["changed"], playbook.log))
        seat.same_session(before, "after the second run")
        return "changed=0 in %.0f s; the same session" % playbook.took
    table.row("the playbook run again changes nothing", second_run)

    table.row("a new server_url while a film plays, taken when its visitor leaves",
              lambda: settings_during_a_film(seat, m, playbook, first))

    second = next_version(first, 1)

    def staged_update():
        library.add(repackaged(package, work_dir, second))
        before = seat.state()
        status, _ = playbook.run(second)
        check(status == 0, "the playbook failed: %s" % playbook.failure())
        check(installed(seat) == second, "nilo-vod %r installed" % installed(seat))
        values, text = metrics(seat)
        check('version="%s"' % second in text, "the kiosk running is not %s" % second)
        # At the package's own asking and at the playbook's, each with nobody at the seat.
        check(seat.state()["log"]["restart"] > before["log"]["restart"], "no [Restart] NOW in VOD.log")
        return "%s installed and running with the portal loaded, %.0f s for the run" % (second, playbook.took)
    if not table.row("a new version from the repository, staged", staged_update):
        return

    def broken_update():
        third = next_version(first, 2)
        library.add(repackaged(package, work_dir, third, broken=True))
        status, recap = playbook.run(third, limit=None)
        check(status != 0, "the playbook succeeded with a kiosk that cannot start")
        check("seat-b" not in recap or sum(recap["seat-b"].values()) == 0,
              "the second batch was touched: %s" % recap.get("seat-b"))
        with open(playbook.log) as f:
            check("it runs %s again" % second in f.read(), "seat-a was not put back (%s)" % playbook.log)
        check(installed(seat) == second, "nilo-vod %r installed after the way back" % installed(seat))
        t = time.monotonic()
        wait_for("the portal on the screen", lambda: m.screen().shows_portal(), 180)
        wait_for("the kiosk of %s with the portal loaded" % second, lambda: (
            lambda text: 'version="%s"' % second in text and "nilo_vod_portal_up 1" in text)(metrics(seat)[1]), 60)
        return "%s did not come up; the run stopped at the first batch after %.0f s, the seat runs %s again " \
               "(portal %.0f s after the run)" % (third, playbook.took, second, time.monotonic() - t)
    table.row("a version whose kiosk cannot start: stopped and put back", broken_update)


def settings_during_a_film(seat, m, playbook, version):
    """A visitor clicks the demo portal's long film and goes on touching
    the seat while the playbook writes a new server_url: the kiosk is asked
    to restart and waits; the visitor closes the film and leaves, and after
    the idle minute the next session opens the new address."""
    before = seat.state()
    kiosk = seat.session(before)["nilo-vod"]["pid"]
    m.click(*LONG_FILM)
    wait_for("the player shown", lambda: metrics(seat)[0].get("nilo_vod_player_shown") == "1", 60)
    # The kiosk reports the player as soon as it opens its window; the
    # emulated screen draws it a little later.
    wait_for("the film over the portal", lambda: not m.screen().shows_portal(), 30)
    playbook.settings["nilo_vod_server_url"] = NEW_PORTAL
    playbook.start(version)
    t = time.monotonic()

    def asked():
        m.key("shift")  # the visitor is still there
        return metrics(seat)[0].get("nilo_vod_restart_pending") == "1"
    wait_for("the restart asked for", asked, 600, 5)
    asked_after = time.monotonic() - t
    # Asked, not done: the visitor keeps the kiosk, the player and the film.
    for _ in range(4):
        m.key("shift")
        time.sleep(5)
    s = seat.state()
    check(seat.session(s)["nilo-vod"]["pid"] == kiosk, "the kiosk was restarted under the visitor")
    shown = metrics(seat)[0].get("nilo_vod_player_shown") == "1"
    check(shown, "the player was closed under the visitor")
    check(playbook.process.poll() is None, "the playbook ended before the seat took the change")
    m.key("esc")
    left = time.monotonic()
    after = seat.settled_session(s, timeout=240)
    applied = time.monotonic() - left
    check(after["portal"]["host"] == "localhost:5560", "the new session asked %r" % after["portal"]["host"])
    status, _ = playbook.finish()
    check(status == 0, "the playbook failed: %s" % playbook.failure())
    return "asked %.0f s into the run while the film played; the same kiosk 20 s later; the visitor left " \
           "and the new address was on the screen %.0f s after (idle minute included); run %.0f s" % (
               asked_after, applied, playbook.took)


if __name__ == "__main__":
    sys.exit(main())
