#!/usr/bin/env bash
# The test command's fuzz step, deterministic: every target first replays
# its regression corpus (tests/fuzz/corpus/<target>/), then fuzzes a fixed
# number of runs from a fixed seed (each target's own count, from its line in
# tests/fuzz/CMakeLists.txt), so a commit passes or fails the same way every
# time. A crash, a sanitizer report, a leak or a hang fails the run and names
# the input that found it. ZK_FUZZ_RUNS sets one number of runs for all.
#
# What the targets see is the same on every run: addresses (no address
# randomisation, when the machine lets us switch it off), the environment,
# the command line, and the folder a file target writes in (one per target),
# whose path the library reads and which is its current folder, so names
# the library makes full never lead it to list the folders above (their
# contents change with whatever else runs). Comparison values are not fed
# back (-use_cmp=0): some are heap addresses, which differ between runs even
# with address randomisation off. One target stays outside this: div_graph
# starts the library, whose message thread runs by the clock, so its
# coverage line may differ between runs (a replay still fails or passes the
# same way). Runs of one user take turns on the folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/fuzz-build.sh"
work="$TMPDIR/zk-fuzz-smoke-$(id -u)"
exec 9> "$work.lock"
flock 9
rm -rf "$work"
mkdir -p "$work/files"
trap 'rm -rf "$work"' EXIT
ln -s "$fuzz_bin" "$work/bin"
ln -s "$fuzz_corpus" "$work/corpus"
cd "$work"
# The targets run side by side, as many as there are jobs; each has its own
# folders, so what one sees never depends on the others.
fuzz_one() {
  local target=$1
  local fixed=(env -i PATH=/usr/bin:/bin ZK_FUZZ_WORK_FOLDER="$work/files/$target")
  setarch "$(uname -m)" -R true 2>/dev/null && fixed+=(setarch "$(uname -m)" -R)
  touch "$target.failed"
  if [ ! -d "corpus/$target" ]; then
    echo "$target has no regression corpus: tests/fuzz/corpus/$target/ is missing"
    return
  fi
  mkdir -p "new-$target" "findings-$target" "files/$target"
  local runs=${ZK_FUZZ_RUNS:-${fuzz_runs[$target]}}
  local flags
  read -ra flags <<< "${fuzz_flags[$target]}"
  local ok=1
  echo "== $target: replaying $(find "corpus/$target/" -type f | wc -l) inputs, then $runs runs from seed 1"
  # libFuzzer runs every input of the corpus first, then fuzzes; new inputs
  # go to the work folder, never into the repository.
  if ! (cd "files/$target" &&
         "${fixed[@]}" "$work/bin/${target}_fuzz" -seed=1 -runs="$runs" -reload=0 -timeout=10 \
           -use_cmp=0 -rss_limit_mb=2048 "${flags[@]}" -artifact_prefix="$work/findings-$target/" \
           "$work/new-$target" "$work/corpus/$target") \
         > "$target.log" 2>&1; then
    tail -n 40 "$target.log"
    ok=0
  fi
  for finding in "findings-$target"/*; do
    [ -e "$finding" ] || continue
    kept="$root/build/fuzz/findings/$target"
    mkdir -p "$kept"
    cp "$finding" "$kept/"
    echo "FINDING of $target: $kept/$(basename "$finding")"
    echo "  (mend it, then add it to tests/fuzz/corpus/$target/)"
  done
  # The final coverage line: the same on every run of one commit.
  grep -E "^#[0-9]+[[:space:]]+DONE" "$target.log" | sed -E 's/ (exec\/s|rss): [0-9]+(Mb)?//g' || true
  [ $ok = 0 ] || rm "$target.failed"
}
jobs=${ZK_JOBS:-$(nproc)}
running=0
for target in "${fuzz_targets[@]}"; do
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" > "$target.out" 2>&1 &
  running=$((running + 1))
done
wait
failed=0
for target in "${fuzz_targets[@]}"; do
  cat "$target.out"
  [ ! -e "$target.failed" ] || failed=1
done
exit $failed
