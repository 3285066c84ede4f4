#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest.
#   ./test.sh          normal build in build/
#   ./test.sh --asan   AddressSanitizer + UBSan build in build-asan/
#   ./test.sh --tsan [label]   ThreadSanitizer build in build-tsan/, tests of one ctest label
#   ./test.sh --acceptance     only the whole-program journeys (label acceptance), which
#                              the other runs include
#   --build-only (anywhere)    builds, runs no test
# The tests scale their waits by TOVANEL_TEST_WAIT_SCALE (and by more under a
# sanitizer; tests/support/Waits.h): set it (e.g. 2) on a very slow machine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

build_only=0
rest=()
for a in "$@"; do
  if [ "$a" = --build-only ]; then build_only=1; else rest+=("$a"); fi
done
set -- ${rest[@]+"${rest[@]}"}

dir=build
label=""
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--acceptance" ]; then
  label=acceptance
elif [ "${1:-}" = "--asan" ]; then
  dir=build-asan
  # The journeys under ASan: no window manager and one compositing manager
  # (the normal build runs every desktop); both runs stay within CI's time.
  opts=(-DCMAKE_BUILD_TYPE=Debug -DTOVANEL_ASAN=ON -DTOVANEL_BENCH=OFF
        "-DTOVANEL_JOURNEY_DESKTOPS=NoWindowManager;UnderMetacity")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  label="${2:-}"
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVANEL_BENCH=OFF
        -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
  # die_after_fork=0: Qt starts child processes (QProcess, the tests' xdotool
  # runs among them) in a way ThreadSanitizer takes for a fork of a threaded
  # process, and it would end the test at the next thread the test starts.
  export TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp"
fi

cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir"
[ "$build_only" = 1 ] && exit 0
cd "$dir"
ctest --output-on-failure -j"$(nproc)" --timeout 300 ${label:+-L "$label"}
