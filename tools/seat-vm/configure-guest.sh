#!/usr/bin/env bash
# Sets up the test seat's root file system after the packages are in:
# staff's steps (server_url, the service enabled), the demo portal as a unit,
# and a root shell on the second serial port for the test's driver.
#   tools/seat-vm/configure-guest.sh ROOTFS VIDEOS_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rootfs=$1
videos=$2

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
install -m 0755 "$root/tools/seat-vm/seat_state.py" "$rootfs/usr/local/bin/seat-state"

# The Korean locale a Korean seat runs in (the last row makes it the
# system's), generated as staff generate it.
echo "ko_KR.UTF-8 UTF-8" >> "$rootfs/etc/locale.gen"
chroot "$rootfs" locale-gen >/dev/null

# What staff do after installing the package.
sed -i 's|^server_url=.*|server_url=http://127.0.0.1:5560/authsvl|' "$rootfs/etc/nilo-vod/config.ini"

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

chroot "$rootfs" systemctl enable --quiet nilo-vod.service nilo-vod-demo-portal.service seat-test-shell.service
chroot "$rootfs" systemctl set-default --quiet graphical.target
# Nothing scheduled to run in the background while the checks are timed.
chroot "$rootfs" systemctl mask --quiet apt-daily.timer apt-daily-upgrade.timer man-db.timer \
  e2scrub_all.timer fstrim.timer logrotate.timer dpkg-db-backup.timer
