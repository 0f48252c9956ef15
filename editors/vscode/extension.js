// Starts zelk_suite's language server for ZELK scenario scripts (*.zelk): every ERROR and
// failing expect of a run on the virtual clock as a diagnostic while you type, completion of
// commands, fields and values, hovers with the state after each line, a Run lens and an
// outline. Property files (*.zelkprop) get their mistakes as diagnostics and a lens on each
// property with its verdict; a violated one's lens opens its counterexample as a new script.
// The path to zelk_suite is the setting zelk.suitePath; zelk.requirements names the list whose
// IDs are completed in "# req:" lines.
const vscode = require('vscode');
const path = require('path');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// The requirements list of the "# req:" lines, as the server reads it: a path from the
// setting, a relative one taken from the first workspace folder.
function requirementsPath() {
  const setting = vscode.workspace.getConfiguration('zelk').get('requirements') || '';
  const folders = vscode.workspace.workspaceFolders;
  if (setting === '' || path.isAbsolute(setting) || !folders || folders.length === 0) {
    return setting;
  }
  return path.join(folders[0].uri.fsPath, setting);
}

function start() {
  const command = vscode.workspace.getConfiguration('zelk').get('suitePath') || 'zelk_suite';
  client = new LanguageClient(
    'zelk',
    'ZELK scripts',
    { command, args: ['--lsp'] },
    {
      documentSelector: [{ language: 'zelk' }, { language: 'zelkprop' }],
      initializationOptions: { requirements: requirementsPath() },
    },
  );
  return client.start();
}

// The lens of a violated property: its counterexample, as an unsaved script beside the file.
async function showCounterexample(argument) {
  if (!argument || typeof argument.script !== 'string') {
    return;
  }
  const document = await vscode.workspace.openTextDocument({
    language: 'zelk',
    content: argument.script,
  });
  await vscode.window.showTextDocument(document, { viewColumn: vscode.ViewColumn.Beside });
}

async function activate(context) {
  context.subscriptions.push(
    vscode.commands.registerCommand('zelk.showCounterexample', showCounterexample),
  );
  context.subscriptions.push(
    vscode.workspace.onDidChangeConfiguration(async (event) => {
      if (
        event.affectsConfiguration('zelk.suitePath') ||
        event.affectsConfiguration('zelk.requirements')
      ) {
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
