#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer targets with clang in build/fuzz and
# runs the archive target for about 30 s on a seed corpus written by the
# test-side archive writer. A crash, a sanitizer report, a leak or a hang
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
net_targets=(net_framing_fuzz http_response_fuzz http_url_fuzz)
cmake --build "$build" -j "$jobs" --target archive_fuzz archive_fuzz_seeds "${net_targets[@]}"
corpus="$build/archive-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/archive_fuzz_seeds" "$corpus"
"$build/tests/fuzz/archive_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" "$corpus"
# The network's targets: their corpus in tests/fuzz/corpus/<target>/, a
# fixed seed and a fixed number of runs, so a commit passes or fails alike.
for target in "${net_targets[@]}"; do
  work="$build/$target-corpus"
  rm -rf "$work"
  mkdir -p "$work"
  "$build/tests/fuzz/$target" -seed=1 -runs=60000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" "$work" "$root/tests/fuzz/corpus/$target"
done
