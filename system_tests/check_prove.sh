#!/usr/bin/env bash
# zelk_suite --prove as a user meets it: the shipped properties proved; a violated one with
# its shortest script, written by --counterexamples and passing when run; --prove-json;
# mistakes in a property file with their place and status 2; and no file of the user's
# written over.
#   check_prove.sh SUITE SOURCE_DIR
source "$(dirname "$0")/lib.sh"
suite=$1
source_dir=$2
cd "$work" || exit 1

expect_status 0 "the shipped properties" "$suite" --prove "$source_dir/system_tests/properties.zelkprop"
for name in no-boost-while-charging battery-within-range no-suction-while-off \
    dust-boost-ends-within-five-seconds; do
    grep -q -E "^proved $name \([0-9]+ states\)$" "$work/out" || fail "$name is not proved"
done
expect "the closing line" "4 proved, 0 not proved" "$(tail -n 1 "$work/out")"

# The boost that an earlier boost's expiry cuts short.
cat >lasts.zelkprop <<'PROPS'
# A boost begun in normal cleaning lasts five seconds (it does not).
boost-lasts-five-seconds: after dust when mode=NormalMode then mode=BoostMode for 5s
PROPS
expect_status 1 "a violated property" "$suite" --prove lasts.zelkprop --counterexamples cx \
    --prove-json verdicts.json
expect "the violation" "violated boost-lasts-five-seconds: 8 commands" "$(head -n 1 "$work/out")"
expect "its last lines" "    wait 1ms
    expect mode NormalMode
0 proved, 1 not proved" "$(tail -n 3 "$work/out")"
[ -f cx/boost-lasts-five-seconds.zelk ] || fail "no counterexample written"
contains "the script names its property" "# Counterexample to the property boost-lasts-five-seconds: after dust" "$(cat cx/boost-lasts-five-seconds.zelk)"
expect_status 0 "the counterexample runs and passes" "$suite" cx
python3 - verdicts.json <<'PY' || fail "--prove-json"
import json, sys
doc = json.load(open(sys.argv[1]))
p = doc["properties"][0]
assert doc["violated"] == 1 and doc["proved"] == 0, doc
assert p["name"] == "boost-lasts-five-seconds" and p["verdict"] == "violated", p
assert p["commands"] == 8 and len(p["counterexample"]) == 8 and p["shortest"], p
assert p["expects"] == {"mode": "NormalMode"} and p["line"] == 2, p
PY

# Run again: the counterexample is written over; a file of the user's is not.
expect_status 1 "again, over its own counterexample" "$suite" --prove lasts.zelkprop --counterexamples cx
printf 'power\n' >cx/boost-lasts-five-seconds.zelk
expect_status 2 "over a script of the user's" "$suite" --prove lasts.zelkprop --counterexamples cx
check "it says why" "is not a counterexample written by zelk_suite" "$work/err"
expect "the user's script stays" "power" "$(cat cx/boost-lasts-five-seconds.zelk)"
expect_status 2 "--prove-json over the property file" "$suite" --prove lasts.zelkprop --prove-json lasts.zelkprop
expect "the property file stays" "2" "$(wc -l <lasts.zelkprop)"

# Mistakes: every one with its place, nothing checked, status 2.
printf 'a: never mode=Boost\nb: never power=on\nb: always power=on\n' >bad.zelkprop
expect_status 2 "a file with mistakes" "$suite" --prove bad.zelkprop
expect "the mistakes" "bad.zelkprop:1:15: error: mode=Boost: mode is BoostMode, LowBatteryMode, NormalMode, Off or StandbyMode
bad.zelkprop:3:1: error: the name 'b' is already taken by an earlier property" "$(cat "$work/err")"
expect "nothing checked" "" "$(cat "$work/out")"

# Hostile input: a huge file and a device are refused, never read to their end.
head -c 2000000 /dev/zero >huge.zelkprop
expect_status 2 "a huge file" "$suite" --prove huge.zelkprop
check "a huge file" "is larger than 1 MiB" "$work/err"
for i in $(seq 1001); do echo "p$i: never power=off and power=on"; done >many.zelkprop
expect_status 2 "too many properties" "$suite" --prove many.zelkprop
check "too many properties" "1001 properties, more than the 1000 one run checks" "$work/err"
expect_status 2 "an endless device" timeout 10 "$suite" --prove /dev/zero
expect_status 2 "a folder" "$suite" --prove .
expect_status 2 "options that do not go with --prove" "$suite" --prove --coverage lasts.zelkprop
expect_status 2 "--counterexamples alone" "$suite" --counterexamples cx lasts.zelkprop
exit "$failed"
