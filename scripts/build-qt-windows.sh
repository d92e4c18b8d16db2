#!/usr/bin/env bash
# Builds the static Qt that the Windows window links against: Debian's own qt6-base source (the
# version of the build machine's host tools), cross-compiled with the project's MinGW-w64
# toolchain file, with only what the window needs. The result goes to a cache folder outside
# the clone, named by the Qt version and a hash of the configuration, so a second clone or a
# second run reuses it at once; a stamp written last tells a complete install from a broken one.
#
# Prints the install folder on its last line. TELVORA_QT_WINDOWS names the folder instead.
# --packages installs only the Debian packages the build needs, so that a build started in the
# background never meets another package manager run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"

stamp() { echo "[$(date +%T)] qt: $*" >&2; }

# Static, Release, only Widgets, Print Support and Test; every library bundled, so the exe needs
# only the system's DLLs. Debian's source leaves out the Wintab headers (tablet events) and the
# OpenGL headers; Direct2D stays on.
CONFIG=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DFEATURE_gui=ON
  -DFEATURE_widgets=ON
  -DFEATURE_printsupport=ON
  -DFEATURE_testlib=ON
  -DFEATURE_vulkan=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_network=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_jpeg=OFF
  -DFEATURE_gif=OFF
  -DFEATURE_pkg_config=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_libb2=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_opengl=OFF
  -DINPUT_opengl=no
  -DFEATURE_direct2d=ON
)

PACKAGES=(g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
          cmake ninja-build dpkg-dev xz-utils ccache)
install_packages "${PACKAGES[@]}"
if [ "${1:-}" = --packages ]; then exit 0; fi

# The host tools (moc, rcc, uic) and the target must be the same Qt version: the one installed
# above, so it is read only now.
QT_VERSION="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools | sed 's/[+-].*//')"
HASH="$( (echo "$QT_VERSION"; printf '%s\n' "${CONFIG[@]}"; cat "$TOOLCHAIN";
          x86_64-w64-mingw32-g++-posix --version | head -1) | sha256sum | cut -c1-12)"
PREFIX="${TELVORA_QT_WINDOWS:-$HOME/.cache/telvora/qt-$QT_VERSION-$HASH}"
STAMP="$PREFIX/.telvora-complete"

# One build of a configuration at a time: a second run (CI starts one early, beside the Linux
# suite) waits for the first and then takes what it installed.
mkdir -p "$(dirname "$PREFIX")"
exec 9>"$PREFIX.lock"
if ! flock -n 9; then
  stamp "waiting for the build of $PREFIX that runs already"
  flock 9
fi

if [ -f "$STAMP" ] && [ "$(cat "$STAMP")" = "$HASH" ]; then
  stamp "reusing $PREFIX"
  echo "$PREFIX"
  exit 0
fi

# --if-cached takes a complete install and builds none: a run with a time budget can leave the
# window's Windows build for a machine that has it.
if [ "${1:-}" = --if-cached ]; then
  stamp "no complete Qt for Windows in $PREFIX; scripts/build-qt-windows.sh builds it"
  exit 3
fi

# A partial install is never taken for a complete one: it goes before anything is built.
rm -rf "$PREFIX"
WORK="$PREFIX.work"
mkdir -p "$WORK"

# Debian's source package, from the archive the system's own lists name, through a private apt
# configuration so the system's package lists stay as they are.
SRC_DIR="$WORK/src/qtbase"
if [ ! -f "$SRC_DIR/.telvora-unpacked" ]; then
  ARCHIVE="$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)"
  ARCHIVE="${ARCHIVE:-http://deb.debian.org/debian}"
  APT_DIR="$WORK/apt"
  mkdir -p "$APT_DIR/lists/partial" "$WORK/src"
  cat >"$APT_DIR/qt-source.sources" <<EOF
Types: deb-src
URIs: $ARCHIVE
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_private=(apt-get -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT_DIR"
               -o "Dir::State::Lists=$APT_DIR/lists")
  stamp "fetching Debian's qt6-base source from $ARCHIVE"
  "${apt_private[@]}" -qq update >&2
  # The same Debian revision as the host tools where the archive still has it.
  host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
  (cd "$WORK/src" &&
    { "${apt_private[@]}" -qq source --download-only "qt6-base=$host_version" >&2 ||
      "${apt_private[@]}" -qq source --download-only qt6-base >&2; })
  rm -rf "$SRC_DIR"
  (cd "$WORK/src" && dpkg-source --no-check -x qt6-base_*.dsc qtbase >&2)
  touch "$SRC_DIR/.telvora-unpacked"
fi

# ccache hits across rebuilds only when Qt's precompiled headers and build-time macros are
# not taken as changes.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$WORK" CCACHE_NOHASHDIR=1
ccache_opts=()
if command -v ccache >/dev/null; then ccache_opts=(-DQT_USE_CCACHE=ON); fi

# What CMake and the compiler say goes to a log beside the build, shown when a step fails
# (TELVORA_VERBOSE=1 shows it all as it comes).
LOG="$WORK/build.log"
logged() {
  if [ "${TELVORA_VERBOSE:-0}" = 1 ]; then
    "$@" >&2
  elif ! "$@" >>"$LOG" 2>&1; then
    echo "qt: failed; the last lines of $LOG:" >&2
    tail -n 40 "$LOG" >&2
    exit 1
  fi
}
JOBS="${TELVORA_QT_JOBS:-$(nproc)}"
stamp "configuring Qt $QT_VERSION for Windows into $PREFIX"
logged cmake -S "$SRC_DIR" -B "$WORK/build" -G Ninja "${CONFIG[@]}" "${ccache_opts[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_INSTALL_PREFIX="$PREFIX"
stamp "building on $JOBS cores (nice); the log: $LOG"
logged nice -n 10 cmake --build "$WORK/build" -j "$JOBS"
logged cmake --install "$WORK/build"

# Qt's own Czech texts (its dialogs, the print dialog): from Debian's translations package.
mkdir -p "$PREFIX/translations"
cp /usr/share/qt6/translations/qtbase_cs.qm "$PREFIX/translations/"

echo "$HASH" >"$STAMP"
rm -rf "$WORK"
stamp "installed $(du -sh "$PREFIX" | cut -f1) in $PREFIX"
echo "$PREFIX"
