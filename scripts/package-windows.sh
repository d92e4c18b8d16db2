#!/usr/bin/env bash
# The Windows installer and zip from a Windows build (scripts/test-windows.sh makes one in
# build-win/): telvora-setup-VERSION.exe, built with NSIS, and telvora-VERSION-windows-x64.zip
# with the same programs, both in build-win/package/. Prints the two paths.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WIN_BUILD="${TELVORA_WIN_BUILD_DIR:-$ROOT/build-win}"
OUT="$WIN_BUILD/package"

VERSION="$(sed -n 's/^project(telvora VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
# The menu entry is called as the Linux desktop's entry is in Czech.
APP_NAME="$(sed -n 's/^Name\[cs\]=//p' "$ROOT/packaging/cz.telvora.Configurator.desktop")"

for program in window/telvora.exe cli/telvora-cli.exe; do
  if [ ! -f "$WIN_BUILD/$program" ]; then
    echo "package-windows: $WIN_BUILD/$program is missing; build the window for Windows first" >&2
    exit 1
  fi
done
command -v makensis >/dev/null || {
  echo "package-windows: makensis is missing (Debian: nsis)" >&2
  exit 1
}

STAGE="$OUT/telvora-$VERSION"
rm -rf "$OUT"
mkdir -p "$STAGE"
for program in window/telvora.exe cli/telvora-cli.exe; do
  x86_64-w64-mingw32-strip -o "$STAGE/$(basename "$program")" "$WIN_BUILD/$program"
done
# Windows' own editor wants CR LF line ends.
sed 's/$/\r/' "$ROOT/packaging/copyright" >"$STAGE/copyright.txt"

SETUP="$OUT/telvora-setup-$VERSION.exe"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DAPP_NAME="$APP_NAME" \
  -DPROGRAMS="$STAGE" -DDOCS="$STAGE" -DICON="$ROOT/resources/telvora.ico" -DOUTFILE="$SETUP" "$ROOT/packaging/windows/telvora.nsi" >&2

ZIP="$OUT/telvora-$VERSION-windows-x64.zip"
(cd "$OUT" && cmake -E tar cf "$ZIP" --format=zip "telvora-$VERSION")
echo "$SETUP"
echo "$ZIP"
