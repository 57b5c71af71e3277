#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer targets with clang in build/fuzz and
# runs the archive target for about 30 s on a seed corpus written by the
# test-side archive writer, then the MIDI reader's target for a fixed number
# of runs (about 20 s) on the MIDI writer's seeds, and the sound converters'
# targets the same way on their seed writers' output and the inputs that
# once failed (tests/fuzz/corpus/<target>). A crash, a sanitizer report, a
# leak or a hang fails the run. Installs clang and its runtime when they are
# missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
jobs=${ZK_JOBS:-$(nproc)}
seconds=${ZK_FUZZ_SECONDS:-30}
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZK_FUZZ=ON -DZK_BUILD_GAME=OFF -DZK_BUILD_BENCH=OFF -DZK_BUILD_TESTS=OFF
sound_targets=(wave_fuzz acm_fuzz mp3_fuzz ogg_fuzz)
cmake --build "$build" -j "$jobs" --target archive_fuzz archive_fuzz_seeds midi_fuzz midi_fuzz_seeds \
  "${sound_targets[@]}" "${sound_targets[@]/%/_seeds}"
corpus="$build/archive-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/archive_fuzz_seeds" "$corpus"
"$build/tests/fuzz/archive_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" "$corpus"
# The MIDI reader: a fixed seed and run count, so the result never depends on luck.
midi_corpus="$build/midi-corpus"
rm -rf "$midi_corpus"
mkdir -p "$midi_corpus"
"$build/tests/fuzz/midi_fuzz_seeds" "$midi_corpus"
"$build/tests/fuzz/midi_fuzz" -seed=1 -runs="${ZK_MIDI_FUZZ_RUNS:-1000000}" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/midi-" "$midi_corpus"
# The sound converters: a fixed seed and run count each (about 20 s).
declare -A sound_runs=([wave_fuzz]=120000 [acm_fuzz]=80000 [mp3_fuzz]=25000 [ogg_fuzz]=80000)
for target in "${sound_targets[@]}"; do
  target_corpus="$build/$target-corpus"
  rm -rf "$target_corpus"
  mkdir -p "$target_corpus"
  "$build/tests/fuzz/${target}_seeds" "$target_corpus"
  failed=()
  [ -d "$root/tests/fuzz/corpus/$target" ] && failed=("$root/tests/fuzz/corpus/$target")
  "$build/tests/fuzz/$target" -seed=1 -runs="${sound_runs[$target]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" "$target_corpus" "${failed[@]}"
done
