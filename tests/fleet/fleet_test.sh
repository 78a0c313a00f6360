#!/usr/bin/env bash
# The library's files of packaging/fleet/: the monitoring files against
# Debian's real Prometheus, promtool and node exporter; the seats' package
# repository with reprepro, gpg and apt; the playbook with ansible-core and
# ansible-lint. What they need is installed first if the machine lacks it.
#   tests/fleet/fleet_test.sh [SEATS_DIR]
# SEATS_DIR: a folder of seats' metrics files (*.prom, three or more) written
# by real kiosks; without it the seats' files are made from sample.prom.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/tools/install-deps.sh" fleet
# Debian's Python, which install-deps gave python3-yaml.
/usr/bin/python3 "$root/tests/fleet/seat_rollout_test.py"
/usr/bin/python3 "$root/tests/fleet/fleet_test.py" "$@"
