#!/bin/sh
# run_fuzzers.sh BUILD SECONDS: runs every fuzz target of BUILD at once for
# SECONDS each, on a working corpus in BUILD/fuzz-corpus/<target> that starts
# from the committed seeds (which stay as they are). Logs and any finding go
# to BUILD/fuzz-logs and BUILD/fuzz-findings; prints each target's executions.
set -u
build=${1:?build directory}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/tests/fuzz"
logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"

targets=""
for exe in "$bin"/fuzz_*; do
    [ -x "$exe" ] || continue
    targets="$targets ${exe##*/fuzz_}"
done
[ -n "$targets" ] || { echo "no fuzz targets in $bin" >&2; exit 1; }

pids=""
for t in $targets; do
    corpus="$build/fuzz-corpus/$t"
    mkdir -p "$corpus"
    cp "$here/corpus/$t"/* "$corpus"/ 2>/dev/null
    options=""
    [ -f "$here/corpus/$t.options" ] && options=$(cat "$here/corpus/$t.options")
    # shellcheck disable=SC2086
    "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/$t-" \
        $options "$corpus" >"$logs/$t.log" 2>&1 &
    pids="$pids $!"
done
echo "fuzzing$targets for $seconds s each (logs in $logs)"

status=0
for pid in $pids; do
    wait "$pid" || status=1
done
for t in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
    if grep -q -e '^==[0-9]*==ERROR' -e 'fuzz invariant broken' -e 'deadly signal' "$logs/$t.log"; then
        echo "$t: FINDING after ${runs:-?} executions, see $logs/$t.log and $findings/"
        status=1
    else
        echo "$t: ${runs:-?} executions, no finding"
    fi
done
exit $status
