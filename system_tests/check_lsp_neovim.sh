#!/usr/bin/env bash
# zelk_suite --lsp driven by a real client: Neovim's built-in one, headless
# (lsp_client.lua says what it checks).
#   check_lsp_neovim.sh NVIM ZELK_SUITE
set -euo pipefail
nvim=$1 suite=$2
if ! command -v "$nvim" >/dev/null 2>&1; then
    echo "Neovim is not installed: run .ci/install-deps (as root)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZELK_SUITE=$suite ZELK_SCRIPT=$work/problems.zelk HOME=$work XDG_STATE_HOME=$work
# Neovim's client logs into its state folder: kept in the scratch folder.
timeout 120 "$nvim" --headless -u NONE -i NONE -n \
    -c "luafile $(dirname "$0")/lsp_client.lua" </dev/null
