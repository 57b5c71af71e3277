#!/usr/bin/env bash
# Builds the Debug configuration with AddressSanitizer and UBSan and runs the
# whole test suite headless. Installs what it needs when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}"
jobs=${ZK_JOBS:-$(nproc)}
build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$build/ctest.log"
# The fuzz step: every libFuzzer target replays its regression corpus, then
# fuzzes a fixed number of runs from a fixed seed.
bash "$root/tools/run-fuzz-smoke.sh"
# The threaded tests once more, under ThreadSanitizer.
bash "$root/tools/run-tsan.sh"
# CTest's summary again, as the last lines of the run.
grep -E "tests passed|tests failed" "$build/ctest.log" | tail -n 1
