#!/bin/sh
# run_fuzzers.sh BUILD SECONDS: runs every fuzz target of BUILD at once for
# SECONDS each, on a working corpus in BUILD/fuzz-corpus/<target> that starts
# from the committed seeds (which stay as they are). Logs and any finding go
# to BUILD/fuzz-logs and BUILD/fuzz-findings; prints each target's executions.
# A target named in dict/targets fuzzes with that dictionary.
set -u
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/tests/fuzz"
logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"
rm -f "$findings"/*

targets=""
for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] || continue
    targets="$targets ${exe##*/fuzz_}"
done
[ -n "$targets" ] || { echo "no fuzz targets in $bin" >&2; exit 1; }

for t in $targets; do
    corpus="$build/fuzz-corpus/$t"
    mkdir -p "$corpus"
    cp "$here/corpus/$t"/* "$corpus"/ 2>/dev/null
    dict=$(awk -v t="$t" '$1 == t { print $2 }' "$here/dict/targets")
    set -- -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/$t-"
    [ -n "$dict" ] && set -- "$@" -dict="$here/dict/$dict"
    "$bin/fuzz_$t" "$@" "$corpus" >"$logs/$t.log" 2>&1 &
    eval "pid_$t=$!"
done
echo "fuzzing$targets for $seconds s each (logs in $logs)"

# A target that found something exits non-zero and says where it wrote the input.
status=0
for t in $targets; do
    eval "pid=\$pid_$t"
    wait "$pid"
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
    if [ "$rc" -ne 0 ] || grep -q 'Test unit written to' "$logs/$t.log"; then
        echo "$t: FINDING after ${runs:-?} executions (exit $rc), see $logs/$t.log and $findings/"
        status=1
    else
        echo "$t: ${runs:-?} executions, no finding"
    fi
done
exit $status
