#!/usr/bin/env python3
"""The kiosk session on a booted seat, checked as staff would: boots the
test seat's disk (tests/seat-vm/build-image.sh), then breaks the session
in every way a seat meets and times how long until the portal is on the
screen again. Prints one table; exits 1 if any row failed.

    tests/seat-vm/checks.py DISK_DIR WORK_DIR

WORK_DIR gets the emulator's logs and a screen dump per row (PPM).
"""
import json
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from seatvm import Machine, Timeout, wait_for  # noqa: E402

UNIT = "nilo-vod.service"
CONFIG = "/etc/nilo-vod/config.ini"
X_LOG = "/var/lib/nilo-vod/.local/share/xorg/Xorg.0.log"
# What the X server logged when it asked logind for the screen before its
# terminal was in front, or started next to a server left over.
X_ERRORS = ("returned paused fd", "failed to take device", "drmSetMaster failed", "Server is already active")
# Only a hang reaches it: on a busy machine a start took 80 s.
PORTAL_TIMEOUT = 180
# The highest exposure systemd-analyze security may give the service.
MOST_EXPOSURE = 5.0
# Every key combination a visitor could leave the kiosk with: the X server's
# console switching and zap, the reboot keys, and the kernel's SysRq+R that
# would give the keyboard back to the text console, then the console's keys.
SEAT_KEYS = ("ctrl-alt-f1", "ctrl-alt-f2", "ctrl-alt-backspace", "ctrl-alt-delete",
             "alt-sysrq-r", "alt-f2", "ctrl-alt-f2", "ctrl-alt-delete")


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Seat:
    def __init__(self, machine):
        self.m = machine

    def state(self):
        out = self.m.run("seat-state")
        try:
            return json.loads(out)
        except ValueError:
            raise Failed("seat-state answered: %r" % out[-300:])

    def run(self, command, **kwargs):
        return self.m.run(command, **kwargs)

    @staticmethod
    def session(state):
        """The one session's processes by name; Failed unless there is
        exactly one xinit, one Xorg and one kiosk, all in the service."""
        found = {}
        for p in state["procs"]:
            found.setdefault(p["comm"], []).append(p)
        for name in ("xinit", "Xorg", "nilo-vod"):
            procs = found.get(name, [])
            check(len(procs) == 1, "%d %s processes: %s" % (len(procs), name, procs))
            check(procs[0]["unit"] == UNIT, "%s runs in %s, not in %s" % (name, procs[0]["unit"], UNIT))
            check(procs[0]["user"] == "nilo-vod", "%s runs as %s" % (name, procs[0]["user"]))
        return {name: procs[0] for name, procs in found.items()}

    def settled_session(self, before, timeout=PORTAL_TIMEOUT):
        """Waits for a new session (one more portal page loaded than in
        `before`, a new X server) with the portal on the screen; checks it is
        exactly one, and returns its state."""
        old_x = {p["pid"] for p in before["procs"] if p["comm"] == "Xorg"}

        def up():
            s = self.state()
            new_x = [p for p in s["procs"] if p["comm"] == "Xorg" and p["pid"] not in old_x]
            if s["unit"]["ActiveState"] == "active" and new_x and s["portal"]["loaded"] > before["portal"]["loaded"]:
                return s
            return None
        wait_for("a new session with the portal loaded", up, timeout)
        wait_for("the portal on the screen", lambda: self.m.screen().shows_portal(), 30)
        # Settled: nothing else starts behind it.
        time.sleep(2)
        s = self.state()
        session = self.session(s)
        check(session["Xorg"]["tty"] == "tty7", "Xorg on %s" % session["Xorg"]["tty"])
        check(s["vt"] == "tty7", "%s in front, not tty7" % s["vt"])
        check(s["portal"]["authsvl"] == before["portal"]["authsvl"] + 1,
              "portal opened %d times" % (s["portal"]["authsvl"] - before["portal"]["authsvl"]))
        return s

    def same_session(self, before, what):
        """The session of `before` is still the one running, on tty7, with
        the portal on the screen."""
        s = self.state()
        check(s["vt"] == "tty7", "%s: %s in front" % (what, s["vt"]))
        now, then = self.session(s), self.session(before)
        for name in ("xinit", "Xorg", "nilo-vod"):
            check(now[name]["pid"] == then[name]["pid"], "%s: %s was started again" % (what, name))
        check(s["unit"]["NRestarts"] == before["unit"]["NRestarts"], "%s: the service restarted" % what)
        check(self.m.screen().shows_portal(), "%s: the portal is not on the screen" % what)
        return s

    def set_closekey(self, value):
        self.run("sed -i 's/^enable_closekey=.*/enable_closekey=%d/' %s" % (value, CONFIG))


