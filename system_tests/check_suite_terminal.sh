#!/usr/bin/env bash
# What reaches a terminal: a file name and script lines full of escape sequences (clear the
# screen, red text, a window title) are shown escaped on the console, through a pipe and
# through a pseudo-terminal alike; colour follows --color and NO_COLOR, for the snapshot diff
# and the progress line; transcripts stay exact.
#   check_suite_terminal.sh ZELK_SUITE
set -u
source "$(dirname "$0")/lib.sh"
suite=$1
cd "$work" || exit 1
esc=$'\033'

mkdir h
name="h/a${esc}[2Jb.zelk"
printf 'power\n\033[31mRED\033[0m \033]0;title\007\n\342\200\256evil\n' >"$name"
printf 'power\n' >h/z.zelk

raw_bytes() {  # raw_bytes WHAT FILE: the file holds no ESC, BEL or right-to-left override
    if LC_ALL=C grep -q $'[\033\007]\\|\xe2\x80\xae' "$2"; then
        fail "$1: raw control bytes reach the terminal: $(od -c "$2" | head -n 5)"
    fi
}

# Through a pipe.
expect_status 1 "hostile suite, piped" "$suite" h
raw_bytes "standard output, piped" "$work/out"
raw_bytes "standard error, piped" "$work/err"
check "the name, escaped" 'FAIL h/a\x1b[2Jb.zelk: expected RESULT PASS, got RESULT FAIL' "$work/out"
check "the line, escaped" 'h/a\x1b[2Jb.zelk:2: ERROR line=2 unknown command: \x1b[31mRED\x1b[0m' "$work/out"
check "a bidirectional override, escaped" 'unknown command: \u202eevil' "$work/out"
expect_status 0 "--list of a hostile name" "$suite" --list h
expect "--list" 'h/a\x1b[2Jb.zelk
h/z.zelk' "$(cat "$work/out")"

# Through a pseudo-terminal, where colour and progress are on.
if command -v script >/dev/null; then
    env -u NO_COLOR script -qec "'$suite' -j1 h" /dev/null >"$work/tty" 2>&1
    check "the name, escaped on a terminal" 'FAIL h/a\x1b[2Jb.zelk' "$work/tty"
    # Only our own sequences: the progress line's erase (ESC [K), nothing from the files.
    if LC_ALL=C sed 's/\x1b\[K//g' "$work/tty" | LC_ALL=C grep -q $'[\033\007]'; then
        fail "raw control bytes on a terminal: $(od -c "$work/tty" | head -n 8)"
    fi
fi

# Transcripts stay exact.
mkdir kept
"$suite" --transcripts kept h >/dev/null
LC_ALL=C grep -q $'\033\\[31mRED' "kept/a${esc}[2Jb.out" || fail "the transcript was altered"

# Colour: the snapshot diff and the progress line, by --color and NO_COLOR.
mkdir c
printf 'power\n' >c/one.zelk
printf 'power\n' >c/two.zelk
"$suite" --snapshots=new c >/dev/null
sed -i 's/power=on/power=ON/' c/one.out
coloured() {  # coloured ENV... -- ARGS...: whether the report through a terminal has colour
    local environment=()
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    env -u NO_COLOR "${environment[@]}" script -qec "'$suite' $*" /dev/null |
        LC_ALL=C grep -q $'\033\\[31m'
}
if command -v script >/dev/null; then
    coloured -- c || fail "auto on a terminal: no colour"
    ! coloured NO_COLOR=1 -- c || fail "NO_COLOR=1: colour"
    coloured NO_COLOR= -- c || fail "an empty NO_COLOR turns nothing off"
    coloured NO_COLOR=1 -- --color=always c || fail "--color=always beats NO_COLOR"
    ! coloured -- --color=never c || fail "--color=never: colour"
    env -u NO_COLOR script -qec "'$suite' --color=never -j1 c" /dev/null >"$work/never" 2>&1
    if LC_ALL=C grep -q $'\033' "$work/never"; then
        fail "--color=never: a progress line or colour on the terminal"
    fi
fi
"$suite" --color=always c >"$work/always" 2>"$work/always.err"
LC_ALL=C grep -q $'\033\\[31m-STATE power=ON' "$work/always" || fail "--color=always through a pipe"
LC_ALL=C grep -q $'\r\033\\[K\\[1/2\\]' "$work/always.err" || fail "--color=always: no progress line"
"$suite" c >"$work/auto" 2>&1
if LC_ALL=C grep -q $'\033' "$work/auto"; then
    fail "auto through a pipe: colour"
fi

[ "$failed" -eq 0 ] && echo "the terminal sees only what it should"
finish
