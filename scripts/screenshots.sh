#!/usr/bin/env bash
# Pictures of the window with the demonstration unit on three screens: 1366x768 at 125 %,
# 1280x1024 at 200 % and 1920x1080 at 100 %. Each screen gets a folder under
# build/test-output/screenshots (or the folder given) with the whole screen at the top of the
# window's content and scrolled to its end (screen-top.png, screen-bottom.png), each tab
# (window-page-N.png), the status bar while everything is written to the unit
# (window-writing.png), and the handover report of what the pages showed (report.pdf and its
# pages as report-N.png).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
OUT="${1:-$BUILD/test-output/screenshots}"
for tool in xvfb-run pdftoppm; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: apt-get install xvfb poppler-utils" >&2
    exit 1
  fi
done
shoot() {
  local screen="$1" scale="$2" name="$3"
  rm -rf "${OUT:?}/$name"
  mkdir -p "$OUT/$name"
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" TELVORA_SCREENSHOTS="$OUT/$name" \
    timeout 90 xvfb-run -a -s "-screen 0 ${screen}x24" "$BUILD/window/telvora" --demo
  ls "$OUT/$name"/window-page-*.png "$OUT/$name"/window-writing.png >/dev/null
  pdftoppm -r 80 -png "$OUT/$name/report.pdf" "$OUT/$name/report"
  echo "$OUT/$name"
}
shoot 1366x768 1.25 1366x768-125
shoot 1280x1024 2 1280x1024-200
shoot 1920x1080 1 1920x1080-100
