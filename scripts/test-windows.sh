#!/usr/bin/env bash
# Cross-builds the programs and their tests for 64-bit Windows, the window against a static Qt
# built from Debian's source (scripts/build-qt-windows.sh, cached outside the clone), runs the
# tests under Wine with a simulated unit on a Linux pseudo-terminal behind COM5 and a Linux relay
# server, checks that telvora-cli.exe writes and shows what the Linux build does, runs the window
# through a scripted round on the unit on a virtual display, and builds and tries the installer.
# Pictures, the report and the logs of the window's run go to build-win/test-output/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LINUX_BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
WIN_BUILD="${TELVORA_WIN_BUILD_DIR:-$ROOT/build-win}"
COM=5

stamp() { echo "[$(date +%T)] $*"; }

PACKAGES=(wine64 wine g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev cmake make g++
          libgtest-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n ninja-build dpkg-dev
          xvfb fonts-dejavu-core nsis poppler-utils)
# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
install_packages "${PACKAGES[@]}"

# The Linux-side peers: the unit simulator and the relay server.
if [ ! -x "$LINUX_BUILD/tools/telvora-sim" ] || [ ! -x "$LINUX_BUILD/tools/telvora-relay" ] ||
   [ ! -x "$LINUX_BUILD/cli/telvora-cli" ]; then
  stamp "building the Linux peers"
  cmake -S "$ROOT" -B "$LINUX_BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$LINUX_BUILD" -j "$(nproc)" --target telvora-sim telvora-relay telvora-cli
fi

# Built once per machine (a cold build takes a while); a complete cache is taken at once.
stamp "Qt for Windows"
# TELVORA_WINDOWS_QT=if-cached leaves the window out on a machine without the cache, for a run
# with a time budget; by default a missing Qt is built.
if [ "${TELVORA_WINDOWS_QT:-build}" = if-cached ]; then
  QT_WINDOWS="$("$ROOT/scripts/build-qt-windows.sh" --if-cached | tail -1)" || QT_WINDOWS=""
else
  QT_WINDOWS="$("$ROOT/scripts/build-qt-windows.sh" | tail -1)"
fi
GUI=ON
[ -n "$QT_WINDOWS" ] || GUI=OFF

stamp "cross-building for Windows"
cmake -S "$ROOT" -B "$WIN_BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$QT_WINDOWS" -DTELVORA_GUI="$GUI" >/dev/null
cmake --build "$WIN_BUILD" -j "$(nproc)"
[ "$GUI" = OFF ] || [ -f "$WIN_BUILD/window/telvora.exe" ]
OUT="$WIN_BUILD/test-output"
rm -rf "$OUT"
mkdir -p "$OUT"

