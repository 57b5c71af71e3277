#!/usr/bin/env bash
# The test command's fuzz step, deterministic: every target first replays
# its regression corpus (tests/fuzz/corpus/<target>/), then fuzzes a fixed
# number of runs from a fixed seed, so a commit passes or fails the same way
# every time. A crash, a sanitizer report, a leak or a hang fails the run and
# names the input that found it. ZK_FUZZ_RUNS changes the number of runs.
#
# What the targets see is the same on every run: addresses (no address
# randomisation, when the machine lets us switch it off) and the one folder
# the file targets write in, whose path the library reads; runs of one user
# take turns on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/fuzz-build.sh"
runs=${ZK_FUZZ_RUNS:-50000}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fixed=(env)
setarch "$(uname -m)" -R true 2>/dev/null && fixed=(setarch "$(uname -m)" -R)
export ZK_FUZZ_WORK_FOLDER="$TMPDIR/zk-fuzz-smoke-$(id -u)"
exec 9> "$ZK_FUZZ_WORK_FOLDER.lock"
flock 9
rm -rf "$ZK_FUZZ_WORK_FOLDER"
mkdir -p "$ZK_FUZZ_WORK_FOLDER"
failed=0
for target in "${fuzz_targets[@]}"; do
  corpus="$fuzz_corpus/$target"
  artifacts="$scratch/$target-findings"
  mkdir -p "$artifacts" "$scratch/$target-new"
  if [ ! -d "$corpus" ]; then
    echo "$target has no regression corpus: tests/fuzz/corpus/$target/ is missing"
    failed=1
    continue
  fi
  echo "== $target: replaying $(find "$corpus" -type f | wc -l) inputs, then fuzzing from seed 1"
  # libFuzzer runs every input of the corpus first, then fuzzes; new inputs
  # go to the scratch folder, never into the repository.
  if ! "${fixed[@]}" "$fuzz_bin/${target}_fuzz" -seed=1 -runs="$runs" -reload=0 -timeout=10 -rss_limit_mb=2048 \
         -artifact_prefix="$artifacts/" "$scratch/$target-new" "$corpus" > "$scratch/$target.log" 2>&1; then
    tail -n 40 "$scratch/$target.log"
    failed=1
  fi
  for finding in "$artifacts"/*; do
    [ -e "$finding" ] || continue
    kept="$root/build/fuzz/findings/$target"
    mkdir -p "$kept"
    cp "$finding" "$kept/"
    echo "FINDING of $target: $kept/$(basename "$finding")"
    echo "  (mend it, then add it to tests/fuzz/corpus/$target/)"
  done
  # The final coverage line: the same on every run of one commit.
  grep -E "^#[0-9]+[[:space:]]+DONE" "$scratch/$target.log" | sed -E 's/ (exec\/s|rss): [0-9]+(Mb)?//g' || true
done
rm -rf "$ZK_FUZZ_WORK_FOLDER"
exit $failed
