#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer (every library instrumented, clang,
# build-fuzz/) and runs each for SECONDS (default 300), at most JOBS at once
# (default 3). Corpora start from the targets' own seeds (written by the
# standalone build in build/) and are kept in build-fuzz/corpus/<target>;
# crashing inputs land in build-fuzz/crashes/<target>.
#   scripts/fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
jobs=${2:-3}
targets=(android_wire_fuzz config_fuzz mdns_fuzz parsers_fuzz)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVANEL_LIBFUZZER=ON -DTOVANEL_TESTS=OFF -DTOVANEL_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target "${targets[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_one() {
  local t=$1
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
  build/bin/"$t" -write_seeds="build-fuzz/corpus/$t"
  local rc=0
  build-fuzz/bin/"$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/crashes/$t/" "build-fuzz/corpus/$t" >"build-fuzz/$t.log" 2>&1 || rc=$?
  echo "$t: exit $rc; $(grep -E '^(Done|stat::number_of_executed_units)' "build-fuzz/$t.log" | tr '\n' ' ')"
  return $rc
}
status=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
