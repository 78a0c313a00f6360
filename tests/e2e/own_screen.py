#!/usr/bin/env python3
"""Runs one end-to-end test on an X screen and a D-Bus session of its own,
so that tests can run side by side without seeing each other's windows,
keys or bus names.

    tests/e2e/own_screen.py SCRIPT [ARGUMENTS...]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness.screen import Screen  # noqa: E402


def main():
    screen = Screen().start()
    try:
        return subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv[1:])
    finally:
        screen.stop()


if __name__ == "__main__":
    sys.exit(main())
