#!/usr/bin/env bash
# The Windows build and its tests: installs the cross compilers and Wine,
# builds the 32-bit Nilo-VOD.exe and its zip (and checks what the zip holds),
# builds the Windows backend's tests, and runs them and the end-to-end script
# under Wine and Xvfb. With --build-only, builds the program and its tests and
# stops there.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NILO_WIN32_BUILD_DIR:-$root/build/win32}
jobs=${NILO_WIN32_JOBS:-2}

"$root/tools/win32-install-deps.sh"

src=$root
sub=/platform/win32

build_for() {  # arch
  local t0=$SECONDS
  cmake -S "$src" -B "$build/$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$1.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build/$1" --target Nilo-VOD nilo_win32_tests -j"$jobs"
  echo "win32-test: $1 build took $((SECONDS - t0)) s"
}

# The shipped program is 32-bit. A host that cannot execute 32-bit code
# (some virtual machines refuse it) runs the same sources built for x86_64
# under 64-bit Wine instead.
build_for i686
# Built ahead of its tests (tools/test.sh does so while other tests run).
[ "${1:-}" = --build-only ] && exit 0
# The package, made as the script is run alone after a build.
zip=$(NILO_WIN32_BUILD_DIR=$build "$root/tools/win32-package.sh" | tail -1)
python3 - "$zip" <<'PY'
import re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = set(z.namelist())
texts = ["Nilo-VOD/config.ini.sample", "Nilo-VOD/config_url.ini.sample", "Nilo-VOD/README-admin.txt",
         "Nilo-VOD/IniFiles.xml"]
problems = ["lacks " + n for n in ["Nilo-VOD/Nilo-VOD.exe"] + texts if n not in names]
# The seat's own settings are never in it, so unpacking a release keeps them.
problems += [n + " would overwrite the seat's own" for n in ("Nilo-VOD/config.ini", "Nilo-VOD/config_url.ini") if n in names]
def keys(name):  # the settings a file sets: key=value lines that are no comment
    return dict(l.split("=", 1) for l in z.read(name).decode("ascii").splitlines() if "=" in l and not l.startswith(";"))
for name in (n for n in texts if n in names):
    text = z.read(name).decode("ascii")
    if re.search(r"(?<!\r)\n", text) or re.search(r"@\w+@", text):
        problems.append(name + " has lone line feeds or an unfilled field")
if "Nilo-VOD/config_url.ini.sample" in names and "url_num" in keys("Nilo-VOD/config_url.ini.sample"):
    problems.append("config_url.ini.sample selects a default server")
if "Nilo-VOD/config.ini.sample" in names:
    text = z.read("Nilo-VOD/config.ini.sample").decode("ascii")
    if keys("Nilo-VOD/config.ini.sample").get("server_url") != "" or "; The portal's authentication servlet" not in text:
        problems.append("config.ini.sample does not leave server_url empty and explained")
# The Group Policy items write the documented keys into the two files beside the program.
if "Nilo-VOD/IniFiles.xml" in names:
    import xml.etree.ElementTree as ET
    sample = keys("Nilo-VOD/config.ini.sample")
    for item in ET.fromstring(z.read("Nilo-VOD/IniFiles.xml")).iter("Properties"):
        known = item.get("property") in sample or item.get("property") in ("url_num", "allowed_sites", "blocked_sites")
        if item.get("path") not in ("C:\\Nilo-VOD\\config.ini", "C:\\Nilo-VOD\\config_url.ini") or not known:
            problems.append("IniFiles.xml writes %s into %s" % (item.get("property"), item.get("path")))
sys.exit("win32-test: the zip " + "; ".join(problems) if problems else 0)
PY
echo "win32-test: $(basename "$zip") holds the program, the two samples and the administrator's notes"
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  arch=i686
  export NILO_WINE=/usr/lib/wine/wine WINEARCH=win32
else
  echo "win32-test: this host cannot run 32-bit programs; testing the x86_64 build under 64-bit Wine"
  arch=x86_64
  export NILO_WINE=/usr/lib/wine/wine64
  build_for x86_64
fi

work=$(mktemp -d /tmp/nilo-win32-test.XXXXXX)
xvfb_pid=""
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

t0=$SECONDS
export WINEPREFIX=$work/prefix WINEDEBUG=-all
Xvfb -displayfd 7 -screen 0 1280x800x24 -nolisten tcp 7>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 150); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=:$(head -1 "$work/display")
WINEDLLOVERRIDES="mscoree,mshtml=" "$NILO_WINE" wineboot -i >/dev/null 2>&1
"$NILO_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
echo "win32-test: Wine prefix ready in $((SECONDS - t0)) s"

status=0
t0=$SECONDS
echo "== Windows backend tests ($arch, under Wine)"
timeout 600 "$NILO_WINE" "$build/$arch$sub/tests/nilo_win32_tests.exe" || status=1
echo "win32-test: backend tests took $((SECONDS - t0)) s"

t0=$SECONDS
echo "== end-to-end ($arch Nilo-VOD.exe, under Wine)"
timeout 900 python3 "$root/tests/win32/e2e_test.py" "$build/$arch$sub/Nilo-VOD.exe" \
  "$build/$arch$sub/tests/nilo_win32_tests.exe" || status=1
echo "win32-test: end-to-end took $((SECONDS - t0)) s"
exit $status
