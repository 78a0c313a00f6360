#!/usr/bin/env bash
# Builds the media process's subtitle reader alone (g++ and GLib) and times
# it on subtitle files made to be slow to read.
#   bench/subtitles.sh [--runs N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_BUILD_DIR:-$root/build/bench}
mkdir -p "$build"
# shellcheck disable=SC2046
g++ -std=c++17 -O2 -I"$root" "$root/bench/subtitles_bench.cpp" "$root/platform/gtk/media/subtitles.cpp" \
  $(pkg-config --cflags --libs glib-2.0) -o "$build/subtitles_bench"
exec "$build/subtitles_bench" "$@"
