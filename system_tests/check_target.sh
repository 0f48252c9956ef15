#!/usr/bin/env bash
# The suites on the firmware: zelk_suite --target against zelk_target.elf under QEMU, and
# over a serial line made of pseudo-terminals.
#   check_target.sh CHECK SUITE IMAGE QEMU
# CHECK is one of:
#   equivalence   every script of system_tests/ writes the same transcripts and verdicts on
#                 the target as on the host
#   random        so do many random scripts
#   serial        so do our suites over QEMU's UART on a pseudo-terminal (serial:DEVICE)
#   damage        a byte changed on that line fails the one script it hit, at its line
#   failures      QEMU missing, the image missing or not ARM, a target that never answers
#   signals       no QEMU outlives a run stopped by SIGINT, SIGTERM or SIGKILL
source "$(dirname "$0")/lib.sh"
check_name=$1 suite=$2 image=$3 qemu=$4
here=$(cd "$(dirname "$0")" && pwd)
tools="$here/target/link_tools.py"
cd "$here/.." || exit 1

# Runs the suite on the host and on the target (extra arguments after --) with transcripts,
# and compares the two: transcripts byte for byte, and the closing line.
same_on_both() {  # same_on_both WHAT TARGET_ARGS... -- PATHS...
    local what=$1
    shift
    local target_args=()
    while [ "$1" != -- ]; do
        target_args+=("$1")
        shift
    done
    shift
    rm -rf "$work/host" "$work/target"
    "$suite" --snapshots ignore --transcripts "$work/host" "$@" >"$work/host.out" 2>&1
    local host_status=$?
    "$suite" --snapshots ignore "${target_args[@]}" --transcripts "$work/target" "$@" \
        >"$work/target.out" 2>&1
    local target_status=$?
    expect "$what: exit status" "$host_status" "$target_status"
    expect "$what: closing line" "$(tail -n 1 "$work/host.out")" "$(tail -n 1 "$work/target.out")"
    if ! diff -r "$work/host" "$work/target" >"$work/diff"; then
        fail "$what: the transcripts differ"
        head -n 40 "$work/diff"
    fi
    local count
    count=$(find "$work/target" -name '*.out' | wc -l)
    [ "$count" -gt 0 ] || fail "$what: no transcript was written"
    echo "$what: $count transcripts, $(tail -n 1 "$work/target.out")"
}

# QEMU with its UART on a pseudo-terminal; sets qemu_pid and qemu_device.
start_qemu_on_pty() {
    "$qemu" -M lm3s6965evb -display none -monitor none -serial pty -kernel "$image" \
        >"$work/qemu.log" 2>&1 &
    qemu_pid=$!
    qemu_device=
    for _ in $(seq 100); do
        qemu_device=$(grep -o '/dev/pts/[0-9]*' "$work/qemu.log" | head -n 1)
        [ -n "$qemu_device" ] && return 0
        sleep 0.05
    done
    fail "QEMU gave no pseudo-terminal: $(cat "$work/qemu.log")"
    return 1
}

# The QEMU processes running this image.
emulators() { pgrep -f -- "-kernel $image" || true; }

