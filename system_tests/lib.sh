# What the system tests share: a scratch folder removed on exit, and the checks that record
# a failure and go on, so that one run reports every check that failed. Sourced:
#   source "$(dirname "$0")/lib.sh"
# then `exit "$failed"` (or `finish`) at the end.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {  # fail MESSAGE...
    echo "FAIL: $*"
    failed=1
}

expect() {  # expect WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        printf 'wrong %s:\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}

contains() {  # contains WHAT NEEDLE TEXT
    case "$3" in
        *"$2"*) ;;
        *) printf 'missing (%s): %s\nin:\n%s\n' "$1" "$2" "$3"; failed=1 ;;
    esac
}

check() {  # check WHAT PATTERN FILE: the file holds the pattern, as fixed text
    if ! grep -q -F -- "$2" "$3"; then
        echo "missing ($1): $2"
        failed=1
    fi
}

expect_status() {  # expect_status WANTED WHAT COMMAND...: output in $work/out and $work/err
    local wanted=$1 what=$2
    shift 2
    "$@" >"$work/out" 2>"$work/err"
    local status=$?
    if [ "$status" -ne "$wanted" ]; then
        fail "$what: exit status $status, expected $wanted"
        cat "$work/out" "$work/err"
    fi
}

finish() {
    exit "$failed"
}
