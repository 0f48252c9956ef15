#!/usr/bin/env bash
# zelk_suite loses nothing of a user's and reports nothing green that is not, as a new user
# meets it: no report lands on a script, a snapshot, a transcript, the record or another
# report; a fault analysis of a failing suite gives no score; merges check their shards
# alike; the virtual clock's end is an error; a script named twice runs once; --generate
# --force keeps what was edited by hand; problem lines are bounded; the reports of a failing
# run say so; a byte order mark or UTF-16 is named as the cause.
#   check_suite_loses_nothing.sh ZELK_SUITE
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
scripts=$(cd "$(dirname "$0")" && pwd)
cd "$work" || exit 1

mkdir s
printf 'power\nexpect mode StandbyMode\n' >s/a.zelk
printf 'power\nstart\nexpect mode NormalMode\n' >s/b.zelk
"$suite" --snapshots=new s >/dev/null 2>&1 || fail "writing the snapshots"
cp s/a.zelk a.keep
cp s/a.out a.out.keep

# ---- No report lands on what the run reads or writes, compared as resolved paths.
ln -s r.xml link.xml
mkdir t
refused() {  # refused WHAT MESSAGE ARGS...: status 2, the message, nothing run or written
    local what=$1 message=$2
    shift 2
    expect_status 2 "$what" "$suite" "$@"
    contains "$what" "$message" "$(cat "$work/err")"
    expect "$what: nothing run" "" "$(cat "$work/out")"
}
refused "a report on a script" \
    "zelk_suite: --coverage-html ./s/a.zelk is the script s/a.zelk: the report would overwrite it" \
    --coverage-html ./s/a.zelk s
refused "a report on a snapshot" \
    "zelk_suite: --junit $PWD/s/b.out is the snapshot of s/b.zelk: the report would overwrite it" \
    --junit "$PWD/s/b.out" s
refused "two reports on one file" \
    "zelk_suite: --junit link.xml and --coverage-json ./r.xml are the same file: one report would overwrite the other" \
    --junit link.xml --coverage-json ./r.xml s
refused "a report among the transcripts" \
    "zelk_suite: --junit t/j.xml is inside --transcripts t, whose files the run writes" \
    --transcripts t --junit t/j.xml s
refused "a report on the record" \
    "zelk_suite: --coverage-json .zelk_suite/last-failed is the record of --last-failed in --cache-dir .zelk_suite: the report would overwrite it" \
    --coverage-json .zelk_suite/last-failed s
cmp -s s/a.zelk a.keep || fail "the script was changed"
cmp -s s/a.out a.out.keep || fail "the snapshot was changed"
[ ! -e r.xml ] || fail "a refused report was written"

# Two reports side by side in one folder: the run's own temporary files are no one's leftovers.
expect_status 0 "two reports in one folder" "$suite" --junit j.xml --coverage-json c.json s
expect "warnings of two reports in one folder" "" "$(cat "$work/err")"

# ---- A script named twice, in any spelling, runs once, and is counted once.
expect_status 0 "one script, three spellings" "$suite" --coverage-json once.json s ./s/a.zelk "$PWD/s/a.zelk"
expect "one script, three spellings" "2 passed, 0 failed" "$(tail -n 1 "$work/out")"
contains "counted once" '"scripts": [' "$(cat once.json)"
expect "scripts in the coverage" 2 "$(grep -c '"s/[ab].zelk"' once.json)"

# Two scripts of one name in two folders, named directly, would write one transcript: refused.
mkdir u
cp s/a.zelk u/a.zelk
refused "one transcript for two scripts" \
    "zelk_suite: 's/a.zelk' and 'u/a.zelk' would both write the transcript a.out" \
    --transcripts tr s/a.zelk u/a.zelk

# ---- --list that leaves nothing: status 5, said, and no counts.
expect_status 5 "--list, nothing left" "$suite" --list -k nomatch s
expect "--list, nothing left, prints nothing" "" "$(cat "$work/out")"
contains "--list, nothing left" "no script left to run" "$(cat "$work/err")"

# ---- The virtual clock's end, some 292 years of waits: the wait that passes it is an error,
# and nothing else changes.
{
    printf 'power\nstart\n'
    for _ in $(seq 4294); do printf 'wait 2147483647ms\n'; done
    printf 'wait 2077251636ms\n'  # the clock's end, to the millisecond
    printf 'wait 1ms\ndust\nwait 5s\nexpect mode NormalMode\n'
} >clock.zelk
expect_status 1 "past the clock's end" "$suite" clock.zelk
contains "past the clock's end" "clock.zelk:4298: ERROR line=4298 wait past the end of the virtual clock, at 9223372031854ms of waits in a script: 1ms" "$(cat "$work/out")"
contains "no boost ends past it" "clock.zelk:4300: ERROR line=4300 wait past the end of the virtual clock, at 9223372031854ms of waits in a script: 5s" "$(cat "$work/out")"
contains "no boost ends past it" "clock.zelk:4301: EXPECT_FAIL line=4301 field=mode expected=NormalMode actual=BoostMode" "$(cat "$work/out")"
# Short of the end, a boost still ends on time.
sed -e '4298d' -e 's/^wait 2077251636ms$/wait 2077246636ms/' clock.zelk >edge.zelk
expect_status 0 "up to the clock's end" "$suite" edge.zelk