case $check_name in
    equivalence)
        same_on_both "system_tests" --target qemu --firmware "$image" -j2 -- system_tests
        ;;
    random)
        python3 "$tools" scripts "$work/scripts" 400 20261213
        same_on_both "random scripts" --target qemu --firmware "$image" -j2 -- "$work/scripts"
        ;;
    serial)
        start_qemu_on_pty || exit 1
        same_on_both "serial line" --target "serial:$qemu_device,115200" -- \
            system_tests/tc system_tests/timing
        kill "$qemu_pid"
        ;;
    damage)
        start_qemu_on_pty || exit 1
        # The 3000th byte the board sends falls in the middle of the suite.
        python3 "$tools" relay "$qemu_device" 3000 >"$work/relay.device" &
        relay_pid=$!
        for _ in $(seq 100); do [ -s "$work/relay.device" ] && break; sleep 0.05; done
        mkdir -p "$work/snap"
        cp system_tests/tc/*.zelk "$work/snap/"
        "$suite" --snapshots new "$work/snap" >/dev/null 2>&1
        cp -r "$work/snap" "$work/snap.before"
        # A long deadline: this check is about a damaged byte, and a loaded machine (the
        # sanitizer builds, tests running beside it) must not add a late answer to it.
        "$suite" --snapshots all --target "serial:$(cat "$work/relay.device")" \
            --target-timeout 60000 "$work/snap" >"$work/out" 2>&1
        status=$?
        kill "$relay_pid" "$qemu_pid"
        expect "status with a damaged byte" 1 "$status"
        expect "scripts that failed" 1 "$(grep -c '^FAIL' "$work/out")"
        [ "$(grep -c '^FAIL' "$work/out")" -eq 1 ] || grep '^FAIL' "$work/out"
        check "the reason, at its line" ": link error: a damaged answer from the target" \
            "$work/out"
        grep -E '^FAIL .*: line [0-9]+: link error' "$work/out" >/dev/null ||
            fail "no line number in: $(grep '^FAIL' "$work/out")"
        contains "the others passed" "$(($(ls "$work"/snap/*.zelk | wc -l) - 1)) passed, 1 failed" \
            "$(tail -n 1 "$work/out")"
        # A transcript cut short is never written over a snapshot.
        diff -r "$work/snap.before" "$work/snap" >/dev/null || fail "a snapshot was rewritten"
        ;;
    failures)
        expect_status 2 "QEMU missing" env PATH=/nonexistent "$suite" --target qemu \
            --firmware "$image" system_tests/tc
        check "QEMU missing" "qemu-system-arm is not on the PATH" "$work/err"
        expect_status 2 "image missing" "$suite" --target qemu --firmware "$work/none.elf" \
            system_tests/tc
        check "image missing" "none.elf: cannot open it" "$work/err"
        expect_status 2 "not an ARM image" "$suite" --target qemu --firmware "$suite" \
            system_tests/tc
        check "not an ARM image" "not an ARM image" "$work/err"
        python3 "$tools" silent >"$work/silent.device" &
        silent_pid=$!
        for _ in $(seq 100); do [ -s "$work/silent.device" ] && break; sleep 0.05; done
        expect_status 3 "a target that never answers" timeout 20 "$suite" --target-timeout 300 \
            --target "serial:$(cat "$work/silent.device")" system_tests/tc
        check "a target that never answers" "did not answer within 300 ms" "$work/err"
        kill "$silent_pid"
        expect_status 2 "--faults on the target" "$suite" --target qemu --faults system_tests/tc
        check "--faults on the target" "--faults plants faults in the host's controller" \
            "$work/err"
        [ -z "$(emulators)" ] || fail "QEMU left running: $(emulators)"
        ;;
    signals)
        mkdir -p "$work/many"
        for i in $(seq -w 1 3000); do cp bench/twenty_lines.zelk "$work/many/s$i.zelk"; done
        for signal in INT TERM KILL; do
            "$suite" -j2 --target qemu --firmware "$image" "$work/many" >"$work/out" 2>&1 &
            pid=$!
            for _ in $(seq 100); do [ "$(emulators | wc -l)" -ge 2 ] && break; sleep 0.02; done
            [ "$(emulators | wc -l)" -ge 2 ] || fail "SIG$signal: the emulators did not start"
            sleep 0.2
            kill "-$signal" "$pid"
            wait "$pid"
            status=$?
            for _ in $(seq 50); do [ -z "$(emulators)" ] && break; sleep 0.02; done
            [ -z "$(emulators)" ] || fail "SIG$signal: QEMU outlived the run: $(emulators)"
            case $signal in
                INT) expect "status after SIGINT" 130 "$status"
                     check "SIGINT" "interrupted" "$work/out" ;;
                TERM) expect "status after SIGTERM" 143 "$status" ;;
                KILL) expect "status after SIGKILL" 137 "$status" ;;
            esac
        done
        ;;
    *)
        fail "no check named $check_name"
        ;;
esac
exit "$failed"
