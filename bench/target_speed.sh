#!/usr/bin/env bash
# zelk_suite --target qemu: the suites on the firmware under QEMU, against the same suites on
# the host. Medians of RUNS runs, each timed as a whole process, QEMU's start and stop
# included.
# Usage: bench/target_speed.sh [BUILD_DIR] [IMAGE] [RUNS]
#   BUILD_DIR  a build with zelk_suite (default build/release)
#   IMAGE      zelk_target.elf (default: the one zelk_suite finds)
#   RUNS       repetitions of each measurement (default 5)
#
# 1. Boot: a one-line script, one worker: QEMU's start, the first answer, one request, the
#    stop.
# 2. Our suite (system_tests/tc and system_tests/timing) at -j2.
# 3. 1,000 copies of bench/twenty_lines.zelk at -j1 and -j2.
# 4. The round trip of one request: a script of 20,000 "power" lines (one request each),
#    less the boot, divided by 20,000.
set -euo pipefail
build=${1:-build/release}
image=${2:-}
runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
suite="$build/zelk_suite"
target=(--target qemu)
[ -n "$image" ] && target+=(--firmware "$image")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

mkdir "$work/thousand"
for i in $(seq -w 1 1000); do
    cp "$here/twenty_lines.zelk" "$work/thousand/s$i.zelk"
done
echo power >"$work/one.zelk"
printf "power\n%.0s" $(seq 20000) >"$work/many.zelk"

# The median wall time of RUNS runs of a command, in milliseconds.
timed() {
    for _ in $(seq "$runs"); do micros "$@" >/dev/null; done 3>&1 | median |
        awk '{ printf "%.1f", $1 / 1000 }'
}

echo "zelk_suite --target qemu, $(nproc) processors, medians of $runs runs (ms)"
printf '%-44s %10s %10s\n' "" target host
boot=$(timed "$suite" "${target[@]}" "$work/one.zelk")
printf '%-44s %10s %10s\n' "boot: one one-line script" "$boot" "$(timed "$suite" "$work/one.zelk")"
cd "$here/.."
printf '%-44s %10s %10s\n' "system_tests/tc and timing (72 scripts), -j2" \
    "$(timed "$suite" "${target[@]}" -j2 system_tests/tc system_tests/timing)" \
    "$(timed "$suite" -j2 system_tests/tc system_tests/timing)"
for jobs in 1 2; do
    printf '%-44s %10s %10s\n' "1,000 x twenty_lines.zelk, -j$jobs" \
        "$(timed "$suite" "${target[@]}" -j$jobs "$work/thousand")" \
        "$(timed "$suite" -j$jobs "$work/thousand")"
done
many=$(timed "$suite" "${target[@]}" "$work/many.zelk")
printf '%-44s %10s\n' "20,000 requests in one script" "$many"
awk -v m="$many" -v b="$boot" 'BEGIN { printf "round trip of one request: %.0f us\n", (m - b) * 1000 / 20000 }'
