#!/usr/bin/env bash
# Builds nilo-vod and runs the kiosk benchmark beside Debian's Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_BUILD_DIR:-$root/build/bench}

"$root/tools/install-deps.sh" desktop
# Chromium to compare with, and python3-xlib to read the screen and send input.
missing=()
command -v chromium >/dev/null || missing+=(chromium)
/usr/bin/python3 -c "import Xlib.ext.xtest" 2>/dev/null || missing+=(python3-xlib)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNILO_BUILD_GTK=ON -DNILO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target nilo-vod
# Debian's python3, which has python3-xlib.
exec /usr/bin/python3 "$root/bench/kiosk_bench.py" --program "$build/platform/gtk/nilo-vod" "$@"