class Table:
    def __init__(self, machine):
        self.m = machine
        self.rows = []

    def row(self, name, check_function):
        start = time.monotonic()
        try:
            detail = check_function()
            result = "ok"
        except (Failed, Timeout, RuntimeError) as error:
            detail, result = str(error), "FAILED"
        elapsed = time.monotonic() - start
        self.m.keep_screen("%02d" % (len(self.rows) + 1))
        self.rows.append((name, result, elapsed, detail or ""))
        print("%-6s %-44s %6.1f s  %s" % (result, name, elapsed, detail or ""), flush=True)
        return result == "ok"

    def skip(self, name, why):
        self.rows.append((name, "skipped", 0.0, why))
        print("%-6s %-44s %8s  %s" % ("skip", name, "", why), flush=True)

    def print(self):
        print()
        print("| # | Check | Result | Time | What the seat did |")
        print("|---|---|---|---|---|")
        for i, (name, result, elapsed, detail) in enumerate(self.rows, 1):
            shown = "%.0f s" % elapsed if result != "skipped" else ""
            print("| %d | %s | %s | %s | %s |" % (i, name, result, shown, detail.replace("|", "/")))

    def failed(self):
        return [r for r in self.rows if r[1] == "FAILED"]


def main():
    disk_dir, work_dir = sys.argv[1], sys.argv[2]
    machine = Machine(disk_dir, work_dir, append="quiet")
    seat = Seat(machine)
    table = Table(machine)
    began = time.monotonic()
    # Stopped from outside (a time limit): the emulator goes down too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("seat test: stopped"))
    machine.boot()
    try:
        run_rows(seat, table, machine)
    finally:
        machine.stop()
    table.print()
    print("\nseat test: %d rows, %d failed, %.0f s with the seat running"
          % (len(table.rows), len(table.failed()), time.monotonic() - began))
    return 1 if table.failed() else 0


