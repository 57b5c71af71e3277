#!/usr/bin/env bash
# The threaded tests (the lock, the message thread, start and end under
# other threads' calls, the kernel's events and threads, signals) built with
# ThreadSanitizer in build/tsan and run headless; any race report fails.
#   tools/run-tsan-tests.sh [repeat]   runs every test `repeat` times (1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}"
repeat=${1:-1}
tests=(core_api_lock_test core_threads_window_test core_entry_points_test core_startup_test
       core_startup_window_test host_kernel_test game_main_window_test)
build="$root/build/tsan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZK_TSAN=ON -DZK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${ZK_JOBS:-$(nproc)}" --target "${tests[@]}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
failed=0
for test in "${tests[@]}"; do
  # Each in its own folder, as CTest runs them.
  folder="$build/tests/run/$test"
  mkdir -p "$folder"
  log="$build/$test.log"
  if (cd "$folder" && "$build/tests/$test" --gtest_repeat="$repeat" --gtest_brief=1) > "$log" 2>&1; then
    echo "$test: $(grep -E '^\[  PASSED  \]' "$log" | awk '{s += $4} END {print s}') passed"
  else
    echo "$test: FAILED (log: $log)"
    grep -E "WARNING: ThreadSanitizer|FAILED|Failure" "$log" | head -n 20
    failed=1
  fi
done
exit $failed
