#!/usr/bin/env bash
# Runs melt with the arguments given, and runs it again when it stalls at its start: at most
# three runs in all. Exits as melt exits; 124 after three stalls.
#   mlt/run-melt.sh MELT_ARGUMENTS...
#
# MLT 7.12's avformat consumer starts its thread before it marks itself running. A thread
# that reaches its first look at that mark before it is set ends there, having written
# nothing, and melt then waits for it for ever (seen about once in 500 runs on a loaded
# machine, with any filter or none). A stall is plain from outside: melt is down to its one
# thread, asleep in the loop that waits for the consumer, which no other thread is left to
# end. A run that renders has the consumer's thread until its last frame is written.
set -u

# PID: melt is down to one thread, in the clock_nanosleep of its wait (where /proc shows
# the call; elsewhere no run is ever taken for a stall).
stalled() {
    local tasks=(/proc/"$1"/task/*) call
    [ ${#tasks[@]} -eq 1 ] && read -r call _ 2>/dev/null < /proc/"$1"/syscall && [ "$call" = 230 ]
}

# PID: ends melt and exits 3 once it has been stalled for 2 s; returns when melt ends.
watch_start() {
    local quiet=0
    while kill -0 "$1" 2>/dev/null; do
        sleep 0.25
        if stalled "$1"; then quiet=$((quiet + 1)); else quiet=0; fi
        if [ $quiet -ge 8 ]; then
            kill -KILL "$1" 2>/dev/null
            exit 3
        fi
    done
}

# SIGNAL CODE: passes the signal on to melt and ends as melt ends; with CODE when no melt
# runs, or when melt ends its render early with 0 (as it does on SIGINT): the work is not done.
stop() {
    trap - INT TERM HUP
    local code=$2
    if [ -n "$pid" ]; then
        kill -"$1" "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        code=$?
        [ "$code" -eq 0 ] && code=$2
    fi
    [ -n "$watcher" ] && kill "$watcher" 2>/dev/null
    exit "$code"
}
pid= watcher=
trap 'stop INT 130' INT
trap 'stop TERM 143' TERM
trap 'stop HUP 129' HUP
for run in 1 2 3; do
    melt "$@" &
    pid=$!
    watch_start "$pid" &
    watcher=$!
    wait "$pid" 2>/dev/null   # no word of bash's on a run this script ended
    code=$?
    pid=
    kill "$watcher" 2>/dev/null
    wait "$watcher"
    stalled_run=$?
    watcher=
    if [ $stalled_run -ne 3 ]; then
        exit $code
    fi
    echo "run-melt: melt stalled at its start (MLT's own race); run $run of 3 ended" >&2
done
echo "run-melt: melt stalled at its start three times" >&2
exit 124
