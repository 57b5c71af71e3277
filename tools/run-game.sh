#!/usr/bin/env bash
# Builds the game in Release and starts it in a window. Installs what it needs
# when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZK_BUILD_TESTS=OFF -DZK_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target pirukagame
mkdir -p "$build/run" && cd "$build/run"
exec "$build/game/pirukagame"
