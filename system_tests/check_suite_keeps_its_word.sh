#!/usr/bin/env bash
# zelk_suite reports nothing green that is not, as a user meets it from a scratch folder:
# --last-failed under any spelling of a path, a selection that leaves nothing, an empty
# folder, a shard with no script, --snapshots=require of a script that cannot have one, a
# first line that looks like the expected-failure marker, report paths checked before any
# script runs, transcripts kept apart from snapshots, JUnit classnames a reader would give,
# and --generate for obstacle flags alone.
#   check_suite_keeps_its_word.sh ZELK_SUITE
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
cd "$work" || exit 1

mkdir -p s t e
printf 'power\nexpect mode Off\n' >s/f.zelk
printf 'power\nexpect mode StandbyMode\n' >t/ok.zelk

# ---- --last-failed matches a file under any spelling.
expect_status 1 "first run" "$suite" s
for spelling in s ./s "$PWD/s" "s/../s" "$PWD/./s/f.zelk"; do
    expect_status 1 "--last-failed $spelling" "$suite" --last-failed "$spelling"
    expect "--last-failed $spelling" "0 passed, 1 failed" "$(tail -n 1 "$work/out")"
done
contains "record keeps a resolved path" "\"$(cd s && pwd -P)/f.zelk\"" "$(cat .zelk_suite/last-failed)"
# A record that names none of the selection: said, and everything runs.
expect_status 0 "--last-failed, record names none" "$suite" --last-failed t
expect "all of them run" "1 passed, 0 failed" "$(tail -n 1 "$work/out")"
contains "record names none" "zelk_suite: warning: the record of the last run names none of these scripts: all 1 run" "$(cat "$work/err")"

# ---- A selection that leaves nothing fails with a status of its own, naming the patterns.
for mode in "" --list; do
    expect_status 5 "-k nomatch $mode" "$suite" $mode -k nomatch --exclude f s
    contains "-k nomatch $mode" "zelk_suite: no script left to run: -k 'nomatch', --exclude 'f' matched none of the 1 script found" "$(cat "$work/err")"
done
expect_status 1 "an empty folder" "$suite" e
contains "empty folder" "zelk_suite: no *.zelk script found in e" "$(cat "$work/err")"
# More shards than scripts: the shard with none passes, with a note.
expect_status 0 "shard 3/4 of 2 scripts" "$suite" --shard 3/4 s t
contains "shard note" "zelk_suite: note: shard 3/4 has no script: the 2 selected went to the others" "$(cat "$work/err")"
expect "shard closing" "0 passed, 0 failed" "$(cat "$work/out")"

# ---- --snapshots=require fails a script that has no place for a snapshot.
printf 'power\n' >t/named.txt
expect_status 1 "require, a pipe" "$suite" --snapshots=require <(printf 'power\n')
contains "require, a pipe" "only a script named NAME.zelk has one, NAME.out beside it" "$(cat "$work/out")"
expect_status 1 "require, a name without .zelk" "$suite" --snapshots=require t/named.txt
contains "require, t/named.txt" "FAIL t/named.txt: no snapshot can be required of t/named.txt" "$(cat "$work/out")"

# ---- A first line that looks like the marker: a warning that names the script and the
# marker; the verdict is that of a script expected to pass.
mkdir m
rows=("#Expected result: FAIL" "# expected result: fail" $'\xEF\xBB\xBF# Expected result: FAIL'
    "#  Expected  Result :  FAIL")
statuses=(0 0 1 0)  # the simulator takes a byte-order mark for an unknown command
for i in "${!rows[@]}"; do
    printf '%s\npower\n' "${rows[$i]}" >"m/look$i.zelk"
    expect_status "${statuses[$i]}" "lookalike $i" "$suite" "m/look$i.zelk"
    contains "lookalike $i" "zelk_suite: warning: m/look$i.zelk: the first line looks like the expected-failure marker but is not it, so the script is expected to pass; the marker is exactly \"# Expected result: FAIL\"" "$(cat "$work/err")"
done
printf '# Expected result: FAIL\npower\njump\n' >m/exact.zelk
expect_status 0 "the exact marker" "$suite" m/exact.zelk
expect "no warning for the exact marker" "" "$(cat "$work/err")"

