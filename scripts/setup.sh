#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs what is missing on Debian 12, then configures
# and builds into build/ (or TELVORA_BUILD_DIR). Arguments go to the configure step, so a
# sanitized build can ask for its own flags.
#
# Each step prints one line; what the package manager and the build say goes to a log file
# beside the build, shown only when a step fails (TELVORA_VERBOSE=1 shows it all as it comes).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
mkdir -p "$BUILD"
LOG="$BUILD/setup.log"
: >"$LOG"

# step TEXT COMMAND...: one line for the step; on failure the log's last lines and the exit.
step() {
  local text="$1"
  shift
  echo "setup: ${text}"
  if [ "${TELVORA_VERBOSE:-0}" = 1 ]; then
    "$@" 2>&1 | tee -a "$LOG"
    return "${PIPESTATUS[0]}"
  fi
  if ! "$@" >>"$LOG" 2>&1; then
    echo "setup: ${text} failed; the last lines of $LOG:" >&2
    tail -n 40 "$LOG" >&2
    exit 1
  fi
}

PACKAGES=(cmake make g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev xvfb xauth fonts-dejavu-core
          libserialport-dev libudev-dev qt6-translations-l10n nlohmann-json3-dev poppler-utils
          dpkg-dev fakeroot file lintian desktop-file-utils appstream librsvg2-bin x11-utils)

# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
mapfile -t missing < <(missing_packages "${PACKAGES[@]}")
if ((${#missing[@]})); then
  step "updating the package lists" "${APT[@]}" update
  step "installing ${#missing[@]} packages: ${missing[*]}" "${APT[@]}" install -y "${missing[@]}"
fi

step "configuring $BUILD" \
  cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# TELVORA_TARGETS (space-separated) builds only those targets.
read -r -a targets <<<"${TELVORA_TARGETS:-all}"
step "building ${targets[*]} on $(nproc) cores" \
  cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
echo "setup: done"
