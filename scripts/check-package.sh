#!/usr/bin/env bash
# Builds the Debian package and checks it as a desktop would install it: lintian, the desktop
# entry and the AppStream metadata, then the programs run from the unpacked package, the
# window under a virtual display.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

DEB="$("$ROOT/scripts/package.sh" | tail -n 1)"
echo "== package $DEB"
VERSION="$(dpkg-deb -f "$DEB" Version)"
APP_ID=cz.telvora.Configurator

fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "== version $VERSION in the changelog and the metainfo"
[ "$(dpkg-parsechangelog -l "$ROOT/packaging/changelog" -S Version)" = "$VERSION" ] ||
  fail "packaging/changelog does not start with version $VERSION"
grep -q "<release version=\"$VERSION\"" "$ROOT/packaging/$APP_ID.metainfo.xml" ||
  fail "packaging/$APP_ID.metainfo.xml has no release $VERSION"

echo "== dependencies"
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
echo "$DEPENDS"
for lib in libc6 libqt6widgets6; do
  grep -q "\b$lib\b" <<<"$DEPENDS" || fail "Depends lacks $lib"
done

echo "== lintian"
# Errors and warnings both fail. Informational tags stay: the programs are built with the
# project's own flags rather than dpkg-buildflags (no fortify, no bindnow), and CPack's strip
# keeps the .comment section.
lintian --fail-on error,warning --display-info "$DEB"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
STAGE="$WORK/root"
dpkg-deb -x "$DEB" "$STAGE"

echo "== contents"
for path in usr/bin/telvora usr/bin/telvora-cli usr/bin/telvora-relay usr/bin/telvora-sim \
  "usr/share/applications/$APP_ID.desktop" "usr/share/metainfo/$APP_ID.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
  usr/share/man/man1/telvora.1.gz usr/share/man/man1/telvora-cli.1.gz \
  usr/share/man/cs/man1/telvora.1.gz usr/share/man/cs/man1/telvora-cli.1.gz \
  usr/share/doc/telvora/copyright usr/share/doc/telvora/changelog.gz; do
  [ -f "$STAGE/$path" ] || fail "$path is missing"
done
for size in 16 32 48 64 128 256; do
  icon="usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  file -b "$STAGE/$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not $size px"
done
zgrep -q dialout "$STAGE/usr/share/man/man1/telvora.1.gz" || fail "telvora(1) lacks the dialout group"
zgrep -q dialout "$STAGE/usr/share/man/cs/man1/telvora.1.gz" || fail "Czech telvora(1) lacks dialout"

echo "== desktop entry and metainfo"
desktop-file-validate "$STAGE/usr/share/applications/$APP_ID.desktop"
grep -q '^Exec=telvora$' "$STAGE/usr/share/applications/$APP_ID.desktop" ||
  fail "the desktop entry does not start telvora"
appstreamcli validate --no-net "$STAGE/usr/share/metainfo/$APP_ID.metainfo.xml"

# The unpacked programs, with a home of their own so nothing lands in the caller's.
export HOME="$WORK/home"
mkdir -p "$HOME"

echo "== telvora-cli from the package"
"$STAGE/usr/bin/telvora-cli" --demo read "$WORK/unit.cfg"
[ -s "$WORK/unit.cfg" ] || fail "telvora-cli read wrote no settings file"
"$STAGE/usr/bin/telvora-cli" show "$WORK/unit.cfg" >"$WORK/unit.json"
head -c 1 "$WORK/unit.json" | grep -q '{' || fail "telvora-cli show printed no JSON object"

echo "== the window from the package under a virtual display"
# The window must come up on a real X server, not on the offscreen platform the tests use.
WINDOW_LOG="$WORK/window.log"
QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash -c '
    "$1" --demo &
    app=$!
    for _ in $(seq 1 100); do
      # A top-level window of the program, mapped and viewable.
      for id in $(xwininfo -root -children | sed -n "s/^ *\(0x[0-9a-f]*\) \"[^\"]*\": (\"telvora\" .*/\1/p"); do
        if xwininfo -id "$id" | grep -q "Map State: IsViewable"; then
          xwininfo -id "$id" | sed -n "s/^xwininfo: Window id: //p"
          kill "$app"
          wait "$app" || true
          exit 0
        fi
      done
      kill -0 "$app" 2>/dev/null || { echo "telvora ended before showing its window"; exit 1; }
      sleep 0.2
    done
    echo "no window of telvora appeared"
    kill "$app"
    exit 1
  ' _ "$STAGE/usr/bin/telvora" >"$WINDOW_LOG" 2>&1 || {
  cat "$WINDOW_LOG" >&2
  fail "the window did not show"
}
grep -m1 "0x" "$WINDOW_LOG" || true

echo "== package checks passed"
