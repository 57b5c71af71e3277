# Sourced by the fuzz scripts: builds every libFuzzer target with clang in
# build/fuzz and sets
#   fuzz_bin      the folder of the target executables (<name>_fuzz)
#   fuzz_targets  the target names, from tests/fuzz/CMakeLists.txt
#   fuzz_runs     per target, the test command's number of runs
#   fuzz_flags    per target, the libFuzzer flags of every run
#   fuzz_corpus   the regression corpora, one folder per target
# Installs clang and its runtime when they are missing. Expects $root.
source "$root/tools/packages.sh"
bash "$root/tools/install-deps.sh" "${ZK_BUILD_PACKAGES[@]}" "${ZK_FUZZ_PACKAGES[@]}"
fuzz_build="$root/build/fuzz"
# Line tables are all a report needs: the code is that of -g, the build faster.
lines_only="-O2 -g1 -DNDEBUG"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$lines_only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$lines_only" \
  -DZK_FUZZ=ON -DZK_BUILD_GAME=OFF -DZK_BUILD_BENCH=OFF -DZK_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz_build" -j "${ZK_JOBS:-$(nproc)}" --target zk_fuzz_targets
fuzz_bin="$fuzz_build/tests/fuzz"
fuzz_targets=()
declare -A fuzz_runs fuzz_flags
while read -r name runs flags; do
  fuzz_targets+=("$name")
  fuzz_runs[$name]=$runs
  fuzz_flags[$name]=$flags
done < "$fuzz_build/fuzz-targets.txt"
fuzz_corpus="$root/tests/fuzz/corpus"
# A memory-backed folder for the files the targets write: the caller's
# TMPDIR when it is one, else /dev/shm (on a disk, the archive target's
# write of each input costs milliseconds).
in_memory() { [ -d "$1" ] && [ -w "$1" ] && [[ "$(stat -f -c %T "$1")" =~ ^(tmpfs|ramfs)$ ]]; }
if ! in_memory "${TMPDIR:-/nonexistent}" && in_memory /dev/shm; then
  export TMPDIR=/dev/shm
fi
export TMPDIR=${TMPDIR:-/tmp}
