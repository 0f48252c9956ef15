#!/usr/bin/env bash
# zelk_suite --lint, --fix and --strict as a user meets them: the warnings' lines and status,
# the count on a run's closing line, a fix written in place (and a failed one leaving the
# script as it was), and warnings made failures.
#   check_lint.sh SUITE
source "$(dirname "$0")/lib.sh"
suite=$1
cd "$work" || exit 1
mkdir s
printf 'power off\nwait 5\nexpect mode NormalMode\n' >s/a.zelk
printf 'power\nexpect power on\n' >s/clean.zelk
printf 'power\rexpect power on\r' >s/mac.zelk

expect_status 1 "--lint with warnings" "$suite" --lint s
expect "--lint output" "s/a.zelk:1:7: warning: 'off' is ignored: power takes no argument [ignored-words]
s/a.zelk:2:6: warning: wait 5 is 5 milliseconds; write 5ms, or 5s for seconds [wait-unit]
s/mac.zelk:1:1: warning: the line ends are CR alone (an old Mac's): the whole file is read as one line, so its commands after the first never run [line-ends]
s/mac.zelk:1:7: warning: 'expect power on' is ignored: power takes no argument [ignored-words]" \
    "$(cat "$work/out")"
expect_status 0 "--lint on a clean script" "$suite" --lint s/clean.zelk
expect "--lint on a clean script prints nothing" "" "$(cat "$work/out")"

# A run: the verdicts do not change, the closing line counts the warnings.
expect_status 1 "a run" "$suite" s
contains "the closing line" "2 passed, 1 failed, 4 warnings, see --lint" "$(tail -n 1 "$work/out")"
expect_status 0 "a run of the clean script" "$suite" s/clean.zelk
expect "no count without warnings" "1 passed, 0 failed" "$(tail -n 1 "$work/out")"

# --strict: a script with warnings fails, each with its line.
printf 'power\nwait 5\nexpect power on\n' >s/passes.zelk
expect_status 0 "without --strict" "$suite" s/passes.zelk
expect_status 1 "with --strict" "$suite" --strict s/passes.zelk
check "--strict names the line" "line 2: warning: wait 5 is 5 milliseconds" "$work/out"

# --fix: rewritten in place, what changed said, and nothing else touched.
cp s/a.zelk a.before
expect_status 1 "--fix (a warning stays)" "$suite" --fix s/a.zelk s/mac.zelk
check "--fix says what it changed" "s/a.zelk: fixed: line 2: Write 5ms" "$work/out"
check "--fix says what it changed" "s/mac.zelk: fixed: line ends: CR alone made LF" "$work/out"
expect "the fixed script" "$(printf 'power off\nwait 5ms\nexpect mode NormalMode')" "$(cat s/a.zelk)"
expect "the fixed line ends" "$(printf 'power\nexpect power on')" "$(cat s/mac.zelk)"
expect_status 0 "--fix again: nothing left" "$suite" --lint s/mac.zelk

# A fix that cannot be written (a file size limit of 1 KiB, and a script of 2 KiB) leaves
# the script as it was, and no temporary file.
{ for _ in $(seq 400); do echo power; done; echo 'wait 5'; } >w.zelk
cp w.zelk w.before
expect_status 1 "--fix that cannot write" bash -c "trap '' XFSZ; ulimit -f 1; exec \"$suite\" --fix w.zelk"
check "--fix that cannot write says why" "zelk_suite: w.zelk: " "$work/err"
cmp -s w.zelk w.before || fail "a failed fix changed the script"
[ -z "$(find . -name '*.tmp')" ] || fail "a temporary file was left: $(find . -name '*.tmp')"

# A script that is a link: the file it names is fixed, the link stays a link.
mkdir real && printf 'wait 7\n' >real/l.zelk && ln -s real/l.zelk link.zelk
expect_status 0 "--fix through a link" "$suite" --fix link.zelk
expect "the linked file fixed" "wait 7ms" "$(cat real/l.zelk)"
[ -L link.zelk ] || fail "--fix replaced the link with a file"
exit "$failed"
