// Starts zelk_suite's language server for ZELK scenario scripts (*.zelk): every ERROR and
// failing expect of a run on the virtual clock as a diagnostic while you type, completion of
// commands, fields and values, hovers with the state after each line, a Run lens and an
// outline. The path to zelk_suite is the setting zelk.suitePath.
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function start() {
  const command = vscode.workspace.getConfiguration('zelk').get('suitePath') || 'zelk_suite';
  client = new LanguageClient(
    'zelk',
    'ZELK scripts',
    { command, args: ['--lsp'] },
    { documentSelector: [{ language: 'zelk' }] },
  );
  return client.start();
}

async function activate(context) {
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (event.affectsConfiguration('zelk.suitePath')) {
        await deactivate();
        await start();
      }
    }),
  );
  await start();
}

async function deactivate() {
  if (client) {
    const stopping = client;
    client = undefined;
    await stopping.stop();
  }
}

module.exports = { activate, deactivate };
