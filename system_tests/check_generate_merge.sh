#!/usr/bin/env bash
# zelk_suite --generate and --merge-coverage as CI uses them.
#   check_generate_merge.sh ZELK_SUITE SUITE_DIR
# 1. From nothing, and from a part of SUITE_DIR: the generated scripts pass, the suite with
#    them covers every pair and outcome, a second run writes the same bytes, and from nothing
#    the events are at most 1.5 per outcome. A folder that is not empty, is a file, or lies
#    under a file is refused with status 2 before anything runs; --force writes into it.
#    Failing scripts still count, and the message says so.
# 2. SUITE_DIR in three shards merged equals one run over it: the JSON byte for byte, the text,
#    and the gate. A file that is not coverage JSON, one from another reachable set and a
#    script counted twice are refused with status 2.
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
scripts=$2

# ---- 1. Generation
expect_status 0 "generation from nothing" "$suite" --generate "$work/g1"
summary=$(head -n 1 "$work/out")
case $summary in
"generated "*" scripts with "*" events into $work/g1: they exercise the 105 reachable outcomes"*) ;;
*) fail "summary line: $summary" ;;
esac
events=$(sed -n 's/.* did not (\([0-9]*\) events, at least 105.*/\1/p' <<<"$summary")
if [ -z "$events" ] || [ $((2 * events)) -gt $((3 * 105)) ]; then
    fail "from nothing, $events events for 105 outcomes: more than 1.5 per outcome"
fi
# From nothing no obstacle flag was sent while moving: the last script sends those the tours
# did not, and the generated suite leaves no gap of either kind.
case $summary in
*"; "*" events send the "*" obstacle flag combinations never sent while moving") ;;
*) fail "no obstacle flags in: $summary" ;;
esac
expect_status 0 "the generated scripts" "$suite" --coverage --outcomes-fail-under 100 \
    --coverage-fail-under 100 "$work/g1"
grep -q '^outcomes covered: 105/105 (100%)$' "$work/out" || fail "generated: $(tail -3 "$work/out")"
grep -q '^Obstacle flags never sent while the motor was moving: none$' "$work/out" ||
    fail "generated, obstacle flags: $(grep -A2 'Obstacle flags' "$work/out")"
head -n 4 "$work/g1/generated_001.zelk" | grep -q '^# covers: ' ||
    fail "a generated script opens with what it covers"

expect_status 0 "a second generation" "$suite" --generate "$work/g2"
diff -r "$work/g1" "$work/g2" >/dev/null || fail "two generations differ"

mkdir "$work/part"
for script in "$scripts"/TC0*.zelk; do
    cp "$script" "$work/part/"
done
expect_status 0 "generation from a part" "$suite" --generate "$work/gp" "$work/part"
grep -q "reachable outcomes the suite did not" "$work/out" || fail "partial: $(cat "$work/out")"
expect_status 0 "a part and its generated scripts" "$suite" --outcomes-fail-under 100 \
    --coverage-fail-under 100 "$work/part" "$work/gp"

expect_status 0 "a complete suite" "$suite" --generate "$work/none" "$scripts"
grep -q "^nothing to generate: the suite exercises all 105 reachable outcomes and sends every obstacle flag while moving$" "$work/out" ||
    fail "complete suite: $(cat "$work/out")"
[ ! -e "$work/none" ] || fail "nothing to generate, yet the folder was made"

# Refusals, before anything runs: no suite summary.
touch "$work/file"
for dir in "$work/g1" "$work/file" "$work/file/sub"; do
    expect_status 2 "generate into $dir" "$suite" --generate "$dir" "$work/part"
    grep -q "^zelk_suite: cannot generate into $dir: " "$work/err" || fail "message: $(cat "$work/err")"
    ! grep -q "passed" "$work/out" || fail "the suite ran before $dir was refused"
done
expect_status 0 "--force" "$suite" --generate "$work/g1" --force
diff -r "$work/g1" "$work/g2" >/dev/null || fail "--force wrote other bytes"

mkdir "$work/failing"
printf 'power\nexpect mode NormalMode\n' >"$work/failing/wrong.zelk"
expect_status 1 "generation from a failing suite" "$suite" --generate "$work/gf" "$work/failing"
grep -q "did not pass; what they exercised still counts for coverage" "$work/err" ||
    fail "failing suite: $(cat "$work/err")"
grep -q "they exercise the 104 reachable outcomes" "$work/out" || fail "failing: $(cat "$work/out")"