WORK="$(mktemp -d)"
export WINEPREFIX="$WIN_BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
PIDS=()
cleanup() {
  # What the window's runs noted, kept for a look after a failure.
  cp "$WORK"/*.log "$OUT/" 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

stamp "starting Wine"
# One server for every program of the run; its output must not hold CI's pipe open. The server
# starts in the prefix, which a fresh build folder does not have yet.
mkdir -p "$WINEPREFIX"
wineserver -p >"$WORK/wineserver.log" 2>&1
wineboot -i >"$WORK/wineboot.log" 2>&1

# The window's programs draw on a virtual display, wider than 1024 pixels as a laptop's.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  [ -s "$WORK/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -1 "$WORK/display")"

# A fresh prefix has none of Windows' fonts: Debian's DejaVu stands in for the dialogs' fonts.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
{
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Arial" "Microsoft Sans Serif"; do
    printf '"%s"="DejaVu Sans"\r\n' "$face"
  done
} >"$WORK/fonts.reg"
wine regedit /S "$(winepath -w "$WORK/fonts.reg")" >/dev/null 2>&1

# The unit in its own session, so the Wine server never takes its pseudo-terminal as its
# controlling terminal; it prints the device path. A unit started anew holds its settings as
# delivered.
SIM_PID=""
start_unit() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; fi
  : >"$WORK/sim.out"
  setsid "$LINUX_BUILD/tools/telvora-sim" --baud 0 >"$WORK/sim.out" 2>>"$WORK/sim.err" &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  for _ in $(seq 50); do
    [ -s "$WORK/sim.out" ] && break
    sleep 0.1
  done
  PTY="$(head -1 "$WORK/sim.out")"
  ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com$COM"
}
start_unit

RELAY_PORT=18080
setsid "$LINUX_BUILD/tools/telvora-relay" --demo --listen 127.0.0.1 --port "$RELAY_PORT" \
  >"$WORK/relay.log" 2>&1 &
PIDS+=($!)

export TELVORA_TEST_PORT="COM$COM" TELVORA_TEST_RELAY="127.0.0.1:$RELAY_PORT"

stamp "running the tests under Wine"
# One unit on one port: the programs take turns.
ctest --test-dir "$WIN_BUILD" --output-on-failure -j 1 --timeout 120

stamp "comparing telvora-cli.exe with the Linux build"
CLI_EXE="$WIN_BUILD/cli/telvora-cli.exe"
CLI_LINUX="$LINUX_BUILD/cli/telvora-cli"
cd "$WORK"
wine "$CLI_EXE" --port "COM$COM" read win.cfg
"$CLI_LINUX" --port "$PTY" read linux.cfg
cmp win.cfg linux.cfg
wine "$CLI_EXE" show win.cfg | tr -d '\r' >win.json
"$CLI_LINUX" show linux.cfg >linux.json
cmp win.json linux.json
wine "$CLI_EXE" --port none --relay-server 127.0.0.1 --relay-port "$RELAY_PORT" firmware \
  2>win-relay.log | tr -d '\r' >win-firmware.txt
"$CLI_LINUX" --port none --relay-server 127.0.0.1 --relay-port "$RELAY_PORT" firmware \
  2>linux-relay.log >linux-firmware.txt
cmp win-firmware.txt linux-firmware.txt
[ -s win-firmware.txt ]
stamp "Windows build checked: $(cat win-firmware.txt)"

if [ "$GUI" = OFF ]; then
  stamp "the window, the PDF report and the installer left out: no Qt for Windows on this machine"
  exit 0
fi

stamp "the report as PDF from telvora-cli.exe"
# Its Czech title, drawn with the system's fonts, reads back from the PDF.
REPORT_TITLE="$(sed -n 's/^TELVORA_STRING(kStrReportTitle, [0-9]*, "\(.*\)").*/\1/p' \
  "$ROOT/resources/string_table.def")"
wine "$CLI_EXE" report win.cfg --output cli-report.pdf 2>cli-report.log
pdftotext -enc UTF-8 cli-report.pdf - >cli-report.txt
grep -qF "$REPORT_TITLE" cli-report.txt

stamp "the window under Wine: a round on the unit at COM$COM"
# The unit keeps bits of its own in its blocks (two of the analog flags) that no page shows and
# that a write from the window leaves clear. Once the window has written the unit's blocks back
# as it read them, the unit holds only what the pages show, and a file saved from the pages
# can equal its blocks byte for byte.
start_unit
WINDOW_EXE="$WIN_BUILD/window/telvora.exe"
printf 'find\nread\nwrite\n' >settle.txt
TELVORA_SMOKE="$(winepath -w "$WORK/settle.txt")" wine "$WINDOW_EXE" --com "$COM=COM$COM"
"$CLI_LINUX" --port "$PTY" read unit-before.cfg
# A settings file that differs from the unit in the relay user's name: the first field of the
# internet block, whose 128 bytes end the file.
cp unit-before.cfg changed.cfg
user_at=$(($(stat -c %s changed.cfg) - 128))
dd if=/dev/zero of=changed.cfg bs=1 seek="$user_at" count=64 conv=notrunc status=none
printf 'Wine' | dd of=changed.cfg bs=1 seek="$user_at" conv=notrunc status=none
cat >round.txt <<'SCRIPT'
# Found, read whole and saved; a changed file loaded and written; the report and pictures.
find
read
save unit.cfg
picture window-read.png
load changed.cfg
write
report report.pdf
picture window.png
SCRIPT
status=0
TELVORA_SMOKE="$(winepath -w "$WORK/round.txt")" wine "$WINDOW_EXE" --com "$COM=COM$COM" ||
  status=$?
cat round.txt.log
cp window-read.png window.png report.pdf "$OUT/" 2>/dev/null || true
[ "$status" -eq 0 ]
# The window's file is the unit's three blocks as the Linux command line reads them.
cmp unit.cfg unit-before.cfg
# The changed file went to the unit whole.
"$CLI_LINUX" --port "$PTY" read after.cfg
cmp after.cfg changed.cfg
pdftotext -enc UTF-8 report.pdf report.txt
grep -qF "$REPORT_TITLE" report.txt
grep -qx "Wine" report.txt
pdftoppm -r 60 -png -f 1 -l 1 report.pdf "$OUT/report"

stamp "the installer and the zip"
mapfile -t packages < <(TELVORA_WIN_BUILD_DIR="$WIN_BUILD" "$ROOT/scripts/package-windows.sh")
SETUP="${packages[0]}"
ZIP="${packages[1]}"
cmake -E tar tf "$ZIP" | tr -d '\r' >zip.txt
grep -q "/telvora.exe$" zip.txt
grep -q "/telvora-cli.exe$" zip.txt
wine "$SETUP" /S
INSTALLED="$WINEPREFIX/drive_c/Program Files/Telvora"
# Each check stands alone: under set -e a failure before the last link of an && list, or a
# negated command, would pass unnoticed.
[ -f "$INSTALLED/telvora.exe" ]
[ -f "$INSTALLED/telvora-cli.exe" ]
MENU="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
[ -f "$MENU/$(sed -n 's/^Name\[cs\]=//p' "$ROOT/packaging/cz.telvora.Configurator.desktop").lnk" ]
# The installed window starts, shows itself and ends.
printf 'picture installed.png\n' >installed.txt
TELVORA_SMOKE="$(winepath -w "$WORK/installed.txt")" wine 'C:\Program Files\Telvora\telvora.exe'
cp installed.png "$OUT/window-installed.png"
wine 'C:\Program Files\Telvora\telvora-cli.exe' show win.cfg | tr -d '\r' | cmp - linux.json
# The uninstaller copies itself away and returns at once; what it removes goes meanwhile.
wine 'C:\Program Files\Telvora\uninstall.exe' /S
# Its registry key goes last.
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Telvora'
for _ in $(seq 300); do
  [ -e "$INSTALLED/telvora.exe" ] || [ -e "$INSTALLED/uninstall.exe" ] ||
    wine reg query "$uninstall_key" >/dev/null 2>&1 || break
  sleep 0.2
done
[ ! -e "$INSTALLED/telvora.exe" ]
[ ! -e "$INSTALLED/uninstall.exe" ]
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
  echo "the uninstaller left its registry key" >&2
  exit 1
fi
stamp "Windows window and installer checked: $SETUP"