def run_rows(seat, table, m):
    nothing = {"procs": [], "portal": {"authsvl": 0, "loaded": 0}, "unit": {"NRestarts": 0}}
    booted = {}

    def boot():
        m.wait_shell(300)
        s = seat.settled_session(nothing, timeout=240)
        booted.update(s)
        proof = startup_proof(seat)
        return "portal %.0f s after power-on; %s" % (time.monotonic() - m.started, proof)
    if not table.row("session up after boot", boot):
        return

    def kill(name):
        def fault():
            before = seat.state()
            victim = seat.session(before)[name]["pid"]
            seat.run("kill -9 %d" % victim)
            t = time.monotonic()
            after = seat.settled_session(before)
            check(after["unit"]["NRestarts"] == before["unit"]["NRestarts"] + 1,
                  "restarted %d times" % (after["unit"]["NRestarts"] - before["unit"]["NRestarts"]))
            return "one new session, portal %.0f s after the kill" % (time.monotonic() - t)
        return fault
    table.row("the service's exposure (systemd-analyze security)", lambda: exposure(seat))
    table.row("kill -9 of the kiosk (nilo-vod)", kill("nilo-vod"))
    table.row("kill -9 of the X server (Xorg)", kill("Xorg"))
    table.row("kill -9 of the main process (xinit)", kill("xinit"))

    def f9_ignored():
        before = seat.state()
        m.key("f9")
        time.sleep(6)
        seat.same_session(before, "after F9")
        check(seat.state()["log"]["end"] == before["log"]["end"], "END written to VOD.log")
        return "F9 does nothing with enable_closekey=0"
    table.row("F9 with enable_closekey=0", f9_ignored)

    def restart_with_closekey():
        seat.set_closekey(1)
        before = seat.state()
        t = time.monotonic()
        # It returns once the kiosk says it is ready.
        seat.run("systemctl restart %s" % UNIT, timeout=150)
        returned = time.monotonic() - t
        # It returns once the new kiosk told systemd it is ready.
        check(returned < 150, "systemctl restart took %.0f s" % returned)
        seat.settled_session(before)
        return "restart returned in %.1f s, portal %.0f s after it" % (returned, time.monotonic() - t)
    table.row("systemctl restart (enable_closekey=1)", restart_with_closekey)

    def restarted_when_free(change):
        """A change the service asks the kiosk to take (its reload) with
        nobody at the seat: one new session within seconds, the old kiosk
        having ended itself."""
        def row():
            before = seat.state()
            t = time.monotonic()
            seat.run(change, timeout=300)
            asked = time.monotonic() - t
            after = seat.settled_session(before)
            check(after["log"]["restart"] == before["log"]["restart"] + 1, "no [Restart] NOW in VOD.log")
            check(after["unit"]["NRestarts"] == before["unit"]["NRestarts"] + 1,
                  "restarted %d times" % (after["unit"]["NRestarts"] - before["unit"]["NRestarts"]))
            return "returned in %.1f s; nobody at the seat: the kiosk ended itself, portal %.0f s after" % (
                asked, time.monotonic() - t)
        return row
    # The package's own update asks the same reload: the fleet's table
    # installs a new version on a seat with nobody at it.
    table.row("systemctl reload, nobody at the seat", restarted_when_free("systemctl reload %s" % UNIT))

    def f9_ends():
        before = seat.state()
        m.key("f9")
        t = time.monotonic()
        after = seat.settled_session(before)
        check(after["log"]["end"] == before["log"]["end"] + 1, "no END line in VOD.log")
        check(after["unit"]["NRestarts"] == before["unit"]["NRestarts"] + 1, "not started again by the service")
        return "kiosk ended (END in VOD.log), portal back %.0f s after F9" % (time.monotonic() - t)
    table.row("F9 with enable_closekey=1", f9_ends)
    # enable_closekey=0 again from the next start on.
    seat.set_closekey(0)

    def server_keys(keyboard):
        def keys():
            before = seat.state()
            for combo in SEAT_KEYS:
                m.key(combo)
                time.sleep(1.5)
                seat.same_session(before, combo)
            # A reboot or a server's end takes a moment to show.
            time.sleep(3)
            seat.same_session(before, "the keys")
            return "Ctrl+Alt+F1/F2/Backspace/Delete, Alt+SysRq+R then Alt+F2, Ctrl+Alt+F2 ignored (%s)" % keyboard
        return keys
    table.row("console, zap, reboot, SysRq keys: PS/2 keyboard", server_keys("PS/2 keyboard"))
    table.row("the same keys, USB keyboard plugged in later", usb_keyboard(seat, m, server_keys("USB keyboard")))

    def stop_start():
        before = seat.state()
        t = time.monotonic()
        seat.run("systemctl stop %s" % UNIT, timeout=60)
        stopped = time.monotonic() - t
        check(stopped < 15, "systemctl stop took %.0f s" % stopped)
        s = seat.state()
        check(not s["procs"], "left running after the stop: %s" % s["procs"])
        state = seat.run("systemctl is-active %s nilo-vod-retry.timer" % UNIT, check=False).split()
        check(state == ["inactive", "inactive"], "after the stop: service and retry timer %s" % state)
        t = time.monotonic()
        seat.run("systemctl start %s" % UNIT, timeout=150)
        seat.settled_session(before)
        return "stop returned in %.1f s, nothing left; portal %.0f s after the start" % (stopped,
                                                                                       time.monotonic() - t)
    table.row("systemctl stop, then start", stop_start)
    table.row("a burst of kills: gives up, tries again", lambda: burst(seat, m))
    watchdog_row(seat, table)


    # The boot's journal, after every fault above (a reboot would only show
    # the first row's boot again).
    def journal_after_faults():
        journal_clean(seat, "0")
        return "no PAM locale warning, no X server error"
    table.row("the journal after all of the above", journal_after_faults)
    table.row("a Korean seat: ko_KR.UTF-8, kr keyboard, Hangul typed", lambda: korean_seat(seat, m))


# Right Alt (the Hangul key on the kr layout), then 한글 영화 on the two-set layout.
HANGUL_KEYS = ["alt_r"] + list("gksrmf") + ["spc"] + list("dudghk")


