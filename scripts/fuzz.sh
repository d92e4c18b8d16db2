#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS (default 60),
# starting from its committed seeds; a crash leaves its input in build-fuzz/ and fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT" -B "$BUILD" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTELVORA_FUZZ=ON -DTELVORA_GUI=OFF >/dev/null
targets=(frame_parser_fuzz)
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  name="${t%_fuzz}"
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  echo "== $t for ${SECONDS_EACH}s"
  (cd "$BUILD" && "$BUILD/fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    -dict="$ROOT/fuzz/telvora.dict" "$corpus" "$ROOT/fuzz/seeds/$name")
done
