#!/usr/bin/env bash
# The VS Code extension: its TextMate grammar written from the words the build wrote from
# the command table, checked with VS Code's own tokenizer (vscode-textmate, Oniguruma), and
# the extension packaged with vsce into a .vsix that holds what VS Code loads. Done on a copy
# in WORK, so that the source folder gets nothing written into it.
#   check_vscode_extension.sh WORDS.json EXTENSION_DIR LICENSE WORK_DIR
set -euo pipefail
words=$1 extension=$2 license=$3 work=$4
if [ ! -d "$extension/node_modules/@vscode/vsce" ]; then
    echo "the extension's npm packages are not installed: run .ci/install-deps (as root)" >&2
    exit 1
fi
rm -rf "$work"
mkdir -p "$work"
for part in package.json package-lock.json extension.js language-configuration.json README.md \
    .vscodeignore scripts; do
    cp -R "$extension/$part" "$work/"
done
# Hard links: npm, which vsce asks what to pack, takes a linked folder for a foreign one.
cp -al "$extension/node_modules" "$work/node_modules"
cd "$work"
export ZELK_WORDS=$words ZELK_LICENSE=$license
node scripts/prepare.js
node scripts/test-grammar.js
npx --no-install vsce package --out zelk-scripts.vsix
listing=$(unzip -l zelk-scripts.vsix)
for want in extension/package.json extension/extension.js extension/language-configuration.json \
    extension/syntaxes/zelk.tmLanguage.json extension/syntaxes/zelkprop.tmLanguage.json \
    extension/LICENSE.txt \
    extension/node_modules/vscode-languageclient/package.json; do
    grep -q " $want\$" <<<"$listing" || {
        echo "the package lacks $want" >&2
        exit 1
    }
done
echo "packaged $(du -k zelk-scripts.vsix | cut -f1) KiB: zelk-scripts.vsix"
