#!/usr/bin/env bash
# Builds the booted seat's disk: Debian 12 ("important" packages, a kernel,
# systemd) with the nilo-vod package installed the way staff install it, the
# demo portal as a unit, and a root shell on the second serial port for the
# test's driver. Packages come through this machine's own apt sources.
# With an SSH public key, also the disk of a bare machine made from the same
# packages less nilo-vod, for the playbook (configure-guest.sh bare).
#   tests/seat-vm/build-image.sh PACKAGE.deb VIDEOS_DIR OUT_DIR [SSH_PUBLIC_KEY]
# OUT_DIR gets seat.img (the root file system, ext4), vmlinuz and initrd.img,
# and bare.img with a key.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package=$(readlink -f "$1")
videos=$(readlink -f "$2")
out=$3
public_key=${4:-}

mkdir -p "$out"
rootfs="$out/rootfs"
# --one-file-system: never into a mount that a killed run left inside.
rm -rf --one-file-system "$rootfs" "$out/bare-rootfs" "$out/seat.img" "$out/bare.img"

# The host's apt sources as they are (deb822 .sources and one-line .list files).
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "no apt sources on this machine" >&2; exit 1; }

# The package goes in through apt like `apt-get install ./nilo-vod_....deb`,
# which brings its dependencies (Xorg, WebKitGTK, GStreamer, fonts); the
# hook makes the file reachable under the same path inside the new system.
# SSH, sudo, the node exporter and python3-apt are for the bare machine,
# whose playbook finds no mirror.
mmdebstrap --mode=root --variant=important \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  --include=linux-image-amd64,udev,dbus,python3,locales,keyboard-configuration,openssh-server,sudo,python3-apt,prometheus-node-exporter,"$package" \
  --aptopt='Acquire::Languages "none"' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
  --dpkgopt='path-include=/usr/share/doc/nilo-vod/*' \
  bookworm "$rootfs" "${sources[@]}"

ext4_image() {
  local size_mb=$(( $(du -sm "$1" | cut -f1) * 13 / 10 + 512 ))
  mke2fs -q -t ext4 -L seat -d "$1" "$2" "${size_mb}M"
  rm -rf --one-file-system "$1"
}

if [ -n "$public_key" ]; then
  cp -a "$rootfs" "$out/bare-rootfs"
  "$here/configure-guest.sh" bare "$out/bare-rootfs" "$videos" "$public_key"
  ext4_image "$out/bare-rootfs" "$out/bare.img"
fi

"$here/configure-guest.sh" seat "$rootfs" "$videos"
# The same package again on the seat, to be installed over itself as an update.
install -m 0644 "$package" "$rootfs/root/nilo-vod.deb"

cp "$(readlink -f "$rootfs/vmlinuz")" "$out/vmlinuz"
cp "$(readlink -f "$rootfs/initrd.img")" "$out/initrd.img"
ext4_image "$rootfs" "$out/seat.img"
