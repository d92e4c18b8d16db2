#!/usr/bin/env bash
# Runs the window and forms tests (ctest labels "window" and "forms") several times in a row
# while two busy processes keep the processor occupied, to show that the tests wait for what
# they test and not for a time that a loaded machine may overrun.
#
#   scripts/window-tests-under-load.sh [RUNS]      (default 10; BUILD_DIR defaults to build/)
#
# Each run's ctest output goes to BUILD_DIR/window-tests-under-load/run-N.log. The exit
# status is 0 only when every run passed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${1:-10}"
LOGS="$BUILD/window-tests-under-load"
LABELS='^(window|forms)$'

[ -f "$BUILD/CTestTestfile.cmake" ] || {
  echo "window-tests-under-load: no build in $BUILD" >&2
  exit 2
}
mkdir -p "$LOGS"

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  busy+=("$!")
done

count="$(ctest --test-dir "$BUILD" -N -L "$LABELS" | sed -n 's/^Total Tests: //p')"
echo "== $RUNS runs of $count tests (labels $LABELS) beside busy processes ${busy[*]}"
echo "== load before: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
for run in $(seq 1 "$RUNS"); do
  log="$LOGS/run-$run.log"
  start=$SECONDS
  if QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD" -L "$LABELS" -j2 --output-on-failure \
    >"$log" 2>&1; then
    result=passed
  else
    result=FAILED
    failed=$((failed + 1))
  fi
  echo "run $run: $result in $((SECONDS - start)) s, load $(cut -d' ' -f1 /proc/loadavg)" \
    "($(grep -E '^[0-9]+% tests passed' "$log" || echo 'no summary'))"
  if [ "$result" = FAILED ]; then
    sed -n '/The following tests FAILED/,$p' "$log"
  fi
done
echo "== $((RUNS - failed)) of $RUNS runs passed; logs in $LOGS"
[ "$failed" -eq 0 ]
