#!/usr/bin/env python3
"""Fails when a source includes a folder above its own layer.

    tools/check-layers.py [ROOT]

The layers, top to bottom: app; identity, portal, player (beside each
other, none including another); common; platform, with res beside it. A
backend (platform/<name>/) includes the portable platform headers and its own
folder only. Prints every include that breaks this and exits 1, or exits 0.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
BACKENDS = ("headless", "posix", "gtk", "win32")
# Which top folders each layer may include.
ALLOWED = {
    "app": {"app", "identity", "portal", "player", "common", "platform", "res"},
    "identity": {"identity", "common", "platform"},
    "portal": {"portal", "common", "platform", "res"},
    "player": {"player", "common", "platform", "res"},
    "common": {"common", "platform"},
    "res": {"res", "platform"},
    "platform": {"platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    parts = os.path.relpath(path, ROOT).split(os.sep)
    return parts[0], (parts[1] if parts[0] == "platform" and len(parts) > 2 else None)


def broken(path):
    layer, backend = layer_of(path)
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/")
            if target[0] not in ALLOWED[layer]:
                yield number, match.group(1), "%s may not include %s/" % (layer, target[0])
            elif target[0] == "platform" and len(target) > 2:
                # platform/<backend>/...: only that backend's own sources.
                if target[1] in BACKENDS and target[1] != backend:
                    yield number, match.group(1), "only platform/%s/ includes it" % target[1]


def main():
    problems = 0
    for layer in ALLOWED:
        for top, _, names in os.walk(os.path.join(ROOT, layer)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(top, name)
                for number, include, why in broken(path):
                    print("%s:%d: #include \"%s\": %s" % (os.path.relpath(path, ROOT), number, include, why))
                    problems += 1
    if problems:
        print("%d include(s) point up or across the layers" % problems)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