# ---- Report paths: checked before any script runs, with the system's reason.
mkdir adir
expect_status 2 "a report into a folder that does not exist" "$suite" --junit /nonexistent/j.xml s
expect "reason" "zelk_suite: cannot write /nonexistent/j.xml: No such file or directory" "$(cat "$work/err")"
expect "nothing ran" "" "$(cat "$work/out")"
expect_status 2 "a report onto a folder" "$suite" --coverage-json adir t
expect "a folder" "zelk_suite: cannot write adir: Is a directory" "$(cat "$work/err")"
ln -s real.xml link.xml
expect_status 0 "a report through a link" "$suite" --junit link.xml t
[ -L link.xml ] && [ -s real.xml ] || fail "the link was not written through"

# ---- A bad coverage file to merge gets our words: the file, the part, the format expected.
printf '{"format": "zelk_suite coverage 1"}\n' >bad1.json
printf '[1, 2]\n' >bad2.json
"$suite" --coverage-json good.json t >/dev/null
python3 - good.json bad3.json <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
data["verdicts"].append({"passed": True})
json.dump(data, open(sys.argv[2], "w"))
PY
for row in 'bad1.json|"scripts" is missing' 'bad2.json|no "format" of a coverage report' \
    'bad3.json|"verdicts" is not a list of one verdict per script'; do
    file=${row%%|*}
    expect_status 2 "merge of $file" "$suite" --merge-coverage "$file"
    contains "merge of $file" "zelk_suite: cannot merge the coverage: $file: ${row#*|}" "$(cat "$work/err")"
    contains "merge of $file, the format" '"zelk_suite coverage 2"' "$(cat "$work/err")"
    case "$(cat "$work/err")" in *json.exception*) fail "a library's words for $file" ;; esac
done

# ---- Output that cannot be written fails the run.
if [ -w /dev/full ]; then
    "$suite" t >/dev/full 2>"$work/err"
    expect "status, output to a full device" 1 "$?"
    contains "output to a full device" "zelk_suite: cannot write output" "$(cat "$work/err")"
fi

# ---- Fail-under percentages take decimals.
expect_status 1 "a decimal gate" "$suite" --coverage-fail-under 87.5 t
contains "decimal gate" "under the 87.5% required" "$(cat "$work/err")"

# ---- Transcripts inside the suite's folder are never taken for snapshots.
expect_status 0 "transcripts inside the suite" "$suite" --transcripts t/out t
[ -f t/out/ok.out ] || fail "no transcript written"
expect_status 0 "the next run" "$suite" t
case "$(cat "$work/out")" in *obsolete*) fail "a transcript taken for a snapshot: $(cat "$work/out")" ;; esac

# ---- JUnit classnames: the folder as a reader names it, no leading dots.
mkdir -p deep/suite2 here
printf 'power\n' >deep/suite2/x.zelk
printf 'power\n' >here/y.zelk
(cd here && "$suite" --junit ../j.xml ./y.zelk ../deep/suite2/x.zelk >/dev/null)
contains "./y.zelk" 'classname="here" name="./y.zelk"' "$(cat j.xml)"
contains "../deep/suite2/x.zelk" 'classname="deep.suite2" name="../deep/suite2/x.zelk"' "$(cat j.xml)"
"$suite" --junit j2.xml "$PWD/deep/suite2/x.zelk" >/dev/null
contains "an absolute path" "classname=\"$(tr / . <<<"${PWD#/}").deep.suite2\"" "$(cat j2.xml)"

# ---- --generate when only obstacle flags are left: a script sends them.
"$suite" --generate g >/dev/null
last=$(ls g | tail -n 1)
grep -q '^# covers: obstacle flags' "g/$last" || fail "the last generated script sends no obstacle flags"
rm "g/$last"
expect_status 0 "generate for obstacle flags alone" "$suite" --generate g2 g
case $(cat "$work/out") in
"generated 1 script with "*" events into g2: "*" events send the "*" obstacle flag combinations never sent while moving"*) ;;
*) fail "obstacle flags alone: $(cat "$work/out")" ;;
esac
expect_status 0 "the suite and its obstacle script" "$suite" --coverage g g2
check "every flag sent while moving" "Obstacle flags never sent while the motor was moving: none" "$work/out"

[ "$failed" -eq 0 ] && echo "zelk_suite keeps its word"
finish
