#!/usr/bin/python3
"""Runs on the test seat (as /usr/local/bin/seat-state): what the kiosk
session looks like right now, as one JSON line for the test's driver.

  unit     the service's state, main process and restart count
  procs    every xinit, Xorg and nilo-vod process on the machine, with its
           user, terminal, control group unit and run state
  vt       the virtual terminal in front
  portal   how often the demo portal was opened and its page loaded, the
           server name the last opening asked for, and what its search
           field held last
  log      START, END and restart lines in VOD.log
"""
import json
import os
import pwd
import subprocess

UNIT = "nilo-vod.service"
NAMES = ("xinit", "Xorg", "nilo-vod")
EVENTS = "/var/log/nilo-vod-demo/events.jsonl"
LOG = "/var/log/nilo-vod/VOD.log"


def unit_state():
    keys = ["ActiveState", "SubState", "Result", "MainPID", "NRestarts", "WatchdogUSec"]
    out = subprocess.run(["systemctl", "show", UNIT, "-p", ",".join(keys)], capture_output=True, text=True).stdout
    state = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    for key in ("MainPID", "NRestarts"):
        state[key] = int(state.get(key) or 0)
    return state


def process(pid):
    with open("/proc/%s/stat" % pid) as f:
        stat = f.read()
    comm = stat[stat.index("(") + 1:stat.rindex(")")]
    if comm not in NAMES:
        return None
    fields = stat[stat.rindex(")") + 2:].split()
    run_state, tty_nr = fields[0], int(fields[4])
    major, minor = (tty_nr >> 8) & 0xFFF, (tty_nr & 0xFF) | ((tty_nr >> 12) & 0xFFF00)
    tty = "tty%d" % minor if major == 4 and minor < 64 else ("?" if tty_nr == 0 else "%d:%d" % (major, minor))
    with open("/proc/%s/cgroup" % pid) as f:
        unit = f.read().strip().rsplit("/", 1)[-1]
    uid = os.stat("/proc/%s" % pid).st_uid
    return {"pid": int(pid), "comm": comm, "user": pwd.getpwuid(uid).pw_name, "tty": tty, "unit": unit,
            "state": run_state}


def processes():
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                p = process(pid)
            except (OSError, ValueError):
                continue
            if p:
                found.append(p)
    return found


def portal_events():
    counts = {"authsvl": 0, "loaded": 0, "host": None, "search": None}
    try:
        with open(EVENTS, encoding="utf-8") as f:
            for line in f:
                event = json.loads(line)
                kind = event.get("kind")
                if kind == "search":
                    counts["search"] = event.get("q")
                elif kind in counts:
                    counts[kind] += 1
                if kind == "authsvl":
                    counts["host"] = event.get("host")
    except OSError:
        pass
    return counts


def log_lines():
    counts = {"start": 0, "end": 0, "restart": 0}
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            for line in f:
                counts["start"] += "- START -" in line
                counts["end"] += "END by Key" in line
                counts["restart"] += "[Restart] NOW" in line
    except OSError:
        pass
    return counts


def main():
    with open("/sys/class/tty/tty0/active") as f:
        vt = f.read().strip()
    print(json.dumps({"unit": unit_state(), "procs": processes(), "vt": vt, "portal": portal_events(),
                      "log": log_lines()}, ensure_ascii=True))


if __name__ == "__main__":
    main()
