#!/usr/bin/env bash
# Instructions per script line of zelk_simulator, for every mix of bench/generate_script,
# counted by callgrind: the same total for the same binary and script, whatever else the
# machine is doing. Two builds side by side, to judge a change.
# Usage: bench/instructions.sh BUILD_DIR [OTHER_BUILD_DIR] [LINES]
#   BUILD_DIR        a release build, with bench/generate_script built
#   OTHER_BUILD_DIR  a second one to compare (its simulator runs the same scripts)
#   LINES            lines per script (default 100,000)
set -euo pipefail
first=$1
second=${2:-}
lines=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions of one run, from callgrind's summary line.
count() {  # count SIMULATOR SCRIPT (a script that ends in RESULT FAIL counts as well)
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 >/dev/null || true; } |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo "instructions per line, $lines-line scripts; A: $first${second:+, B: $second}"
printf '%-10s %12s' mix A
[ -n "$second" ] && printf ' %12s %8s' B B/A
printf '\n'
for mix in mixed state expect errors comments long unique; do
    "$first/bench/generate_script" "$lines" 42 "$mix" >"$work/$mix.zelk"
    a=$(count "$first/zelk_simulator" "$work/$mix.zelk")
    printf '%-10s %12.1f' "$mix" "$(awk -v a="$a" -v n="$lines" 'BEGIN { print a / n }')"
    if [ -n "$second" ]; then
        b=$(count "$second/zelk_simulator" "$work/$mix.zelk")
        printf ' %12.1f %8.3f' "$(awk -v b="$b" -v n="$lines" 'BEGIN { print b / n }')" \
            "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')"
    fi
    printf '\n'
done
