// Checks the TextMate grammar that prepare.js wrote with VS Code's own tokenizer
// (vscode-textmate on Oniguruma): each case is a line of a script, a token of it and the
// scope VS Code gives that token. Exits 1 if any case does not hold.
const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const syntaxes = path.join(__dirname, '..', 'syntaxes');
const grammarFiles = {
  'source.zelk': path.join(syntaxes, 'zelk.tmLanguage.json'),
  'source.zelkprop': path.join(syntaxes, 'zelkprop.tmLanguage.json'),
};
const script = [
  '# Expected result: FAIL',
  '## Setup',
  'POWER # on',
  'expect modePresent true',
  'Expect mode BoostMode',
  'expect colour red',
  'battery 50',
  'wait 5s',
  'powerful',
  '# Expected result: FAIL',
  'set-battery 7',
];
// [line, token, the innermost scope it must have]
const cases = [
  [0, '# Expected result: FAIL', 'keyword.other.directive.marker.zelk'],
  [1, '## Setup', 'markup.heading.zelk'],
  [2, 'POWER', 'entity.name.function.command.zelk'],
  [2, '# on', 'comment.line.number-sign.zelk'],
  [3, 'expect', 'keyword.control.expect.zelk'],
  [3, 'modePresent', 'variable.other.property.zelk'],
  [4, 'Expect', 'keyword.control.expect.zelk'],
  [4, 'mode', 'variable.other.property.zelk'],
  [5, 'colour', 'source.zelk'],
  [6, '50', 'constant.numeric.zelk'],
  [7, '5s', 'constant.numeric.zelk'],
  [8, 'powerful', 'source.zelk'],
  [9, '# Expected result: FAIL', 'comment.line.number-sign.zelk'],
  [10, 'set-battery', 'entity.name.function.command.zelk'],
];

const propertyFile = [
  '# safety',
  'ends: after dust when mode=NormalMode then mode!=BoostMode within 5s',
  'range: ALWAYS not battery <= 100 and power=on',
];
const propertyCases = [
  [0, '# safety', 'comment.line.number-sign.zelkprop'],
  [1, 'ends', 'entity.name.function.property.zelkprop'],
  [1, 'after', 'keyword.control.zelkprop'],
  [1, 'when', 'keyword.control.zelkprop'],
  [1, 'mode', 'variable.other.property.zelkprop'],
  [1, '!=', 'keyword.operator.comparison.zelkprop'],
  [1, 'within', 'keyword.control.zelkprop'],
  [1, '5s', 'constant.numeric.zelkprop'],
  [2, 'ALWAYS', 'keyword.control.zelkprop'],
  [2, 'not', 'keyword.operator.logical.zelkprop'],
  [2, 'battery', 'variable.other.property.zelkprop'],
  [2, '100', 'constant.numeric.zelkprop'],
];

async function main() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      grammarFiles[scope]
        ? vsctm.parseRawGrammar(fs.readFileSync(grammarFiles[scope], 'utf8'), grammarFiles[scope])
        : null,
  });
  let failed = 0;
  for (const [scopeName, lines, expected] of [
    ['source.zelk', script, cases],
    ['source.zelkprop', propertyFile, propertyCases],
  ]) {
    const grammar = await registry.loadGrammar(scopeName);
    let stack = vsctm.INITIAL;
    const tokens = lines.map((line) => {
      const result = grammar.tokenizeLine(line, stack);
      stack = result.ruleStack;
      return result.tokens.map((t) => ({
        text: line.slice(t.startIndex, t.endIndex).trim(),
        scope: t.scopes[t.scopes.length - 1],
      }));
    });
    for (const [line, text, scope] of expected) {
      const token = tokens[line].find((t) => t.text === text);
      const got = token ? token.scope : '(no such token)';
      const ok = got === scope;
      failed += ok ? 0 : 1;
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${scopeName} line ${line + 1} "${text}": ${got}${ok ? '' : `, not ${scope}`}`);
    }
  }
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
