#!/usr/bin/env bash
# zelk_suite --lint over 10,000 copies of bench/twenty_lines.zelk (the goal: at most 1 s), and
# what the checks add to a run of 1,000 copies (a run counts the warnings on its closing
# line). Medians of RUNS runs, each timed as a whole process.
# Usage: bench/lint_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
suite="$build/zelk_suite"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

mkdir "$work/ten" "$work/one"
for i in $(seq -w 1 10000); do
    cp "$here/twenty_lines.zelk" "$work/ten/s$i.zelk"
done
for i in $(seq -w 1 1000); do
    cp "$here/twenty_lines.zelk" "$work/one/s$i.zelk"
done
timed() {
    for _ in $(seq "$runs"); do micros "$@" >/dev/null; done 3>&1 | median |
        awk '{ printf "%.0f", $1 / 1000 }'
}
echo "zelk_suite --lint, $(nproc) processors, medians of $runs runs"
echo "--lint, 10,000 scripts of twenty lines: $(timed "$suite" --lint "$work/ten") ms"
echo "a run of 1,000 scripts (linted to count warnings): $(timed "$suite" -j1 "$work/one") ms"
