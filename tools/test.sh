#!/usr/bin/env bash
# Builds everything and runs every test. Installs what a fresh Debian machine
# lacks. The desktop tests run on a virtual screen (Xvfb) of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_BUILD_DIR:-$root/build/test}

# Everything at once, before any build: apt runs alone, and the sanitizer and
# Windows builds below start while the seats' machines run.
"$root/tools/install-deps.sh" desktop fleet vm hardening
"$root/tools/win32-install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNILO_BUILD_TESTS=ON -DNILO_BUILD_GTK=ON
cmake --build "$build" -j"$(nproc)"

# The Debian package: built, checked by lintian (no errors), and installed
# as a seat installs it; the end-to-end tests then run the installed program.
rm -f "$build"/nilo-vod_*.deb
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/nilo-vod_*.deb)
lintian --fail-on error "$package"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
(cd "$build" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall ./nilo-vod_*.deb)
export NILO_SEAT_PACKAGE=1

# A screen for the GTK and end-to-end tests; nothing else may be shown on it.
# Xvfb picks a free display number and tells it through the file.
screen=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$screen" >/dev/null 2>&1 &
xvfb=$!
meanwhile=""
trap 'kill $xvfb 2>/dev/null || true; rm -f "$screen"; [ -z "$meanwhile" ] || kill -- -"$meanwhile" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$screen" ] && break; sleep 0.1; done
[ -s "$screen" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$screen")

dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

# The package on a booted Debian 12 seat, then a bare machine made a seat by
# the library's playbook: virtual machines that take both cores for about
# three quarters of an hour, so no other test runs meanwhile. The fleet's
# machine runs mostly one program at a time: once its table starts, the
# sanitizer and Windows builds take the other core at the lowest priority,
# and their stages below find them built (or build again and tell the error).
# Their own session is a scheduling group of its own, whose priority is set
# apart from the processes' own (nice alone would not hold them back).
seat_tables=${NILO_SEAT_VM_DIR:-$root/build/seat-vm}
rm -f "$seat_tables/seat-table-done"
setsid bash -c 'while [ ! -e "$2/seat-table-done" ]; do sleep 10; done
  echo 19 2>/dev/null > /proc/self/autogroup || true
  lowest="nice -n 19 ionice -c 3"
  $lowest "$1/tools/hardening-build.sh" >/dev/null && $lowest "$1/tools/win32-test.sh" --build-only' \
  _ "$root" "$seat_tables" > "$build/builds-meanwhile.log" 2>&1 &
meanwhile=$!
"$root/tests/seat-vm/seat_vm_test.sh" "$package"
wait "$meanwhile" || true
meanwhile=""

# The tests again under the sanitizers (clang), and a short run of every fuzz target.
"$root/tools/hardening-test.sh"

# The library's monitoring files (packaging/fleet/) against the real Prometheus and node exporter.
"$root/tests/fleet/fleet_test.sh"

# Nilo-VOD.exe, built with MinGW and tested under Wine.
"$root/tools/win32-test.sh"
