// Checks the TextMate grammar that prepare.js wrote with VS Code's own tokenizer
// (vscode-textmate on Oniguruma): each case is a line of a script, a token of it and the
// scope VS Code gives that token. Exits 1 if any case does not hold.
const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarPath = path.join(__dirname, '..', 'syntaxes', 'zelk.tmLanguage.json');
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

async function main() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (text) => new oniguruma.OnigString(text),
    }),
    loadGrammar: async (scope) =>
      scope === 'source.zelk'
        ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
  });
  const grammar = await registry.loadGrammar('source.zelk');
  let stack = vsctm.INITIAL;
  const tokens = script.map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => ({
      text: line.slice(t.startIndex, t.endIndex).trim(),
      scope: t.scopes[t.scopes.length - 1],
    }));
  });
  let failed = 0;
  for (const [line, text, scope] of cases) {
    const token = tokens[line].find((t) => t.text === text);
    const got = token ? token.scope : '(no such token)';
    const ok = got === scope;
    failed += ok ? 0 : 1;
    console.log(`${ok ? 'ok  ' : 'FAIL'} line ${line + 1} "${text}": ${got}${ok ? '' : `, not ${scope}`}`);
  }
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
