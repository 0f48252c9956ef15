#!/usr/bin/env bash
# The budgets of the firmware: the image at most 32 KiB of flash and 8 KiB of RAM (static data
# and the deepest stack the self-test measured), the core alone at most 8 KiB of flash, and
# every event's worst case at most 1,000 instructions (counted by the self-test).
#   check_budgets.sh SIZE IMAGE LOGIC_LIBRARY SELFTEST_LOG
set -u
size=$1 image=$2 logic=$3 log=$4
read -r text data bss _ < <("$size" "$image" | tail -n 1)
flash=$((text + data))
stack=$(sed -n 's/.*bytes, stack \([0-9]*\) bytes.*/\1/p' "$log" 2>/dev/null | tail -n 1)
if [ -z "$stack" ]; then
    echo "no stack depth in $log (did the self-test run?)"
    exit 1
fi
ram=$((data + bss + stack))
core=$("$size" -t "$logic" | tail -n 1 | awk '{print $1 + $2}')
echo "image: flash $flash bytes (budget 32768), RAM $ram bytes = $data data + $bss bss + $stack stack (budget 8192)"
echo "core alone: flash $core bytes (budget 8192)"
status=0
[ "$flash" -le 32768 ] || { echo "over the flash budget"; status=1; }
[ "$ram" -le 8192 ] || { echo "over the RAM budget"; status=1; }
[ "$core" -le 8192 ] || { echo "the core is over its flash budget"; status=1; }
events=$(grep -c '^instructions [0-9]* ' "$log")
[ "$events" -ge 10 ] || { echo "the self-test counted the instructions of $events events"; status=1; }
while read -r _ count name; do
    [ "$count" -le 1000 ] || { echo "over 1,000 instructions: $name ($count)"; status=1; }
done < <(grep '^instructions [0-9]* ' "$log")
echo "instructions per event, worst case: $(sed -n 's/^instructions \([0-9]*\) .*/\1/p' "$log" | sort -n | tail -n 1) at most"
exit "$status"
