#!/usr/bin/env bash
# Fuzz smoke run: builds the libFuzzer targets with clang in build/fuzz and
# runs the archive target for about 30 s on a seed corpus written by the
# test-side archive writer, then the network's targets. A crash, a sanitizer report, a leak or a hang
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
# The network's targets and their fixed run counts (about 20 s each).
declare -A net_runs=([net_framing_fuzz]=60000 [http_response_fuzz]=200000 [http_url_fuzz]=300000)
cmake --build "$build" -j "$jobs" --target archive_fuzz archive_fuzz_seeds "${!net_runs[@]}"
corpus="$build/archive-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/archive_fuzz_seeds" "$corpus"
"$build/tests/fuzz/archive_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" "$corpus"
# The network's targets run over their corpus in tests/fuzz/corpus/<target>/
# with a fixed seed and run count, so a commit passes or fails alike.
for target in "${!net_runs[@]}"; do
  work="$build/$target-corpus"
  rm -rf "$work"
  mkdir -p "$work"
  "$build/tests/fuzz/$target" -seed=1 -runs="${net_runs[$target]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" "$work" "$root/tests/fuzz/corpus/$target"
done
