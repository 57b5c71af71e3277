#!/usr/bin/env bash
# The test command: builds the Debug configuration with AddressSanitizer and
# UBSan and runs the whole test suite headless; the fuzz step and the
# threaded tests under ThreadSanitizer build and run beside CTest, at a
# lower priority so CTest keeps its pace. Installs what it needs when it is missing. The end
# lists each step's wall and CPU time (user + system).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
# Everything at once, so the steps beside CTest never install in parallel.
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}" \
  "${ZK_FUZZ_PACKAGES[@]}"
jobs=${ZK_JOBS:-$(nproc)}
build="$root/build/test"
steps="$root/build/steps"
rm -rf "$steps"
mkdir -p "$steps"

# The CPU seconds of the children in the output of `times`.
children_cpu() {
  sed -n 2p "$1" | awk '{n = 0; for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } print n}'
}
seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN {print b - a}'
}

# timed <step> <command...>: runs the command, keeps its status and notes
# its wall and CPU time in $steps/<step>.
timed() {
  local step=$1
  shift
  (
    start=$EPOCHREALTIME
    status=0
    "$@" || status=$?
    wall=$(seconds_since "$start")
    times > "$steps/$step.times"
    printf '%s %.0f %.0f %s\n' "$step" "$wall" "$(children_cpu "$steps/$step.times")" "$status" \
      > "$steps/$step"
    exit "$status"
  )
}

build_tests() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON &&
  cmake --build "$build" -j "$jobs"
}
run_ctest() {
  rm -rf "$build/tests/results"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$build/ctest.log"
}
# CTest counts test files (each file's tests run as one entry); this counts
# the tests in them, from GoogleTest's report of each file's run.
count_tests() {
  local reports=("$build"/tests/results/*.json)
  [ -e "${reports[0]}" ] || return 0
  awk 'FNR == 1 {top = 1}
       top && /"tests":/ {gsub(/[^0-9]/, ""); tests += $0}
       top && /"failures":/ {gsub(/[^0-9]/, ""); failures += $0; top = 0}
       /"result": "SKIPPED"/ {skipped++}
       END {printf "GoogleTest: %d tests in %d runs of test files, %d failed, %d skipped\n",
                   tests, ARGC - 1, failures, skipped}' "${reports[@]}"
}

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
run_start=$EPOCHREALTIME
timed build build_tests
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# The fuzz step: every libFuzzer target replays its regression corpus, then
# fuzzes a fixed number of runs from a fixed seed.
timed fuzz nice -n 5 bash "$root/tools/run-fuzz-smoke.sh" > "$steps/fuzz.log" 2>&1 &
fuzz=$!
# The threaded tests once more, under ThreadSanitizer.
timed tsan nice -n 5 bash "$root/tools/run-tsan.sh" > "$steps/tsan.log" 2>&1 &
tsan=$!
failed=0
timed tests run_ctest || failed=1
wait "$fuzz" || failed=1
echo "== the fuzz step"
cat "$steps/fuzz.log"
wait "$tsan" || failed=1
echo "== ThreadSanitizer"
cat "$steps/tsan.log"

echo "== steps (seconds; fuzz and ThreadSanitizer ran beside the tests)"
printf '%-8s %6s %6s %s\n' step wall cpu status
for step in build tests fuzz tsan; do
  printf '%-8s %6s %6s %s\n' $(cat "$steps/$step")
done
times > "$steps/all.times"
printf '%-8s %6.0f %6.0f\n' all "$(seconds_since "$run_start")" "$(children_cpu "$steps/all.times")"
echo "load average at start: $load_at_start, at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# CTest's summary again, as the last lines of the run.
count_tests
grep -E "tests passed|tests failed" "$build/ctest.log" | tail -n 1
exit $failed