def korean_seat(seat, m):
    """The seat as docs/linux-seat.md's Korean seat sets it up: the system locale
    ko_KR.UTF-8, which the service hands to the kiosk, and the kr keyboard
    layout with Right Alt as the Hangul key, which Xorg takes from the
    system's keyboard settings. The portal, whose search field has the focus,
    is drawn, and Hangul is typed with the keyboard's own keys."""
    seat.run("update-locale LANG=ko_KR.UTF-8")
    seat.run("sed -i -e 's/^XKBLAYOUT=.*/XKBLAYOUT=\"kr\"/' "
             "-e 's/^XKBOPTIONS=.*/XKBOPTIONS=\"korean:ralt_hangul\"/' /etc/default/keyboard")
    seat.run("udevadm trigger --subsystem-match=input --action=change && udevadm settle")
    # The service manager reads the system locale as it starts.
    seat.run("systemctl daemon-reexec")
    before = seat.state()
    t = time.monotonic()
    seat.run("systemctl restart %s" % UNIT, timeout=150)
    after = seat.settled_session(before)
    kiosk = seat.session(after)["nilo-vod"]["pid"]
    lang = seat.run("tr '\\0' '\\n' < /proc/%d/environ | grep '^LANG=' || true" % kiosk).strip()
    check(lang == "LANG=ko_KR.UTF-8", "the kiosk runs with %r" % lang)
    drawn = time.monotonic() - t
    for key in HANGUL_KEYS:
        m.key(key)
        time.sleep(0.3)
    try:
        wait_for("한글 영화 in the search field", lambda: seat.state()["portal"]["search"] == "한글 영화", 30)
    except Timeout:
        raise Failed("the search field holds %r, not 한글 영화" % seat.state()["portal"]["search"])
    return "portal drawn %.0f s after the restart under %s; 한글 영화 typed with Right Alt as the Hangul key" % (
        drawn, lang)


def startup_proof(seat):
    """What every start must show beside the portal: the service's journal
    has the X server's and the kiosk's own lines, VOD.log was written, and
    neither PAM nor the X server complained."""
    s = seat.state()
    session = seat.session(s)
    check(s["log"]["start"] >= 1, "no START line in VOD.log")
    x_lines = seat.run("journalctl -b -u %s --no-pager -o cat | grep -c 'X.Org X Server'" % UNIT, check=False)
    check(int(x_lines or 0) > 0, "the X server's lines are not in the service's journal")
    verify = seat.run("systemd-analyze verify %s nilo-vod-retry.timer 2>&1" % UNIT, check=False)
    check(not verify.strip(), "systemd-analyze verify: %s" % verify)
    kiosk = seat.run("journalctl -b _SYSTEMD_UNIT=%s _PID=%d --no-pager -o cat | wc -l"
                     % (UNIT, session["nilo-vod"]["pid"]))
    check(int(kiosk) > 0, "no line of the kiosk in the service's journal")
    journal_clean(seat, "0")
    x_errors = seat.run("grep -F %s %s | head -n 3" % (" ".join("-e '%s'" % e for e in X_ERRORS), X_LOG))
    check(not x_errors.strip(), "the X server logged: %s" % x_errors)
    status = seat.run("systemctl status %s --no-pager" % UNIT, check=False)
    for name in ("xinit", "Xorg", "nilo-vod"):
        check("%d " % session[name]["pid"] in status, "systemctl status does not show %s" % name)
    return "Xorg as nilo-vod on tty7, tty7 in front, VOD.log START, X and kiosk lines under the unit"


def exposure(seat):
    """The service's sandboxing as systemd rates it on the running seat
    (0 is confined, 10 exposed); the session above still came up under it."""
    last = seat.run("systemd-analyze security %s --no-pager 2>&1 | tail -n 1" % UNIT, check=False)
    found = re.search(r"exposure level for \S+: ([0-9.]+) (\w+)", last)
    check(found, "systemd-analyze security said: %s" % last[-200:])
    check(float(found.group(1)) <= MOST_EXPOSURE, "exposure %s %s" % (found.group(1), found.group(2)))
    # Under the unit, as the seat's user, the page process is in the engine's
    # sandbox: a seccomp filter, no new privileges, a mount namespace of its own.
    kiosk = seat.session(seat.state())["nilo-vod"]["pid"]
    page = seat.run("pgrep -n -f WebKitWebProcess", check=False).strip()
    check(page.isdigit(), "no page process")
    status = seat.run("grep -E '^(Seccomp|NoNewPrivs):' /proc/%s/status" % page)
    check("Seccomp:\t2" in status and "NoNewPrivs:\t1" in status, "page process: %s" % status)
    mounts = seat.run("readlink /proc/%s/ns/mnt /proc/%d/ns/mnt" % (page, kiosk)).split()
    check(len(mounts) == 2 and mounts[0] != mounts[1], "the page process shares the kiosk's mounts")
    # The seat's settings: the kiosk reads them where the service shows them;
    # the page process sees /etc, but not them, there or anywhere.
    kiosk_settings = seat.run("ls /proc/%d/root/run/nilo-vod/settings" % kiosk, check=False).split()
    check("config.ini" in kiosk_settings, "the kiosk's settings folder holds %s" % kiosk_settings)
    seen = seat.run("ls -d /proc/{0}/root/etc/passwd /proc/{0}/root/etc/nilo-vod/config.ini "
                    "/proc/{0}/root/etc/nilo-vod/config_url.ini /proc/{0}/root/run/nilo-vod/settings "
                    "/proc/{0}/root/var/log/nilo-vod/VOD.log 2>/dev/null".format(page), check=False).split()
    check(seen == ["/proc/%s/root/etc/passwd" % page], "the page process sees %s" % seen)
    return "exposure %s %s; the page process sandboxed, the settings out of its sight" % (
        found.group(1), found.group(2))


