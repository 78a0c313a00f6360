#!/usr/bin/env bash
# Sets up a test machine's root file system after the packages are in.
#   tests/seat-vm/configure-guest.sh seat ROOTFS VIDEOS_DIR
#     the seat as staff leave it after installing the package: server_url
#     set, the service enabled, the Korean locale generated; no network.
#   tests/seat-vm/configure-guest.sh bare ROOTFS VIDEOS_DIR SSH_PUBLIC_KEY
#     a bare machine for the playbook: the package's dependencies are there
#     (the guest has no mirror) but not the package; root reachable over SSH
#     with that key on the one network card; no apt source of its own.
# Both get the demo portal as a unit and a root shell on the second serial
# port for the test's driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1
rootfs=$2
videos=$3

echo seat > "$rootfs/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 seat\n' > "$rootfs/etc/hosts"
echo '/dev/vda / ext4 rw,errors=remount-ro 0 1' > "$rootfs/etc/fstab"

# The demo portal, on 127.0.0.1:5560 before the kiosk starts; its events
# (portal opened, page loaded) are what the test counts sessions by.
install -D -m 0644 "$root/tools/demo_portal.py" "$rootfs/usr/local/lib/nilo-vod-demo/demo_portal.py"
mkdir -p "$rootfs/srv/nilo-vod-demo"
cp -r "$videos" "$rootfs/srv/nilo-vod-demo/videos"
cat > "$rootfs/etc/systemd/system/nilo-vod-demo-portal.service" <<'UNIT'
[Unit]
Description=Nilo-VOD demo portal on 127.0.0.1:5560
Before=nilo-vod.service

[Service]
DynamicUser=yes
LogsDirectory=nilo-vod-demo
ExecStart=/usr/bin/python3 /usr/local/lib/nilo-vod-demo/demo_portal.py --port 5560 --videos /srv/nilo-vod-demo/videos --log /var/log/nilo-vod-demo/events.jsonl

[Install]
WantedBy=multi-user.target
UNIT

# The driver reads the session's state through this.
install -m 0755 "$root/tests/seat-vm/seat_state.py" "$rootfs/usr/local/bin/seat-state"

# The driver's shell: raw, no echo, not interactive (stderr is not the port).
cat > "$rootfs/etc/systemd/system/seat-test-shell.service" <<'UNIT'
[Unit]
Description=Root shell on ttyS1 for the seat test's driver
After=systemd-user-sessions.service

[Service]
ExecStart=/bin/sh -c 'stty raw -echo && exec /bin/bash --noprofile --norc'
# Plain output: no colours, no pager.
Environment=SYSTEMD_COLORS=0 SYSTEMD_PAGER= TERM=dumb
StandardInput=tty
StandardOutput=tty
StandardError=journal
TTYPath=/dev/ttyS1
Restart=always
RestartSec=0

[Install]
WantedBy=multi-user.target
UNIT

chroot "$rootfs" systemctl enable --quiet nilo-vod-demo-portal.service seat-test-shell.service
chroot "$rootfs" systemctl set-default --quiet graphical.target
# Nothing scheduled to run in the background while the checks are timed.
chroot "$rootfs" systemctl mask --quiet apt-daily.timer apt-daily-upgrade.timer man-db.timer \
  e2scrub_all.timer fstrim.timer logrotate.timer dpkg-db-backup.timer
for timer in "$rootfs"/lib/systemd/system/prometheus-node-exporter-*.timer; do
  if [ -e "$timer" ]; then chroot "$rootfs" systemctl mask --quiet "$(basename "$timer")"; fi
done

case $kind in
seat)
  # The Korean locale a Korean seat runs in (a row makes it the system's),
  # generated as staff generate it.
  echo "ko_KR.UTF-8 UTF-8" >> "$rootfs/etc/locale.gen"
  chroot "$rootfs" locale-gen >/dev/null
  # What staff do after installing the package.
  sed -i 's|^server_url=.*|server_url=http://127.0.0.1:5560/authsvl|' "$rootfs/etc/nilo-vod/config.ini"
  chroot "$rootfs" systemctl enable --quiet nilo-vod.service
  # The bare machine's tools, not run on this seat, which has no network.
  chroot "$rootfs" systemctl disable --quiet ssh.service prometheus-node-exporter.service
  ;;
bare)
  chroot "$rootfs" dpkg --purge nilo-vod >/dev/null
  chroot "$rootfs" systemctl disable --quiet prometheus-node-exporter.service
  install -d -m 0700 "$rootfs/root/.ssh"
  install -m 0600 "$4" "$rootfs/root/.ssh/authorized_keys"
  cat > "$rootfs/etc/systemd/network/20-wired.network" <<'NETWORK'
[Match]
Name=en*

[Network]
DHCP=ipv4
NETWORK
  chroot "$rootfs" systemctl enable --quiet systemd-networkd.service ssh.service
  # Packages come only from the library's repository, which the playbook adds.
  rm -f "$rootfs/etc/apt/sources.list" "$rootfs"/etc/apt/sources.list.d/*
  rm -rf "$rootfs"/var/lib/apt/lists/*
  ;;
*)
  echo "configure-guest.sh: seat or bare, not $kind" >&2
  exit 2
  ;;
esac
