#!/usr/bin/env bash
# What requirements and tags cost a run (the goal: at most 2 %): 10,000 copies of
# bench/twenty_lines.zelk run as they are, against the same with a header that names two
# requirements and two tags, without a report and with --junit (which writes the properties);
# 10,000 of our own suite's scripts against the same without their "# req:" and "# tag:"
# lines; then the tagged suite with --requirements and --trace as well. The two commands run in turn, A B A B ...,
# and the ratio of each pair is taken, so that a drift of the machine's speed cancels; the
# median ratio is printed. Each run is timed as a whole process.
# Usage: bench/tags_cost.sh [BUILD_DIR] [PAIRS]
set -euo pipefail
build=${1:-build/release}
pairs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
suite="$(cd "$build" && pwd)/zelk_suite"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

mkdir "$work/none" "$work/tagged" "$work/ours" "$work/ours-untagged"
{
    head -n 1 "$here/twenty_lines.zelk"
    printf '# req: PWR-1, CLN-1\n# tag: smoke, nightly\n'
    tail -n +2 "$here/twenty_lines.zelk"
} >"$work/header.zelk"
for i in $(seq -w 1 10000); do
    cp "$here/twenty_lines.zelk" "$work/none/s$i.zelk"
    cp "$work/header.zelk" "$work/tagged/s$i.zelk"
done
printf 'id,title\nPWR-1,Power\nCLN-1,Clean\n' >"$work/reqs.csv"
# Our own suite's scripts, each as it is and without its two header lines, to 10,000.
ours=("$here"/../system_tests/tc/*.zelk "$here"/../system_tests/timing/*.zelk)
for i in $(seq 0 9999); do
    script=${ours[$((i % ${#ours[@]}))]}
    cp "$script" "$work/ours/s$i.zelk"
    grep -v -E '^# (req|tag):' "$script" >"$work/ours-untagged/s$i.zelk"
done

# pair NAME 'A...' 'B...': the median of B/A over PAIRS pairs, and each side's median.
pair() {
    local name=$1 a=$2 b=$3 ta tb
    : >"$work/ratios"
    : >"$work/as"
    : >"$work/bs"
    for _ in $(seq "$pairs"); do
        ta=$( { eval "micros $a" >/dev/null 2>&1; } 3>&1)
        tb=$( { eval "micros $b" >/dev/null 2>&1; } 3>&1)
        echo "$ta" >>"$work/as"
        echo "$tb" >>"$work/bs"
        awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f\n", b / a }' >>"$work/ratios"
    done
    printf '%-52s %6.0f ms  %6.0f ms  %+.1f %%\n' "$name" \
        "$(median <"$work/as" | awk '{ print $1 / 1000 }')" \
        "$(median <"$work/bs" | awk '{ print $1 / 1000 }')" \
        "$(median <"$work/ratios" | awk '{ print ($1 - 1) * 100 }')"
}
cd "$work"
echo "zelk_suite, 10,000 scripts of twenty lines, -j1, $pairs pairs; medians"
printf '%-52s %9s  %9s  %s\n' "" "A" "B" "B/A - 1"
pair "tags, no report (A: none, B: two req, two tags)" \
    "$suite -j1 none" "$suite -j1 tagged"
pair "tags, --junit (A: none, B: two req, two tags)" \
    "$suite -j1 --junit j.xml none" "$suite -j1 --junit j.xml tagged"
pair "our suite's scripts, --junit (A: untagged, B: ours)" \
    "$suite -j1 --snapshots=ignore --junit j.xml ours-untagged" \
    "$suite -j1 --snapshots=ignore --junit j.xml ours"
pair "the list and the matrix (B: --requirements --trace)" \
    "$suite -j1 --junit j.xml tagged" \
    "$suite -j1 --junit j.xml --requirements reqs.csv --trace t.csv tagged"