# ---- The fault analysis of a failing suite: the failing scripts named, no score.
mkdir fx
printf 'power\nexpect mode Off\n' >fx/wrong.zelk
cp s/b.zelk fx/good.zelk
expect_status 1 "--faults of a failing suite" "$suite" --faults --faults-json fx.json fx
contains "--faults of a failing suite" "zelk_suite: no fault analysis: 1 script does not pass without any fault (fx/wrong.zelk); the analysis needs a suite that passes" "$(cat "$work/err")"
case "$(cat "$work/out")" in *"faults killed"* | *"would be caught"*) fail "a score of a failing suite" ;; esac
# Its shards merge as the unsharded run ends: the failing script, no score, status 1.
for k in 1 2 3; do
    "$suite" --faults --shard "$k/3" --faults-json "f$k.json" fx >/dev/null 2>&1
done
expect_status 1 "--merge-faults of failing shards" "$suite" --merge-faults f1.json f2.json f3.json
contains "--merge-faults names the script" "FAIL fx/wrong.zelk: " "$(cat "$work/out")"
contains "--merge-faults gives no score" "zelk_suite: no fault analysis: 1 script does not pass without any fault (fx/wrong.zelk)" "$(cat "$work/err")"
# Both merges refuse a missing shard alike.
for k in 1 2 3; do
    "$suite" --shard "$k/3" --coverage-json "c$k.json" fx >/dev/null 2>&1
done
expect_status 2 "--merge-coverage, a shard missing" "$suite" --merge-coverage c1.json c3.json
contains "--merge-coverage, a shard missing" "zelk_suite: cannot merge the coverage: a shard is missing: shard 2 of 3" "$(cat "$work/err")"
expect_status 2 "--merge-faults, a shard missing" "$suite" --merge-faults f1.json f3.json
contains "--merge-faults, a shard missing" "a shard is missing: shard 2 of 3" "$(cat "$work/err")"

# ---- A fault only time shows is caught by lines, not by a field the script asserts.
printf 'power\nstart\ndust\nexpect mode BoostMode\nexpect cleanerMode boost\n' >d.zelk
expect_status 0 "--faults, a boost expiry" "$suite" --faults d.zelk
contains "a missing expiry's hint" "survived: NormalMode, dust -> BoostMode: no boost expiry armed
  only time shows it; it would be caught by a script such as:
    power
    start
    dust" "$(cat "$work/out")"
contains "the hint ends a boost on time" "    wait 4999ms
    expect mode NormalMode
    expect cleanerMode normal
  reached by: d.zelk" "$(cat "$work/out")"

# ---- --generate --force: an earlier generation's scripts this one does not write are
# removed, one edited by hand is named, a user's own file is left alone.
mkdir part
cp "$scripts"/tc/TC0[1-4]*.zelk part/
"$suite" --generate gen part >/dev/null 2>&1 || true
count=$(ls gen/generated_*.zelk | wc -l)
[ "$count" -ge 2 ] || fail "the first generation wrote $count scripts"
printf '# mine\n' >>gen/generated_001.zelk
printf 'power\n' >gen/mine.zelk
cp "$scripts"/tc/TC0[5-9]*.zelk part/
"$suite" --generate gen --force part >"$work/out" 2>"$work/err"
contains "edited by hand" "zelk_suite: warning: overwrote gen/generated_001.zelk, which was edited by hand after an earlier generation" "$(cat "$work/err")"
[ -e gen/mine.zelk ] || fail "a user's file in the folder was removed"
for script in gen/generated_*.zelk; do
    head -n 1 "$script" | grep -q '^# Generated by zelk_suite --generate' || fail "$script is not generated"
done
wrote=$(grep -o 'generated [0-9]* script' "$work/out" | grep -o '[0-9]*')
expect "only this generation's scripts are left" "$wrote" "$(ls gen/generated_*.zelk | wc -l)"
# A generation over a suite that passes says nothing of scripts that did not pass.
expect_status 0 "--generate over a passing suite" "$suite" --generate gen2 s
case "$(cat "$work/err")" in *"did not pass"*) fail "a passing suite said to fail: $(cat "$work/err")" ;; esac

# ---- A problem line quotes at most 200 bytes of the script, on the console and in JUnit.
{
    printf 'expect mode '
    head -c 1048576 /dev/zero | tr '\0' 'x'
    printf '\n'
} >big.zelk
expect_status 1 "a 1 MiB expected value" "$suite" --junit big.xml big.zelk
[ "$(wc -c <"$work/out")" -lt 2000 ] || fail "the console quotes the whole value ($(wc -c <"$work/out") bytes)"
contains "the console says how much more" "… (1048426 bytes more)" "$(cat "$work/out")"
[ "$(wc -c <big.xml)" -lt 3000 ] || fail "JUnit quotes the whole value ($(wc -c <big.xml) bytes)"
check "JUnit says how much more" "… (1048426 bytes more)" big.xml

# ---- The coverage page and the Markdown of a failing run say so at the top.
expect_status 1 "coverage of a failing run" "$suite" --coverage-html page.html --coverage-markdown page.md fx
check "the page says scripts failed" "1 script of this run did not pass" page.html
expect "the Markdown opens with it" "> **1 script of this run did not pass: the coverage counts what it exercised all the same.**" "$(sed -n 3p page.md)"

# ---- A byte order mark and UTF-16: the simulator's verdict, and the cause.
printf '\xEF\xBB\xBFpower\nexpect mode StandbyMode\n' >bom.zelk
printf 'p\0o\0w\0e\0r\0\n\0' >utf16.zelk
expect_status 1 "a byte order mark" "$suite" bom.zelk utf16.zelk
contains "a byte order mark" "bom.zelk:1: ERROR line=1 unknown command: \\ufeffpower (the file begins with a UTF-8 byte order mark (EF BB BF), read as part of the first command; save it without one)" "$(cat "$work/out")"
contains "UTF-16" "(the file is UTF-16 text; scripts are read as UTF-8)" "$(cat "$work/out")"

[ "$failed" -eq 0 ] && echo "zelk_suite loses nothing and says what failed"
finish
