#!/usr/bin/env bash
# Cross-builds the toolkit-free programs and their tests for 64-bit Windows, runs the tests
# under Wine with a simulated unit on a Linux pseudo-terminal behind COM5 and a Linux relay
# server, and checks that telvora-cli.exe writes and shows what the Linux build does.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LINUX_BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
WIN_BUILD="${TELVORA_WIN_BUILD_DIR:-$ROOT/build-win}"
COM=5

stamp() { echo "[$(date +%T)] $*"; }

PACKAGES=(wine64 wine g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev cmake make g++
          libgtest-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  stamp "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Linux-side peers: the unit simulator and the relay server.
if [ ! -x "$LINUX_BUILD/tools/telvora-sim" ] || [ ! -x "$LINUX_BUILD/tools/telvora-relay" ] ||
   [ ! -x "$LINUX_BUILD/cli/telvora-cli" ]; then
  stamp "building the Linux peers"
  cmake -S "$ROOT" -B "$LINUX_BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$LINUX_BUILD" -j "$(nproc)" --target telvora-sim telvora-relay telvora-cli
fi

stamp "cross-building for Windows"
cmake -S "$ROOT" -B "$WIN_BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$WIN_BUILD" -j "$(nproc)"

WORK="$(mktemp -d)"
export WINEPREFIX="$WIN_BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
PIDS=()
cleanup() {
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

# The unit in its own session, so the Wine server never takes its pseudo-terminal as its
# controlling terminal; it prints the device path.
setsid "$LINUX_BUILD/tools/telvora-sim" --baud 0 >"$WORK/sim.out" 2>"$WORK/sim.err" &
PIDS+=($!)
for _ in $(seq 50); do
  [ -s "$WORK/sim.out" ] && break
  sleep 0.1
done
PTY="$(head -1 "$WORK/sim.out")"
ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com$COM"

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
