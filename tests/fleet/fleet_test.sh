#!/usr/bin/env bash
# The monitoring files of packaging/fleet/ against Debian's real Prometheus,
# promtool and node exporter, installed first if the machine lacks them.
#   tests/fleet/fleet_test.sh [SEATS_DIR]
# SEATS_DIR: a folder of seats' metrics files (*.prom, three or more) written
# by real kiosks; without it the seats' files are made from sample.prom.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/install-deps.sh" fleet
# Debian's Python, which install-deps gave python3-yaml.
exec /usr/bin/python3 "$root/tests/fleet/fleet_test.py" "$@"
