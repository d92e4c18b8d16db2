#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS (default 60),
# starting from its committed seeds; a crash leaves its input in build-fuzz/ and fails the run.
# Prints the executions and executions per second of every target at the end.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="$ROOT/build-fuzz"

# libFuzzer comes with clang's runtime libraries; a fresh machine may have neither.
# shellcheck source=scripts/packages.sh
. "$ROOT/scripts/packages.sh"
install_packages clang libclang-rt-14-dev

cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTELVORA_FUZZ=ON -DTELVORA_GUI=OFF >/dev/null
targets=(frame_parser_fuzz reply_matcher_fuzz settings_file_fuzz relay_reply_fuzz relay_request_fuzz
  relay_server_fuzz)
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
summary=()
for t in "${targets[@]}"; do
  name="${t%_fuzz}"
  corpus="$BUILD/corpus/$name"
  log="$BUILD/$name.log"
  mkdir -p "$corpus"
  echo "== $t for ${SECONDS_EACH}s"
  if ! (cd "$BUILD" && "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -dict="$ROOT/fuzz/telvora.dict" "$corpus" "$ROOT/fuzz/seeds/$name" >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "$t failed; its log is $log" >&2
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  summary+=("$(printf '%-20s %12s executions %8s exec/s' "$t" "$runs" "$rate")")
done
printf '%s\n' "${summary[@]}"
