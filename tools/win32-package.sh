#!/usr/bin/env bash
# Packs the zip a seat receives: the 32-bit Nilo-VOD.exe, config.ini.sample,
# config_url.ini.sample and README-admin.txt for the seat's administrator
# (from packaging/windows, with Windows line ends). The seat's own
# config.ini and config_url.ini are never in it, so unpacking a new release
# over an installed one keeps them.
#   tools/win32-package.sh [NILO_VOD_EXE] [OUTPUT_ZIP]
# Without arguments it packs the program of the 32-bit build in
# build/win32/i686 (or $NILO_WIN32_BUILD_DIR/i686), building it first when it
# is not there, and writes build/win32/Nilo-VOD-<version>.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_WIN32_BUILD_DIR:-$root/build/win32}
version=$(sed -n 's/^project(NiloVOD VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
exe=${1:-$build/i686/platform/win32/Nilo-VOD.exe}
out=${2:-$build/Nilo-VOD-$version.zip}

if [ ! -f "$exe" ]; then
  if [ $# -ge 1 ]; then
    echo "win32-package: no program at $exe" >&2
    exit 1
  fi
  "$root/tools/win32-install-deps.sh"
  cmake -S "$root" -B "$build/i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/i686" --target Nilo-VOD -j2
fi
command -v zip >/dev/null || "$root/tools/win32-install-deps.sh"
exe=$(readlink -f "$exe")
out=$(readlink -m "$out")

# The default servers the program was built with, for the samples' notes:
# from the build's cache (the program lies in <build>/platform/win32), else
# the defaults of CMakeLists.txt.
host() {  # NILO_SERVER_HOST_1 or _2
  local cache value
  cache=$(dirname "$exe")/../../CMakeCache.txt
  [ -f "$cache" ] && value=$(sed -n "s/^$1:STRING=//p" "$cache")
  [ -n "${value:-}" ] || value=$(sed -n "s/^set($1 \"\([^\"]*\)\".*/\1/p" "$root/CMakeLists.txt")
  echo "$value"
}
host1=$(host NILO_SERVER_HOST_1)
host2=$(host NILO_SERVER_HOST_2)
note='; This build names no real servers there: set server_url.'
if [ "$host1" != 192.0.2.10 ] || [ "$host2" != vod.example.org ]; then note=''; fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/Nilo-VOD"
cp "$exe" "$stage/Nilo-VOD/Nilo-VOD.exe"
# The seat needs no debugging information.
i686-w64-mingw32-strip "$stage/Nilo-VOD/Nilo-VOD.exe" 2>/dev/null || true
for file in config.ini.sample config_url.ini.sample README-admin.txt group-policy/IniFiles.xml; do
  sed -e "s|@HOST_1@|$host1|g" -e "s|@HOST_2@|$host2|g" -e "s|@VERSION@|$version|g" \
    -e "/^@PLACEHOLDER_NOTE@\$/{s//$note/;/^\$/d}" -e 's/$/\r/' \
    "$root/packaging/windows/$file" >"$stage/Nilo-VOD/$(basename "$file")"
done

mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$stage" && zip -q -r -X "$out" Nilo-VOD)
echo "$out"