# ---- 2. Merge
expect_status 0 "unsharded" "$suite" --coverage --coverage-json "$work/whole.json" "$scripts"
cp "$work/out" "$work/whole.txt"
for k in 1 2 3; do
    expect_status 0 "shard $k/3" "$suite" --shard "$k/3" --coverage-json "$work/s$k.json" "$scripts"
done
expect_status 0 "merge" "$suite" --merge-coverage "$work/s1.json" "$work/s3.json" "$work/s2.json" \
    --coverage --coverage-json "$work/merged.json" --coverage-fail-under 100 --outcomes-fail-under 100
cmp -s "$work/whole.json" "$work/merged.json" || fail "merged JSON differs from the unsharded"
cmp -s "$work/whole.txt" "$work/out" || fail "merged text differs: $(diff "$work/whole.txt" "$work/out")"
# Two shards of three are not a run: refused, as --merge-faults refuses them.
expect_status 2 "merge of two shards of three" "$suite" --merge-coverage "$work/s1.json" \
    "$work/s2.json" --coverage-fail-under 100
grep -q "^zelk_suite: cannot merge the coverage: a shard is missing: shard 3 of 3$" "$work/err" ||
    fail "two shards of three: $(cat "$work/err")"
# A whole run that covers too little is gated as that run is.
expect_status 0 "a run of one script" "$suite" --coverage-json "$work/one.json" \
    "$(find "$scripts" -name '*.zelk' | sort | head -n 1)"
expect_status 1 "merge of one run, gated" "$suite" --merge-coverage "$work/one.json" \
    --coverage-fail-under 100
grep -q "^zelk_suite: transitions covered .* under the 100% required$" "$work/err" ||
    fail "gate: $(cat "$work/err")"

# A failing script in one shard fails the merge as it fails the unsharded run: the same
# FAIL line (its reason), the same closing line, the same status; so does a path that is no
# script, reported by the first shard. A file from before verdicts were kept merges, with a
# warning.
mkdir "$work/mixed"
printf 'power\nexpect mode StandbyMode\n' >"$work/mixed/a.zelk"
printf 'power\nexpect mode Off\n' >"$work/mixed/b.zelk"
printf 'power\n' >"$work/mixed/c.zelk"
mkfifo "$work/mixed/d.zelk"
expect_status 1 "mixed, unsharded" "$suite" --coverage-json "$work/mw.json" "$work/mixed"
grep '^FAIL\| passed, ' "$work/out" >"$work/mixed-whole.txt"
for k in 1 2; do
    "$suite" --shard "$k/2" --coverage-json "$work/m$k.json" "$work/mixed" >/dev/null 2>&1
done
expect_status 1 "merge of shards, one failing" "$suite" --merge-coverage "$work/m1.json" \
    "$work/m2.json" --coverage-json "$work/mm.json"
expect "the merge's FAIL and closing lines" "$(cat "$work/mixed-whole.txt")" "$(cat "$work/out")"
cmp -s "$work/mw.json" "$work/mm.json" || fail "merged JSON of a failing suite differs"
rm "$work/mixed/d.zelk"
"$suite" --shard 1/2 --coverage-json "$work/p1.json" "$work/mixed" >/dev/null 2>&1
python3 - "$work/p1.json" "$work/old.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
data.pop("verdicts")
json.dump(data, open(sys.argv[2], "w"))
PY
"$suite" --shard 2/2 --coverage-json "$work/p2.json" "$work/mixed" >/dev/null 2>&1
expect_status 0 "merge with a file without verdicts" "$suite" --merge-coverage "$work/old.json" \
    "$work/p2.json" --coverage-fail-under 0
grep -q "keeps no verdicts of its scripts" "$work/err" || fail "no note: $(cat "$work/err")"

printf 'not json\n' >"$work/text.json"
printf '{"tests": 3}\n' >"$work/other.json"
sed '0,/"reachable": true/s//"reachable": false/' "$work/s1.json" >"$work/build.json"
for refused in "text.json:not a coverage report" "other.json:not a coverage report" \
    "build.json:another reachable set" "s1.json:counted by both"; do
    file=${refused%%:*}
    expect_status 2 "merge with $file" "$suite" --merge-coverage "$work/s1.json" "$work/$file"
    grep -q "^zelk_suite: cannot merge the coverage: .*${refused#*:}" "$work/err" ||
        fail "$file: $(cat "$work/err")"
done

[ "$failed" -eq 0 ] && echo "generation and merge as CI uses them"
exit "$failed"
