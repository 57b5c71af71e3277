#!/usr/bin/env bash
# Builds the Debug configuration with AddressSanitizer and UBSan and runs the
# whole test suite headless. Installs what it needs when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_TEST_PACKAGES[@]}"
jobs=$(nproc)
build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZK_SANITIZE=ON
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "$build" --output-on-failure -j "$jobs"
