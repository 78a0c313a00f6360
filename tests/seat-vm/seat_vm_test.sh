#!/usr/bin/env bash
# The kiosk session on a booted seat: a Debian 12 virtual machine made from
# the package (apt-get install of the .deb, systemd, Xorg, the demo portal as
# a unit), booted in QEMU without network, and the session checked and broken
# as staff would; prints one table with the times to the portal. Then a bare
# machine of the same packages less nilo-vod, made a seat, changed and
# updated by the library's playbook over SSH from the library's repository
# (tests/seat-vm/fleet_checks.py); a second table.
#   tests/seat-vm/seat_vm_test.sh [PACKAGE.deb]      (default: build/test/nilo-vod_*.deb)
# Takes both cores for about three quarters of an hour: run it alone. Needs
# root (the disk is built with mmdebstrap in root mode) and Debian's mirror,
# nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$@"
fi
package=$(readlink -f "${1:-$(ls "$root"/build/test/nilo-vod_*.deb)}")
work=${NILO_SEAT_VM_DIR:-$root/build/seat-vm}

"$root/tools/install-deps.sh" vm fleet

# Nothing from an earlier run: the disk is made from this package.
rm -rf --one-file-system "$work"
mkdir -p "$work"
started=$(date +%s)
"$root/tools/make-sample-videos.sh" "$work/videos" >/dev/null
# The library's key to its seats, for the bare machine's root.
ssh-keygen -q -t ed25519 -N "" -C "seat test" -f "$work/staff-key"
nice "$root/tests/seat-vm/build-image.sh" "$package" "$work/videos" "$work/disk" "$work/staff-key.pub" \
  > "$work/image.log" 2>&1 || {
  tail -n 30 "$work/image.log" >&2
  echo "the seat's disk could not be built (whole log: $work/image.log)" >&2
  exit 1
}
echo "seat disk built in $(( $(date +%s) - started )) s"

status=0
# Each limit only stops a hang: on a quiet machine the seat's table takes
# about 13 minutes and the fleet's about 25. One after the other: at the same
# time they are no quicker (both machines are busy).
nice timeout 1200 python3 "$root/tests/seat-vm/checks.py" "$work/disk" "$work/run" || status=$?
# The fleet's machine mostly runs one program at a time; whoever runs this
# script may use the other core from here on (tools/test.sh builds).
touch "$work/seat-table-done"
echo
nice timeout 2400 python3 "$root/tests/seat-vm/fleet_checks.py" "$work/disk" "$work/fleet" "$package" \
  "$work/staff-key" || status=$?
echo "seat VM test: $(( $(date +%s) - started )) s in all; logs and screen dumps in $work/run and $work/fleet"
exit $status
