#!/usr/bin/env python3
"""Fails when a source includes a folder its layer may not include.

    tools/check-layers.py [ROOT]

The rule is the table in cmake/layers.txt, which the build reads too: each
folder, then the folders it may include besides its own; `platform/*` is
each backend folder under platform/. Prints every include that breaks it,
with the rule, and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
TABLE = os.path.join(ROOT, "cmake", "layers.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table():
    table = {}
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                table[words[0]] = words[1:]
    return table


def backends():
    folder = os.path.join(ROOT, "platform")
    return sorted(name for name in os.listdir(folder) if os.path.isdir(os.path.join(folder, name)))


def layers(table):
    """Each layer's own folder and what it may include, backends one by one."""
    for name, below in table.items():
        if name == "platform/*":
            for backend in backends():
                yield "platform/" + backend, below, name
        else:
            yield name, below, name


def folder_of(include, known):
    """The layer an include names: platform/<backend>/ or its top folder."""
    parts = include.split("/")
    if len(parts) > 2 and "/".join(parts[:2]) in known:
        return "/".join(parts[:2])
    return parts[0]


def main():
    table = read_table()
    every = list(layers(table))
    known = {own for own, _, _ in every}
    problems = 0
    for own, below, rule in every:
        allowed = {own, *below}
        # A layer's own walk leaves out the backends under it: they are layers of their own.
        for top, dirs, names in os.walk(os.path.join(ROOT, own)):
            dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(top, d), ROOT) not in known]
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(top, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match or "/" not in match.group(1):
                            continue
                        target = folder_of(match.group(1), known)
                        if target in allowed or target not in known:
                            continue
                        print('%s:%d: #include "%s": layering: %s may include %s only (cmake/layers.txt: %s)' % (
                            os.path.relpath(path, ROOT), number, match.group(1), own,
                            ", ".join(sorted(allowed)), rule))
                        problems += 1
    if problems:
        print("%d include(s) break the layers" % problems)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
