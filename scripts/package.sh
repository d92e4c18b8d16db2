#!/usr/bin/env bash
# Builds the Debian package telvora_VERSION_amd64.deb with CPack into build/package/ and
# prints its path on the last line.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh" >&2
BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
OUT="$BUILD/package"

# A package left from an older version must not be taken for this one.
rm -rf "$OUT"
mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || {
  cat "$OUT/cpack.log" >&2
  exit 1
}

shopt -s nullglob
debs=("$OUT"/telvora_*.deb)
if ((${#debs[@]} != 1)); then
  echo "package.sh: expected one telvora_*.deb in $OUT, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
