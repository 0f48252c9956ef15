#!/usr/bin/env bash
# zelk_suite --prove over the shipped properties and the one that fails (a boost begun in
# normal cleaning lasts five seconds): the goal is at most 1 s for all of them together.
# Also the exploration alone (one property that is proved at once reads every state), to
# give the abstract states explored per second. Medians of RUNS runs, each timed as a whole
# process.
# Usage: bench/prove_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/release}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
suite="$build/zelk_suite"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
. "$here/timing.sh"

printf 'boost-lasts-five-seconds: after dust when mode=NormalMode then mode=BoostMode for 5s\n' \
    >"$work/lasts.zelkprop"
printf 'in-range: always battery >= 0\n' >"$work/one.zelkprop"
timed() {
    for _ in $(seq "$runs"); do micros "$@" >/dev/null || true; done 3>&1 | median |
        awk '{ printf "%.0f", $1 / 1000 }'
}
states=$("$suite" --prove "$work/one.zelkprop" | sed -n 's/.*(\([0-9]*\) states).*/\1/p')
explore=$(timed "$suite" --prove "$work/one.zelkprop")
echo "zelk_suite --prove, $(nproc) processors, medians of $runs runs"
echo "shipped properties and the failing one: $(timed "$suite" --prove \
    "$here/../system_tests/properties.zelkprop" "$work/lasts.zelkprop") ms"
echo "one property (the exploration): $explore ms for $states abstract states, $(awk \
    -v s="$states" -v ms="$explore" 'BEGIN { printf "%.0f", s / (ms / 1000) }') states/s"
