#!/usr/bin/env bash
# Builds nilo-vod and runs the kiosk benchmark beside Debian's Chromium, or
# with --uptime first, the day's-uptime benchmark (bench/uptime.py) alone.
#   bench/run.sh [--runs N] [--film-minutes M] [--before other/nilo-vod] [--idle-cpu-seconds S]
#                [--allow-others]
#   bench/run.sh --uptime [--scale 0.1] [--film-seconds S] [--csv FILE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_BUILD_DIR:-$root/build/bench}
bench=kiosk_bench.py
if [ "${1:-}" = "--uptime" ]; then
  bench=uptime.py
  shift
fi

"$root/tools/install-deps.sh" desktop
# python3-xlib to read the screen and send input; Chromium only to compare with.
missing=()
/usr/bin/python3 -c "import Xlib.ext.xtest" 2>/dev/null || missing+=(python3-xlib)
[ "$bench" = uptime.py ] || command -v chromium >/dev/null || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNILO_BUILD_GTK=ON -DNILO_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target nilo-vod
# Debian's python3, which has python3-xlib.
exec /usr/bin/python3 "$root/bench/$bench" --program "$build/platform/gtk/nilo-vod" "$@"
