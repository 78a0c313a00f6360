#!/usr/bin/env bash
# Installs, from Debian's packages, what building and testing need.
#   tools/install-deps.sh build     compiler, CMake, GoogleTest
#   tools/install-deps.sh desktop   the Linux desktop program: GTK, WebKitGTK, GStreamer, libhangul, libseccomp,
#                                   bubblewrap (the page sandbox), Xvfb, openssl (the TLS tests' certificates),
#                                   and for its tests and package: openbox, IceWM, ImageMagick, procps, dpkg-dev,
#                                   lintian, and the Korean locales (ko_KR.UTF-8, ko_KR.EUC-KR)
#   tools/install-deps.sh hardening clang with its sanitizer and libFuzzer runtimes
#   tools/install-deps.sh vm        the booted-seat test: mmdebstrap, QEMU, GStreamer for its sample videos,
#                                   SSH and socat to reach the bare machine the playbook makes a seat
#   tools/install-deps.sh fleet     Prometheus (with promtool) and the node exporter, reprepro, gpg,
#                                   ansible-core and ansible-lint, for the tests of the library's
#                                   files (packaging/fleet/)
# Packages already present are left alone, so a second run is quick.
set -euo pipefail

build_packages=(g++ cmake make pkg-config googletest libgtest-dev libgmock-dev python3)
desktop_packages=(libgtk-3-dev libwebkit2gtk-4.1-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libseccomp-dev
  libhangul-dev gstreamer1.0-vaapi locales x11-xkb-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-tools gstreamer1.0-gtk3 gstreamer1.0-gl gstreamer1.0-x
  xvfb xauth xdotool xclip x11-apps x11-utils dbus fonts-noto-cjk openbox icewm imagemagick dpkg-dev lintian python3-gi
  bubblewrap openssl procps)
hardening_packages=(clang libclang-rt-dev llvm)
vm_packages=(mmdebstrap gpg e2fsprogs qemu-system-x86 python3 gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-bad gstreamer1.0-libav openssh-client socat)
fleet_packages=(prometheus prometheus-node-exporter python3 python3-yaml reprepro gpg dpkg-dev ansible-core ansible-lint)

wanted=()
for group in "$@"; do
  case "$group" in
    build) wanted+=("${build_packages[@]}") ;;
    desktop) wanted+=("${build_packages[@]}" "${desktop_packages[@]}") ;;
    hardening) wanted+=("${build_packages[@]}" "${hardening_packages[@]}") ;;
    vm) wanted+=("${vm_packages[@]}") ;;
    fleet) wanted+=("${fleet_packages[@]}") ;;
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The kiosk's tests run it as a Korean seat does, in both Korean locales.
if [[ " $* " == *" desktop "* ]]; then
  need_locales=""
  for entry in "ko_KR.UTF-8 UTF-8:ko_KR.utf8" "ko_KR.EUC-KR EUC-KR:ko_KR.euckr"; do
    locale -a 2>/dev/null | grep -qx "${entry#*:}" && continue
    grep -qx "${entry%%:*}" /etc/locale.gen 2>/dev/null || echo "${entry%%:*}" | $sudo tee -a /etc/locale.gen >/dev/null
    need_locales=1
  done
  if [ -n "$need_locales" ]; then $sudo locale-gen >/dev/null; fi
fi
[ ${#missing[@]} -eq 0 ] && exit 0

# Debian's Prometheus and node exporter packages start and enable their
# services (ports 9090 and 9100 on every interface); the tests run their own
# on loopback, so the ones installed here are stopped and left disabled.
for service in prometheus prometheus-node-exporter; do
  [[ " ${missing[*]} " == *" $service "* ]] || continue
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now "$service.service" >/dev/null 2>&1 || true
  else
    $sudo invoke-rc.d "$service" stop >/dev/null 2>&1 || true
  fi
done
