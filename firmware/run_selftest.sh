#!/usr/bin/env bash
# Boots the self-test image under QEMU's LM3S6965 with semihosting, which ends QEMU with the
# image's status; passes when that status is 0 and the UART's last line is PASS. Keeps the
# UART's output in LOG for the budget check.
#   run_selftest.sh QEMU IMAGE LOG
set -u
qemu=$1 image=$2 log=$3
# -icount shift=0: one nanosecond of virtual time per instruction, which the self-test's
# instruction counts rest on.
timeout 60 "$qemu" -M lm3s6965evb -nographic -monitor none -serial stdio -icount shift=0 \
    -semihosting-config enable=on,target=native -kernel "$image" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
    echo "QEMU ended with status $status"
    exit 1
fi
[ "$(tail -n 1 "$log" | tr -d '\r')" = PASS ] || { echo "no PASS at the end"; exit 1; }
