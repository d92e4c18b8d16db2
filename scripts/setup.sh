#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs what is missing on Debian 12, then configures
# and builds into build/ (or TELVORA_BUILD_DIR). Arguments go to the configure step, so a
# sanitized build can ask for its own flags.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"

PACKAGES=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev xvfb xauth fonts-dejavu-core
          libserialport-dev qt6-translations-l10n nlohmann-json3-dev poppler-utils
          dpkg-dev fakeroot file lintian desktop-file-utils appstream librsvg2-bin x11-utils)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# TELVORA_TARGETS (space-separated) builds only those targets.
read -r -a targets <<<"${TELVORA_TARGETS:-all}"
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
