#!/usr/bin/env bash
# Runs the whole suite while every core is kept busy, to show that the tests
# wait for events and not for time:
#   scripts/check-under-load.sh [rounds]     (default 3)
# Each round runs ./test.sh, then ./test.sh --asan, with `stress-ng --cpu N`
# (N = the number of cores) running the whole time. The builds happen first,
# before the load starts, so the rounds time the tests only. The load is
# stopped at the end whatever happens (also on Ctrl-C). Prints each run's
# result and duration; exits 0 only when every run passed.
# Logs: build-load/ (one file per run).
set -uo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-3}"
case "$rounds" in
  '' | *[!0-9]*) echo "usage: $0 [rounds]" >&2; exit 2 ;;
esac
scripts/install-deps.sh || exit 1
logs=build-load
mkdir -p "$logs"
cores="$(nproc)"

# Both builds up to date before the load: ./test.sh then only checks them.
echo "check-under-load: building (normal and AddressSanitizer) ..."
./test.sh --build-only >"$logs/build.log" 2>&1 || { echo "normal build failed: $logs/build.log" >&2; exit 1; }
./test.sh --asan --build-only >"$logs/build-asan.log" 2>&1 || { echo "asan build failed: $logs/build-asan.log" >&2; exit 1; }

load_pid=""
stop_load() {
  if [ -n "$load_pid" ]; then
    # The whole group: stress-ng and its workers.
    kill -TERM -- "-$load_pid" 2>/dev/null || kill -TERM "$load_pid" 2>/dev/null
    wait "$load_pid" 2>/dev/null
    load_pid=""
  fi
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM

# stress-ng in a process group of its own, so that its workers go with it.
setsid stress-ng --cpu "$cores" --timeout 0 --quiet >"$logs/stress-ng.log" 2>&1 &
load_pid=$!
sleep 2
if ! kill -0 "$load_pid" 2>/dev/null; then
  echo "stress-ng did not start: $logs/stress-ng.log" >&2
  exit 1
fi
echo "check-under-load: $cores busy workers (stress-ng pid $load_pid); load: $(cut -d' ' -f1-3 /proc/loadavg)"

passed=0
failed=0
results=()
for ((r = 1; r <= rounds; r++)); do
  for mode in normal asan; do
    args=()
    [ "$mode" = asan ] && args=(--asan)
    log="$logs/round$r-$mode.log"
    start=$(date +%s)
    if ./test.sh "${args[@]}" >"$log" 2>&1; then
      verdict=pass
      passed=$((passed + 1))
    else
      verdict=FAIL
      failed=$((failed + 1))
    fi
    secs=$(($(date +%s) - start))
    summary="$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)"
    line="round $r $mode: $verdict in ${secs}s (${summary:-no ctest summary}); load $(cut -d' ' -f1 /proc/loadavg)"
    results+=("$line")
    echo "$line"
    if [ "$verdict" = FAIL ]; then
      grep -E '^\s+[0-9]+ - .*\((Failed|Timeout|Subprocess)' "$log" | sed 's/^/    /'
    fi
  done
done
stop_load

echo "check-under-load: $passed passed, $failed failed"
for line in "${results[@]}"; do echo "  $line"; done
[ "$failed" -eq 0 ]
