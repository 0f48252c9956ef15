// Prepares the extension for packaging: writes syntaxes/zelk.tmLanguage.json, VS Code's
// colouring of scripts, from the words the build writes from the command table (ZELK_WORDS,
// else build/dev/editors/words.json), so that a new command needs no edit here (VS Code does
// not load tree-sitter grammars); and takes the project's licence in (ZELK_LICENSE, else the
// project's LICENSE).
const fs = require('fs');
const path = require('path');

const root = path.join(__dirname, '..', '..', '..');
const wordsPath = process.env.ZELK_WORDS || path.join(root, 'build', 'dev', 'editors', 'words.json');
const licensePath = process.env.ZELK_LICENSE || path.join(root, 'LICENSE');
const words = JSON.parse(fs.readFileSync(wordsPath, 'utf8'));

const escape = (word) => word.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
const oneOf = (list) => `(?i:${list.map(escape).join('|')})`;
// A token runs to a blank or to "#".
const end = '(?=[\\s#]|$)';

const grammar = {
  $schema: 'https://raw.githubusercontent.com/martinring/tmlanguage/master/tmlanguage.json',
  name: 'ZELK script',
  scopeName: 'source.zelk',
  patterns: [
    { name: 'keyword.other.directive.marker.zelk', match: `\\A${escape(words.marker)}.*$` },
    { name: 'markup.heading.zelk', match: '^\\s*##.*$' },
    { name: 'comment.line.number-sign.zelk', match: '#.*$' },
    {
      // "expect FIELD VALUE..."
      match: `^\\s*(${oneOf(words.field_commands)})${end}(?:\\s+(?:(${oneOf(words.fields)})${end}|[^\\s#]+))?`,
      captures: {
        1: { name: 'keyword.control.expect.zelk' },
        2: { name: 'variable.other.property.zelk' },
      },
    },
    {
      match: `^\\s*(${oneOf(words.commands)})${end}`,
      captures: { 1: { name: 'entity.name.function.command.zelk' } },
    },
    { name: 'constant.numeric.zelk', match: `(?<=\\s)[-+]?[0-9]+(?i:m?s)?${end}` },
  ],
};

// Property files: "NAME: never|always COND" and "NAME: after EVENT [when COND] then COND
// [within|for DURATION]".
const word = (list) => `\\b(?i:${list.join('|')})\\b`;
const properties = {
  $schema: grammar.$schema,
  name: 'ZELK properties',
  scopeName: 'source.zelkprop',
  patterns: [
    { name: 'comment.line.number-sign.zelkprop', match: '#.*$' },
    {
      match: '^\\s*([A-Za-z0-9_-]+)\\s*(:)',
      captures: {
        1: { name: 'entity.name.function.property.zelkprop' },
        2: { name: 'punctuation.separator.zelkprop' },
      },
    },
    { name: 'keyword.control.zelkprop', match: word(['never', 'always', 'after', 'when', 'then', 'within', 'for']) },
    { name: 'keyword.operator.logical.zelkprop', match: word(['and', 'or', 'not']) },
    { name: 'variable.other.property.zelkprop', match: `\\b${oneOf(words.fields)}(?=\\s*(?:!=|<=|>=|=|<|>))` },
    { name: 'keyword.operator.comparison.zelkprop', match: '!=|<=|>=|=|<|>' },
    { name: 'constant.numeric.zelkprop', match: '\\b[0-9]+(?i:m?s)?\\b' },
  ],
};

for (const [file, written] of [['zelk.tmLanguage.json', grammar], ['zelkprop.tmLanguage.json', properties]]) {
  const out = path.join(__dirname, '..', 'syntaxes', file);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, `${JSON.stringify(written, null, 2)}\n`);
  console.log(`wrote ${path.relative(process.cwd(), out)} from ${wordsPath}`);
}
fs.copyFileSync(licensePath, path.join(__dirname, '..', 'LICENSE'));
