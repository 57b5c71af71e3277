#!/usr/bin/env bash
# The long fuzz run, before a parser's issue closes (not part of the test
# command): every target (or those named) runs the given number of
# executions, 10 million by default, spread over the machine's cores as
# that many fuzzing processes sharing one growing corpus (each takes up what
# the others found as it goes), starting from the regression corpus. One
# process per core keeps its corpus in memory; libFuzzer's fork mode would
# start a new process for every short job, which costs far more than the
# executions themselves for the targets that start the library. Findings are
# saved and added to tests/fuzz/corpus/<target>/, so the test command's
# fuzz step replays them from then on; the run fails when there are any.
#   tools/run-fuzz-long.sh [-n executions] [-j jobs] [-t seconds] [--merge] [target...]
# -t stops each target after that many seconds if its executions are not
# done by then (the count reached is printed); --merge also adds the inputs
# that reached new code to the corpus. Each process's log stays in
# build/fuzz/long/<target>-run/ until that target's next run, so a run that
# is stopped still leaves the reports of what its processes found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
executions=10000000
jobs=$(nproc)
merge=0
seconds=0
chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) executions=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -t) seconds=$2; shift 2 ;;
    --merge) merge=1; shift ;;
    *) chosen+=("$1"); shift ;;
  esac
done
source "$root/tools/fuzz-build.sh"
[ ${#chosen[@]} -gt 0 ] && fuzz_targets=("${chosen[@]}")
work="$root/build/fuzz/long"
mkdir -p "$work"
failed=0
for target in "${fuzz_targets[@]}"; do
  corpus="$fuzz_corpus/$target"
  grown="$work/$target-corpus"
  artifacts="$work/$target-findings"
  log="$work/$target.log"
  mkdir -p "$grown" "$artifacts"
  read -ra flags <<< "${fuzz_flags[$target]:-}"
  echo "== $target: $executions executions on $jobs jobs (log: $log)"
  start=$(date +%s)
  run="$work/$target-run"
  rm -rf "$run" && mkdir -p "$run"
  # Each process's log is fuzz-<n>.log in the current folder.
  (cd "$run" &&
   "$fuzz_bin/${target}_fuzz" -jobs="$jobs" -workers="$jobs" -runs=$(( (executions + jobs - 1) / jobs )) \
     -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" "${flags[@]}" \
     -artifact_prefix="$artifacts/" "$grown" "$corpus") > "$log" 2>&1 || failed=1
  done_runs=0
  for job_log in "$run"/fuzz-*.log; do
    [ -e "$job_log" ] || continue
    runs=$(grep -oE "^#[0-9]+" "$job_log" | tail -n 1 | tr -d '#')
    done_runs=$((done_runs + ${runs:-0}))
    { echo "== $(basename "$job_log")"; cat "$job_log"; } >> "$log"
  done
  echo "   $done_runs executions in $(( $(date +%s) - start )) s"
  # Slow inputs (slow-unit-*) are kept in the findings folder but are no fault.
  for finding in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
    [ -e "$finding" ] || continue
    cp "$finding" "$corpus/"
    echo "   FINDING: $finding (added to tests/fuzz/corpus/$target/)"
    failed=1
  done
  if [ "$merge" = 1 ]; then
    "$fuzz_bin/${target}_fuzz" -merge=1 -timeout=10 -rss_limit_mb=2048 "${flags[@]}" "$corpus" "$grown" \
      >> "$log" 2>&1
  fi
done
exit $failed
