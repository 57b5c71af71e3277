#!/usr/bin/env bash
# The tests of threaded code under ThreadSanitizer, part of the test command:
# the lock, the message thread, start and end under other threads' calls,
# the kernel's events and threads, signals; the audio mixer, the stream
# refill beside the message thread, the MCI sequencer, the movie sound
# mixed beside the stream it follows; input beside the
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
         net_real_peer_test
         net_two_process_window_test
         host_acm_test sound_wave_convert_test sound_mp3_convert_test sound_ogg_convert_test
         host_multimedia_sound_test display_movie_codecs_window_test)
fi
build="$root/build/tsan"
# The build holds only the listed files, each in its subsystem's executable.
files=$(IFS=';'; echo "${tests[*]}")
# Line tables are all a report needs: the code is that of -g, the build faster.
lines_only="-O2 -g1 -DNDEBUG"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_TSAN=ON -DZK_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$lines_only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$lines_only" \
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
# One file's tests in one process, in the file's own folder as CTest runs
# them; the outcome goes to $build/<file>.result.
run_file() {
  local test=$1
  local folder="$build/tests/run/$test"
  local log="$build/$test.log"
  mkdir -p "$folder"
  if (cd "$folder" && "$build/tests/${executable_of[$test]}" --zk_test_file="$test" \
        --gtest_repeat="$repeat" --gtest_brief=1) > "$log" 2>&1; then
    grep -E '^\[  PASSED  \]' "$log" | awk '{s += $4} END {print s + 0}' > "$build/$test.result"
  else
    echo FAILED > "$build/$test.result"
  fi
}
# The files run side by side, as many as there are jobs, except that the
# window tests' files take turns among themselves, as under CTest.
jobs=${ZK_JOBS:-$(nproc)}
window_files=()
other_files=()
for test in "${tests[@]}"; do
  rm -f "$build/$test.result"
  if [[ $test == *_window_test ]]; then window_files+=("$test"); else other_files+=("$test"); fi
done
(for test in "${window_files[@]}"; do run_file "$test"; done) &
running=1
for test in "${other_files[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_file "$test" &
  running=$((running + 1))
done
wait
failed=0
total=0
for test in "${tests[@]}"; do
  result=$(cat "$build/$test.result" 2>/dev/null || echo FAILED)
  if [ "$result" != FAILED ]; then
    total=$((total + result))
    echo "$test: $result passed"
  else
    echo "$test: FAILED (log: $build/$test.log)"
    grep -E "WARNING: ThreadSanitizer|FAILED|Failure" "$build/$test.log" | head -n 20
    failed=1
  fi
done
echo "ThreadSanitizer: $total tests passed"
exit $failed
