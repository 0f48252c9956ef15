#!/usr/bin/env bash
# The tree-sitter grammar of scripts, tested with tree-sitter's own CLI: generated from
# grammar.js with the words the build wrote from the command table, then its corpus and its
# highlighting tests. The grammar is copied into WORK first: generate writes bindings and a
# parser beside it.
#   check_tree_sitter.sh TREE_SITTER WORDS.json GRAMMAR_DIR WORK_DIR
set -euo pipefail
tree_sitter=$1 words=$2 grammar=$3 work=$4
if ! command -v "$tree_sitter" >/dev/null 2>&1; then
    echo "the tree-sitter CLI is not installed: run .ci/install-deps (as root)" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work"
cp -R "$grammar"/. "$work"/
cd "$work"
export ZELK_WORDS=$words TREE_SITTER_LIBDIR=$work/lib
"$tree_sitter" --version
"$tree_sitter" generate
"$tree_sitter" test
