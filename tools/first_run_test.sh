#!/bin/sh
# A new sysop's first `make run`, timed: a fresh clone of this commit, built
# without ccache on two cores, until the first chart is on the screen. Then
# the answers the door gives: q ends with errorlevel 0, Alt-L (a lock-out)
# and Alt-H with 2, Alt-D with 5, none as a make error, and the run after a
# lock-out starts on a fresh sample board. Runs the door in tmux; not part of
# `make test`, since it builds a whole clone (a minute or so).
# Usage: tools/first_run_test.sh [CORES]   (default 0,1: taskset's list)
set -eu
cores=${1:-0,1}
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d)
session=rankscope-first-run-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; tmux capture-pane -p -S - -t "$session" >&2 2>/dev/null || true; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

git clone -q --no-checkout "$repo" "$work/clone"
git -C "$work/clone" checkout -q "$commit"

screen() { tmux capture-pane -p -S - -t "$session"; }
# Waits up to $2 seconds for text $1 on the screen.
wait_for() {
    deadline=$(($(date +%s) + $2))
    while ! screen | grep -qF -- "$1"; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "no \"$1\" within $2 s"
        sleep 0.2
    done
}
# One `make run` in a fresh window of the session, with make's status after it.
start_run() {
    tmux kill-session -t "$session" 2>/dev/null || true
    tmux new-session -d -s "$session" -x 80 -y 30 \
        "cd '$work/clone' && env -u MAKEFLAGS CCACHE_DISABLE=1 taskset -c $cores make run; echo \"make status \$?\"; sleep 600"
}
chart="The NUMBER ONE top caller is"

start=$(date +%s%N)
start_run
wait_for "$chart" 600
awk -v ns="$(($(date +%s%N) - start))" -v cores="$cores" \
    'BEGIN { printf "first chart after %.1f s on cores %s (fresh clone, no ccache)\n", ns / 1e9, cores }'
grep -q 'LAUNCHER.*ccache' "$work/clone/build/CMakeCache.txt" && fail "the build used ccache"
[ ! -e "$work/clone/build/tests" ] || [ -z "$(find "$work/clone/build/tests" -name '*.o' | head -1)" ] ||
    fail "make run built tests"
tmux send-keys -t "$session" q
wait_for "make status" 30
screen | grep -qF "errorlevel 0: the caller quit" || fail "q did not end with errorlevel 0"
screen | grep -qF "make status 0" || fail "make run failed after q"

# Alt-L: the sysop locks the caller out (security 0 written back).
"$work/clone/build/make-sample-board" "$work/fresh" >/dev/null
fresh=$(cat "$work/fresh/DORINFO1.DEF")
start_run
wait_for "$chart" 60
tmux send-keys -t "$session" Escape l
wait_for "make status" 30
screen | grep -qF "errorlevel 2" || fail "Alt-L did not end with errorlevel 2"
screen | grep -qF "make status 0" || fail "make run failed after Alt-L"
screen | grep -q 'Error [0-9]' && fail "make reports an error after Alt-L"
[ "$(cat "$work/clone/build/sample-board/DORINFO1.DEF")" != "$fresh" ] || fail "the lock-out was not written back"

# The next run is on a fresh board again; Alt-H and Alt-D end it as answers too.
for answer in "h 2" "d 5"; do
    start_run
    wait_for "$chart" 60
    [ "$(cat "$work/clone/build/sample-board/DORINFO1.DEF")" = "$fresh" ] || fail "the lock-out stuck to the next run"
    tmux send-keys -t "$session" Escape "${answer% *}"
    wait_for "make status" 30
    screen | grep -qF "errorlevel ${answer#* }" || fail "Alt-${answer% *} did not end with errorlevel ${answer#* }"
    screen | grep -qF "make status 0" || fail "make run failed after Alt-${answer% *}"
done
echo "q, Alt-L, Alt-H and Alt-D end make run as the door's answer; each run starts on a fresh sample board"
