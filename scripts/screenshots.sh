#!/usr/bin/env bash
# Pictures of the window with the demonstration unit on screens too small for it at their
# scale: 1366x768 at 125 % and 1280x1024 at 200 %. Each run leaves screen-top.png and
# screen-bottom.png (the whole screen, the window's content at its top and scrolled to its
# end) and the window's own pictures in a folder named after the screen.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$BUILD/screenshots}"
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing: apt-get install xvfb" >&2
  exit 1
fi
shoot() {
  local screen="$1" scale="$2" name="$3"
  rm -rf "${OUT:?}/$name"
  mkdir -p "$OUT/$name"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" TELVORA_SCREENSHOTS="$OUT/$name" \
    timeout 60 xvfb-run -a -s "-screen 0 ${screen}x24" "$BUILD/window/telvora" --demo
  ls "$OUT/$name"/*.png >/dev/null
  echo "$OUT/$name"
}
shoot 1366x768 1.25 1366x768-125
shoot 1280x1024 2 1280x1024-200
shoot 1920x1080 1 1920x1080-100
