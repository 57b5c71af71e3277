#!/usr/bin/env bash
# The tests of threaded code under ThreadSanitizer, part of the test command:
# the lock, the message thread, start and end under other threads' calls,
# the kernel's events and threads, signals; the audio mixer, the stream
# refill beside the message thread, the MCI sequencer; input beside the
# message thread; the sockets with their peers on threads. A build of its
# own in build/tsan, run headless; any race report fails the run.
#   tools/run-tsan.sh [-r repeat] [test file...]
# -r runs every test `repeat` times (1); named test files (tests/<name>.cpp
# without .cpp) replace the list. Each file's tests run in one process.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}"
repeat=1
if [ "${1:-}" = -r ]; then
  repeat=$2
  shift 2
fi
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  tests=(core_api_lock_test core_threads_window_test core_entry_points_test core_startup_test
         core_startup_window_test host_kernel_test game_main_window_test
         host_direct_sound_test sound_system_test sound_stream_refill_test sound_startup_window_test
         sound_disk_output_test host_mci_synth_test host_mci_virtual_clock_test sound_music_window_test
         input_library_window_test display_restore_window_test
         net_scripted_test net_loopback_test net_ring_buffer_test net_http_test net_http_text_test
         net_two_process_window_test
         host_acm_test sound_wave_convert_test sound_mp3_convert_test sound_ogg_convert_test)
fi
build="$root/build/tsan"
# The build holds only the listed files, each in its subsystem's executable.
files=$(IFS=';'; echo "${tests[*]}")
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_TSAN=ON -DZK_BUILD_BENCH=OFF \
  "-DZK_TEST_FILES=$files" >/dev/null
declare -A executable_of
while read -r file executable; do
  executable_of[$file]=$executable
done < "$build/tests/test-files.txt"
executables=()
for test in "${tests[@]}"; do
  if [ -z "${executable_of[$test]:-}" ]; then
    echo "no test file tests/$test.cpp"
    exit 1
  fi
  executables+=("${executable_of[$test]}")
done
cmake --build "$build" -j "${ZK_JOBS:-$(nproc)}" --target $(printf '%s\n' "${executables[@]}" | sort -u)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/tests/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
failed=0
total=0
for test in "${tests[@]}"; do
  # Each in its own folder, as CTest runs them.
  folder="$build/tests/run/$test"
  mkdir -p "$folder"
  log="$build/$test.log"
  if (cd "$folder" && "$build/tests/${executable_of[$test]}" --zk_test_file="$test" \
        --gtest_repeat="$repeat" --gtest_brief=1) > "$log" 2>&1; then
    passed=$(grep -E '^\[  PASSED  \]' "$log" | awk '{s += $4} END {print s + 0}')
    total=$((total + passed))
    echo "$test: $passed passed"
  else
    echo "$test: FAILED (log: $log)"
    grep -E "WARNING: ThreadSanitizer|FAILED|Failure" "$log" | head -n 20
    failed=1
  fi
done
echo "ThreadSanitizer: $total tests passed"
exit $failed
