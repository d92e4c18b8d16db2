#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then builds and checks the Debian package.
#   --sanitize  every test built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
#   --tsan      the link, relay and command-line tests built with ThreadSanitizer (build-tsan)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
MODE="${1:-}"

case "$MODE" in
  "")
    "$ROOT/scripts/setup.sh"
    BUILD="${TELVORA_BUILD_DIR:-$ROOT/build}"
    ctest --test-dir "$BUILD" --output-on-failure -j 2 --timeout 600
    "$ROOT/scripts/check-package.sh"
    ;;
  --sanitize)
    export TELVORA_BUILD_DIR="$ROOT/build-asan"
    flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    # Test discovery runs the test programs during the build, so the options above apply there
    # too. The benchmarks measure speed, which a sanitized build cannot tell.
    "$ROOT/scripts/setup.sh" -DTELVORA_BENCH=OFF -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
    # TELVORA_SANITIZE_TESTS narrows the run (a ctest -R pattern), e.g. to leave out the window.
    ctest --test-dir "$TELVORA_BUILD_DIR" --output-on-failure -j 2 --timeout 900 \
      ${TELVORA_SANITIZE_TESTS:+-R "$TELVORA_SANITIZE_TESTS"}
    ;;
  --tsan)
    export TELVORA_BUILD_DIR="$ROOT/build-tsan"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    areas=(link relay cli)
    targets=()
    for area in "${areas[@]}"; do
      while read -r t; do targets+=("$t"); done < <(
        sed -n 's/^[[:space:]]*telvora_add_test(\([A-Za-z0-9_]*\).*/\1/p' "$ROOT/tests/$area/CMakeLists.txt")
    done
    TELVORA_TARGETS="${targets[*]}" "$ROOT/scripts/setup.sh" -DTELVORA_BENCH=OFF \
      -DTELVORA_GUI=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
    # Only the areas built above; each test folder holds its own tests.
    for area in "${areas[@]}"; do
      ctest --test-dir "$TELVORA_BUILD_DIR/tests/$area" --output-on-failure -j 2 --timeout 900
    done
    ;;
  *)
    echo "usage: $0 [--sanitize | --tsan]" >&2
    exit 2
    ;;
esac
