#!/usr/bin/env bash
# zelk_suite --faults as a user runs it: for each kind of fault, a script that kills it and
# one that reaches its pair without asserting what it changes, and so lets it survive; the
# text and JSON reports; the gate; shards merged equal to the unsharded analysis; a fault
# planted from the command line; equivalent faults counted apart.
#   check_faults.sh ZELK_SUITE
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
cd "$work" || exit 1

status_of() {  # status_of FILE ID: the status the analysis in FILE gives the fault ID
    python3 - "$1" "$2" <<'PY'
import json, sys
for fault in json.load(open(sys.argv[1]))["faults"]:
    if fault["id"] == sys.argv[2]:
        print(fault["status"])
        break
else:
    print("absent")
PY
}

# One pair of scripts per kind: the first asserts what the fault changes, the second
# reaches the same outcome and asserts something else.
rows=(
    "transfer|NormalMode/dust/BoostMode/mode-LowBatteryMode|power\nstart\ndust\nexpect mode BoostMode\n|power\nstart\ndust\nexpect cleanerMode boost\n"
    "output|NormalMode/dust/BoostMode/cleaner-normal|power\nstart\ndust\nexpect cleanerMode boost\n|power\nstart\ndust\nexpect mode BoostMode\n"
    "guard|StandbyMode+charging/start/ignored/take|power\nbattery 50\ncharge\nstart\nexpect mode StandbyMode\n|power\nbattery 50\ncharge\nstart\nexpect charging on\n"
    "charging|Off/charge/Off+charging/charge-less|battery 50\ncharge\nexpect battery 60\n|battery 50\ncharge\nexpect charging on\n"
    "timer|NormalMode/dust/BoostMode/expiry-missing|power\nstart\ndust\nwait 5s\nexpect mode NormalMode\n|power\nstart\ndust\nexpect mode BoostMode\n"
)
for row in "${rows[@]}"; do
    IFS='|' read -r kind id kills misses <<<"$row"
    rm -rf "$kind"
    mkdir -p "$kind/kills" "$kind/misses"
    printf "$kills" >"$kind/kills/a.zelk"
    printf "$misses" >"$kind/misses/a.zelk"
    expect_status 0 "$kind, killing" "$suite" --faults --faults-json "$kind-kills.json" "$kind/kills"
    expect "$kind: killed" killed "$(status_of "$kind-kills.json" "$id")"
    expect_status 0 "$kind, missing" "$suite" --faults --faults-json "$kind-misses.json" "$kind/misses"
    expect "$kind: survived" survived "$(status_of "$kind-misses.json" "$id")"
done

# A fault of a pair that no script reaches is not reached, neither killed nor survived.
expect "a pair no script reaches" "not reached" \
    "$(status_of transfer-kills.json StandbyMode+charging/start/ignored/take)"

# The text: each survivor with the field that would catch it, then the closing line.
"$suite" --faults output/misses >text.out
check "a survivor named" "survived: NormalMode, dust -> BoostMode: cleaner setting left normal" text.out
check "the field that catches it" "  would be caught by expecting: cleanerMode" text.out
check "the scripts that reached it" "  reached by: output/misses/a.zelk" text.out
grep -q '^faults killed: [0-9]*/[0-9]* ([0-9]*%), [0-9]* survived, [0-9]* not reached, [0-9]* equivalent$' text.out ||
    fail "closing line: $(tail -n 2 text.out)"
expect "the suite's closing line stays last" "1 passed, 0 failed" "$(tail -n 1 text.out)"

# The pictures mark where faults survived: the changes of state drawn thick with how many,
# and the survivors listed by pair.
"$suite" --faults --coverage-html page.html --coverage-markdown page.md output/misses >/dev/null
check "Markdown: the survivor's row" '| NormalMode | dust | BoostMode | cleaner setting left normal | `cleanerMode` |' page.md
grep -q -- '-->|".*faults\{0,1\} survived"| S' page.md || fail "Markdown: no edge marked"
grep -q 'stroke-width:4px' page.md || fail "Markdown: no thick edge"
check "page: the survivors column" "<th>faults that survived</th>" page.html
check "page: a survivor in its pair's row" "BoostMode: cleaner setting left normal" page.html
grep -q '>[0-9]* faults\{0,1\} survived</text>' page.html || fail "page: no edge marked in the drawing"
"$suite" --coverage-markdown plain.md output/misses >/dev/null
if grep -q "survived" plain.md; then
    fail "marks without a fault analysis"
