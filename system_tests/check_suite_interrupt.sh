#!/usr/bin/env bash
# A real SIGINT or SIGTERM sent to a real run: no further script starts, the running one
# stops, no temporary file is left, the reports cover what finished and say it was
# interrupted, and the status is 128 plus the signal. A second signal ends the run at once,
# still leaving nothing. A temporary file that a killed run left is removed by the next run
# when its process is gone, and reported when it is not.
#   check_suite_interrupt.sh ZELK_SUITE
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
cd "$work" || exit 1

# A script that never ends: a FIFO fed a line every 10 ms, named on the command line (a path
# given is run whatever it is).
feed() {  # feed FIFO: writes "power" lines into it until killed
    while echo power 2>/dev/null; do sleep 0.01; done >"$1"
}
leftovers() {  # leftovers WHAT: no temporary file anywhere under here
    local found
    found=$(find . -name '*.tmp')
    [ -z "$found" ] || fail "$1: temporary files left: $found"
}
# Runs zelk_suite ARGS in the background until it has started, sends SIGNAL (one or two
# times), and waits: its status in $status, its output in $work/out and $work/err.
interrupt() {  # interrupt SIGNAL TIMES ARGS...
    local signal=$1 times=$2
    shift 2
    "$suite" "$@" >"$work/out" 2>"$work/err" &
    local pid=$!
    sleep 0.5
    for _ in $(seq "$times"); do
        kill "-$signal" "$pid" 2>/dev/null
        sleep 0.2
    done
    wait "$pid"
    status=$?
}

mkdir s
for name in a b; do printf 'power\nexpect power on\n' >"s/$name.zelk"; done
for signal in INT:130 TERM:143; do
    mkfifo s/slow.zelk
    feed s/slow.zelk &
    feeder=$!
    interrupt "${signal%:*}" 1 -j1 --snapshots=new --junit j.xml s/a.zelk s/b.zelk s/slow.zelk
    expect "status after SIG${signal%:*}" "${signal#*:}" "$status"
    expect "report after SIG${signal%:*}" "wrote 2 new snapshots, updated 0
interrupted
2 passed, 0 failed, 1 skipped" "$(cat "$work/out")"
    [ ! -e s/slow.out ] || fail "a snapshot written from an interrupted script"
    check "JUnit marks it" '<skipped message="interrupted"/>' j.xml
    leftovers "SIG${signal%:*}"
    rm -f s/a.out s/b.out
    kill "$feeder" 2>/dev/null
    wait "$feeder" 2>/dev/null
    rm s/slow.zelk
done

# The first signal also ends a wait for a writer that never comes (a FIFO no one opens).
mkfifo s/nobody.zelk
interrupt INT 1 s/nobody.zelk
expect "status, waiting for a writer" 130 "$status"
expect "report, waiting for a writer" "interrupted
0 passed, 0 failed, 1 skipped" "$(cat "$work/out")"
rm s/nobody.zelk

# Two workers: one runs its script and leaves, the other waits for a writer that never comes.
# The worker that leaves must not take the other off the threads the signal wakes: the run
# still ends at the first signal (a hang is killed after 20 s and fails).
mkfifo s/nobody.zelk
timeout -s KILL 20 "$suite" -j2 s/a.zelk s/nobody.zelk >"$work/out" 2>"$work/err" &
pid=$!
sleep 1
pkill -INT -P "$pid" 2>/dev/null || kill -INT "$pid"
wait "$pid"
expect "status, one worker left and one waiting" 130 "$?"
expect "report, one worker left and one waiting" "interrupted
1 passed, 0 failed, 1 skipped" "$(cat "$work/out")"
rm s/nobody.zelk

# The first signal cuts a real-time wait short: the script stops at once and is reported as
# interrupted, never as passed, on the console and in JUnit.
printf 'power\nwait 40s\nexpect mode StandbyMode\n' >s/waiting.zelk
start=$(date +%s)
interrupt INT 1 --real-time --junit j.xml s/waiting.zelk
expect "status, a real-time wait" 130 "$status"
[ $(($(date +%s) - start)) -lt 20 ] || fail "the first SIGINT did not cut the 40 s wait short"
expect "report, a real-time wait" "interrupted
0 passed, 0 failed, 1 skipped" "$(cat "$work/out")"
check "JUnit marks the waiting script" '<skipped message="interrupted"/>' j.xml
rm s/waiting.zelk

# A second signal, while the running script sleeps out a real-time wait: the process ends at
# once (or the first has already ended the run), and the snapshot it had begun is removed.
printf 'power\nwait 60s\n' >s/sleepy.zelk
start=$(date +%s)
interrupt INT 2 --real-time --snapshots=new s/sleepy.zelk
expect "status after two SIGINT" 130 "$status"
[ $(($(date +%s) - start)) -lt 30 ] || fail "the second SIGINT did not end the run at once"
case "$(cat "$work/out")" in
    "" | "interrupted
0 passed, 0 failed, 1 skipped") ;;
    *) fail "after two SIGINT: $(cat "$work/out")" ;;
esac
leftovers "two SIGINT"
[ ! -e s/sleepy.out ] || fail "a snapshot written after two SIGINT"
rm s/sleepy.zelk

# Left by runs killed outright: one whose process is gone (no process has so large a
# number), one whose process still runs (this shell).
gone=4999999
printf 'half\n' >"s/.a.out.zelk_suite.$gone.0.tmp"
printf 'half\n' >"s/.b.out.$gone.3.tmp"
printf 'half\n' >"s/.a.out.zelk_suite.$$.1.tmp"
printf 'half\n' >".j.xml.zelk_suite.$gone.0.tmp"
printf 'mine\n' >"s/.notes.2024.12.tmp"
expect_status 0 "a run over what killed runs left" "$suite" --junit j.xml s
for left in "s/.a.out.zelk_suite.$gone.0.tmp" "s/.b.out.$gone.3.tmp" ".j.xml.zelk_suite.$gone.0.tmp"; do
    [ ! -e "$left" ] || fail "not removed: $left"
    contains "removed $left" "zelk_suite: warning: removed ${left#./}, a temporary file left by a run that was killed (process $gone)" "$(cat "$work/err")"
done
[ -e "s/.a.out.zelk_suite.$$.1.tmp" ] || fail "the file of a running process was removed"
contains "a running process's file" "zelk_suite: warning: s/.a.out.zelk_suite.$$.1.tmp is a temporary file of process $$, which still runs: it is left as it is" "$(cat "$work/err")"
[ -e s/.notes.2024.12.tmp ] || fail "a file that is not ours was removed"

[ "$failed" -eq 0 ] && echo "an interruption loses nothing and leaves nothing"
finish
