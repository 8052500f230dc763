#!/bin/sh
# `make run`: writes a fresh sample board (so what a session wrote back, a
# lock-out included, does not carry over to the next run), starts the door on
# it as a local session in this terminal, and says how the door ended. An
# errorlevel is the door's answer to the board, not a failure: only a door
# that did not end by itself (a signal, an exit code no door gives) fails.
# Usage: run_sample_board.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
board=$build/sample-board
rm -rf "$board"
"$build/make-sample-board" "$board" >/dev/null || exit 1
cd "$board" || exit 1
"$build/rankscope" . - 1
level=$?
case $level in
    0) why="the caller quit" ;;
    1) why="carrier lost" ;;
    2) why="the sysop hung up or locked the caller out" ;;
    3) why="the caller's time was used up" ;;
    4) why="inactivity time-out" ;;
    5) why="the sysop dropped the caller back to the board" ;;
    *) echo "The door did not end by itself (exit status $level)." >&2; exit "$level" ;;
esac
echo "The door ended with errorlevel $level: $why."
echo "The next make run starts on a fresh sample board."
