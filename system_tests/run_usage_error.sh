#!/usr/bin/env bash
# One row of suite_golden/usage_errors.table: zelk_suite refuses its arguments with the
# message, the usage line and the pointer to --help on standard error, nothing on standard
# output, and exit status 2.
#   run_usage_error.sh ZELK_SUITE MESSAGE [ARGUMENT...]
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
message=$2
shift 2
"$suite" "$@" >"$work/out" 2>"$work/err"
expect "exit status" 2 "$?"
expect "standard output" "" "$(cat "$work/out")"
expect "standard error" "zelk_suite: $message
Usage: zelk_suite [options] PATH...
Try 'zelk_suite --help' for more information." "$(cat "$work/err")"
finish
