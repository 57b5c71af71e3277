#!/usr/bin/env bash
# ThreadSanitizer run of the tests of threaded code (the audio mixer, the
# stream refill beside the message thread, the MCI sequencer): a separate
# build in build/tsan, the named test executables run headless. Any report
# fails the run. Usage: tools/run-tsan.sh [test executable names]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}"
tests=("$@")
if [ ${#tests[@]} -eq 0 ]; then
  tests=(host_direct_sound_test sound_system_test sound_stream_refill_test sound_startup_window_test
         sound_disk_output_test host_mci_synth_test host_mci_virtual_clock_test sound_music_window_test
         host_acm_test sound_wave_convert_test sound_mp3_convert_test sound_ogg_convert_test)
fi
build="$root/build/tsan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZK_BUILD_BENCH=OFF -DZK_BUILD_GAME=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build" -j "${ZK_JOBS:-$(nproc)}" --target "${tests[@]}"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$root/tests/tsan-suppressions.txt"
run="$build/tsan-run"
mkdir -p "$run"
for t in "${tests[@]}"; do
  (cd "$run" && "$build/tests/$t")
done