def journal_clean(seat, boot):
    """Neither PAM's locale warning nor the X server's errors in the
    journal of a boot (0 this one, -1 the one before)."""
    patterns = " ".join("-e '%s'" % p for p in ("pam_env", "/etc/default/locale") + X_ERRORS)
    found = seat.run("journalctl -b %s --no-pager -o cat | grep -F %s | head -n 3" % (boot, patterns))
    check(not found.strip(), "boot %s's journal has: %s" % (boot, found))


def usb_keyboard(seat, m, keys):
    def plugged_in():
        m.monitor("device_add usb-kbd,id=latekbd,bus=xhci.0")
        event = wait_for("the USB keyboard on the seat", lambda: seat.run(
            "ls /dev/input/by-id/ 2>/dev/null | grep -i 'usb.*event-kbd'", check=False).strip(), 30)
        wait_for("the X server taking the USB keyboard", lambda: "USB Keyboard" in seat.run(
            "grep -i 'USB Keyboard' %s" % X_LOG, check=False), 30)
        # The keys must come through the new keyboard: count its events meanwhile.
        seat.run("(timeout 20 cat /dev/input/by-id/%s > /tmp/usb-keys 2>&1 &)" % event)
        detail = keys()
        count = int(seat.run("stat -c %s /tmp/usb-keys"))
        check(count > 0, "the keys did not come through the USB keyboard")
        return detail + ", %d bytes of its events" % count
    return plugged_in


def burst(seat, m):
    """kill -9 of the session's main process (xinit) as soon as each new one
    is up, until the service gives up; then the retry timer brings it back.
    Not the kiosk: on a slow seat a kiosk takes longer to appear than the
    start limit's minute allows five of, and the service rightly never gives up."""
    before = seat.state()
    t = time.monotonic()
    script = (
        "n=0; last=; while [ $n -lt 12 ]; do "
        "  if [ \"$(systemctl show -P ActiveState %s)\" = failed ]; then break; fi; "
        "  pid=$(systemctl show -P MainPID %s); "
        "  if [ \"$pid\" != 0 ] && [ \"$pid\" != \"$last\" ]; then kill -9 $pid; last=$pid; n=$((n+1)); fi; "
        "  sleep 0.3; "
        "done; echo $n" % (UNIT, UNIT))
    kills = int(seat.run(script, timeout=180).split()[-1])
    gave_up = time.monotonic() - t
    # A start that failed before the kiosk was ready keeps its own result
    # ("signal"), so the give-up is read from the journal.
    state = seat.run("systemctl show -P ActiveState %s; systemctl is-active nilo-vod-retry.timer; "
                     "journalctl -b -u %s -o cat --no-pager | grep -c 'Start request repeated too quickly'"
                     % (UNIT, UNIT), check=False).split()
    check(state[:2] == ["failed", "active"] and state[2:] != ["0"], "after %d kills: %s" % (kills, state))
    t = time.monotonic()
    seat.settled_session(before, timeout=240)
    return "gave up after %d kills in %.0f s; retry timer brought the portal back %.0f s later" % (
        kills, gave_up, time.monotonic() - t)


def watchdog_row(seat, table):
    name = "kiosk stopped (kill -STOP): watchdog"
    watchdog = seat.run("systemctl show -P WatchdogUSec %s" % UNIT).strip()
    if watchdog in ("0", "infinity", ""):
        table.skip(name, "the unit has no WatchdogSec=")
        return

    def stopped():
        before = seat.state()
        seat.run("kill -STOP %d" % seat.session(before)["nilo-vod"]["pid"])
        t = time.monotonic()
        seat.settled_session(before, timeout=240)
        journal = seat.run("journalctl -b -u %s --no-pager -o cat | grep -c 'Watchdog timeout'" % UNIT,
                           check=False)
        check(int(journal or 0) >= 1, "no watchdog timeout in the journal")
        return "watchdog (%s) ended it, portal %.0f s after the stop" % (watchdog, time.monotonic() - t)
    table.row(name, stopped)


if __name__ == "__main__":
    sys.exit(main())
