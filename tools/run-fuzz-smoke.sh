#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer targets with clang in build/fuzz and
# runs the archive target for about 30 s on a seed corpus written by the
# test-side archive writer, then the MIDI reader's target for a fixed number
# of runs (about 20 s) on the MIDI writer's seeds, then the AVI reader's for a
# fixed number of runs (about 20 s) on the AVI writer's seeds and its
# regression corpus in tests/fuzz/corpus/avi_fuzz/, then each image decoder
# target for about 20 s on the seeds of the test-side image writers and its
# regression corpus in tests/fuzz/corpus/<target>/. A crash, a sanitizer report, a leak or a hang
# fails the run. Installs clang and its runtime when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" clang libclang-rt-14-dev
jobs=${ZK_JOBS:-$(nproc)}
seconds=${ZK_FUZZ_SECONDS:-30}
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZK_FUZZ=ON -DZK_BUILD_GAME=OFF -DZK_BUILD_BENCH=OFF -DZK_BUILD_TESTS=OFF
image_targets=(bmp_fuzz jpeg_fuzz png_fuzz bgra_fuzz tga_fuzz dds_fuzz)
cmake --build "$build" -j "$jobs" --target archive_fuzz archive_fuzz_seeds midi_fuzz midi_fuzz_seeds \
  avi_fuzz avi_fuzz_seeds image_fuzz_seeds "${image_targets[@]}"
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
# The AVI reader, the same way.
avi_corpus="$build/avi-corpus"
rm -rf "$avi_corpus"
mkdir -p "$avi_corpus"
"$build/tests/fuzz/avi_fuzz_seeds" "$avi_corpus"
if [ -d "$root/tests/fuzz/corpus/avi_fuzz" ]; then cp "$root/tests/fuzz/corpus/avi_fuzz"/* "$avi_corpus"/; fi
"$build/tests/fuzz/avi_fuzz" -seed=1 -runs="${ZK_AVI_FUZZ_RUNS:-1000000}" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/avi-" "$avi_corpus"
# libjpeg and libpng print a line for every refused input: stderr is closed.
image_seconds=${ZK_IMAGE_FUZZ_SECONDS:-20}
image_seeds="$build/image-seeds"
rm -rf "$image_seeds"
mkdir -p "$image_seeds"
"$build/tests/fuzz/image_fuzz_seeds" "$image_seeds"
for target in "${image_targets[@]}"; do
  corpus="$build/$target-corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp "$image_seeds/$target"/* "$corpus"/
  if [ -d "$root/tests/fuzz/corpus/$target" ]; then cp "$root/tests/fuzz/corpus/$target"/* "$corpus"/; fi
  "$build/tests/fuzz/$target" -max_total_time="$image_seconds" -seed=1 -timeout=20 \
    -rss_limit_mb=2048 -close_fd_mask=2 -artifact_prefix="$build/$target-" "$corpus"
done