fi

# The killer and the line where the verdict changed.
python3 - output-kills.json <<'PY' || fail "killer and line"
import json, sys
for fault in json.load(open(sys.argv[1]))["faults"]:
    if fault["id"] == "NormalMode/dust/BoostMode/cleaner-normal":
        assert fault["killed_by"] == "output/kills/a.zelk", fault
        assert fault["line"] == 4, fault
        assert fault["fields"] == ["cleanerMode"], fault
        break
else:
    raise SystemExit("no such fault")
data = json.load(open(sys.argv[1]))
counted = sum(1 for f in data["faults"] if f["status"] != "equivalent")
assert data["faults_total"] == counted, data["faults_total"]
assert data["faults_killed"] + data["faults_survived"] + data["faults_not_reached"] == counted
assert data["faults_equivalent"] > 0
PY

# The gate.
expect_status 1 "under the gate" "$suite" --faults --faults-fail-under 90 output/misses
check "gate message" "faults killed" "$work/err"
expect_status 0 "over a gate of nothing" "$suite" --faults --faults-fail-under 0 output/misses

# Shards: the faults split three ways, merged, equal the unsharded analysis.
mkdir all
cp output/kills/a.zelk all/a.zelk
cp timer/kills/a.zelk all/b.zelk
cp guard/misses/a.zelk all/c.zelk
"$suite" --faults --faults-json whole.json all >whole.out
for k in 1 2 3; do
    "$suite" --faults --shard "$k/3" --faults-json "part$k.json" all >/dev/null
done
expect_status 0 "merge of the shards" "$suite" --merge-faults part2.json part1.json part3.json \
    --faults-json merged.json
cmp -s whole.json merged.json || fail "merged shards differ from the unsharded analysis"
expect "merged text" "$(grep -v ' passed, ' whole.out)" "$(cat "$work/out")"
expect_status 2 "a shard missing" "$suite" --merge-faults part1.json part2.json
check "a shard missing" "a shard is missing" "$work/err"
expect_status 2 "a shard twice" "$suite" --merge-faults part1.json part1.json part2.json part3.json
check "a shard twice" "overlapping shards" "$work/err"

# Scripts generated to kill what a suite leaves alive: with them, the suite kills every fault
# that is not equivalent; from no suite at all, so do they alone.
expect_status 0 "generate from a part" "$suite" --generate gen --faults output/misses
grep -q "^generated [0-9]* scripts\{0,1\} with [0-9]* events into gen: they kill [0-9]* of the [0-9]* faults the suite left alive" "$work/out" ||
    fail "generation summary: $(cat "$work/out")"
expect_status 0 "the part and its generated scripts" "$suite" --faults --faults-fail-under 100 output/misses gen
grep -q '^faults killed: \([0-9]*\)/\1 (100%), 0 survived, 0 not reached' "$work/out" ||
    fail "not every fault killed: $(tail -n 2 "$work/out")"
expect_status 0 "generate from nothing" "$suite" --generate gen0 --faults
expect_status 0 "the generated scripts alone" "$suite" --faults --faults-fail-under 100 gen0
check "generated scripts alone" "0 survived, 0 not reached" "$work/out"
head -n 5 gen0/generated_001.zelk | grep -q '^# covers: ' || fail "a generated tour opens with what it covers"
grep -lq '^# kills: ' gen0/*.zelk || fail "no script says which faults it kills"
expect_status 0 "nothing to generate" "$suite" --generate gen1 --faults gen0
check "nothing to generate" "nothing to generate: the suite kills every fault that is not equivalent" "$work/out"
[ ! -e gen1 ] || fail "nothing to generate, yet the folder was made"

# One fault planted from the command line: the script that kills it fails.
expect_status 1 "planted" env ZELK_SUITE_PLANT_FAULT=NormalMode/dust/BoostMode/cleaner-normal \
    "$suite" output/kills
expect_status 0 "planted where nothing asserts it" \
    env ZELK_SUITE_PLANT_FAULT=NormalMode/dust/BoostMode/cleaner-normal "$suite" output/misses
expect_status 2 "planted, unknown" env ZELK_SUITE_PLANT_FAULT=nothing "$suite" output/kills
check "planted, unknown" "ZELK_SUITE_PLANT_FAULT names no fault of this build: 'nothing'" "$work/err"

[ "$failed" -eq 0 ] && echo "fault analysis as a user runs it"
finish
