// Drives `zovane lsp serve` as an editor would, through vscode-jsonrpc, and prints what it saw
// as one JSON object: every answer, the log messages, the exit status and whether standard
// output held nothing but framed messages.
//
//   node lsp_client.cjs <zovane binary> <workspace> <plain|model>
'use strict';
const path = require('path');
const { spawn } = require('child_process');
// Resolved from the build's npm folder, where scripts/install-deps.sh puts the library.
const rpc = require('module').createRequire(path.join(process.env.ZOVANE_NPM_DIR, 'package.json'))('vscode-jsonrpc/node');

const [binary, workspace, scenario] = process.argv.slice(2);
const child = spawn(binary, ['lsp', 'serve'], { cwd: workspace, stdio: ['pipe', 'pipe', 'pipe'] });
const raw = [];
child.stdout.on('data', (d) => raw.push(d));
let stderr = '';
child.stderr.on('data', (d) => (stderr += d));
const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

const connection = rpc.createMessageConnection(
  new rpc.StreamMessageReader(child.stdout),
  new rpc.StreamMessageWriter(child.stdin),
);
const logs = [];
connection.onNotification('window/logMessage', (p) => logs.push(p));
connection.listen();

const out = { logs };
const uri = 'file:///work/a.py';
const text = 'def f():\n    return 1\n# 注释😀 中文\nprint(f())\n';
const doc = { uri };
const errorDiagnostic = { range: { start: { line: 1, character: 4 }, end: { line: 1, character: 12 } }, severity: 1, message: 'bad' };
const warning = { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } }, severity: 2, message: 'meh' };

async function request(method, params) {
  try {
    return await connection.sendRequest(method, params);
  } catch (e) {
    return { error: { code: e.code, message: e.message } };
  }
}

async function main() {
  out.initialize = await request('initialize', { processId: null, rootUri: null, capabilities: { window: {} } });
  await connection.sendNotification('initialized', {});
  await connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'old\n' },
  });
  // Only the last change counts, whatever ranges the changes carry.
  await connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ text: 'first' }, { range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } }, text }],
  });
  out.unopened = await request('textDocument/completion', { textDocument: { uri: 'file:///none' }, position: { line: 0, character: 0 } });
  out.unopenedHover = await request('textDocument/hover', { textDocument: { uri: 'file:///none' }, position: { line: 0, character: 0 } });
  if (scenario === 'model') {
    // The fake chat server answers these three in order, then fails every request.
    out.aiCompletion = await request('textDocument/completion', {
      textDocument: doc, position: { line: 1, character: 10 }, context: { triggerKind: 2, triggerCharacter: '.' },
    });
    out.hover = await request('textDocument/hover', { textDocument: doc, position: { line: 2, character: 0 } });
    out.fix = await request('textDocument/codeAction', {
      textDocument: doc, range: errorDiagnostic.range, context: { diagnostics: [errorDiagnostic] },
    });
    out.fixFailed = await request('textDocument/codeAction', {
      textDocument: doc, range: errorDiagnostic.range, context: { diagnostics: [errorDiagnostic] },
    });
    out.aiCompletionFailed = await request('textDocument/completion', {
      textDocument: doc, position: { line: 1, character: 10 }, context: { triggerKind: 2 },
    });
  } else {
    out.completion = await request('textDocument/completion', { textDocument: doc, position: { line: 2, character: 6 } });
    out.triggered = await request('textDocument/completion', {
      textDocument: doc, position: { line: 0, character: 0 }, context: { triggerKind: 2 },
    });
    out.hover = await request('textDocument/hover', { textDocument: doc, position: { line: 2, character: 3 } });
    out.actions = await request('textDocument/codeAction', {
      textDocument: doc, range: { start: { line: 1, character: 4 }, end: { line: 1, character: 4 } }, context: { diagnostics: [errorDiagnostic] },
    });
    out.noActions = await request('textDocument/codeAction', {
      textDocument: doc, range: { start: { line: 1, character: 4 }, end: { line: 1, character: 4 } }, context: { diagnostics: [warning] },
    });
  }
  await connection.sendNotification('textDocument/didClose', { textDocument: doc });
  out.closedHover = await request('textDocument/hover', { textDocument: doc, position: { line: 0, character: 0 } });
  out.unknown = await request('zovane/unknown', {});
  out.shutdown = await request('shutdown', null);
  await connection.sendNotification('exit');
  out.exit = await exited;
  out.framing = checkFrames(Buffer.concat(raw));
  out.stderr = stderr;
  connection.dispose();
  process.stdout.write(JSON.stringify(out));
}

// Every byte of standard output belongs to a "Content-Length" frame with a JSON body.
function checkFrames(bytes) {
  let at = 0;
  let frames = 0;
  while (at < bytes.length) {
    const head = bytes.indexOf('\r\n\r\n', at);
    if (head < 0) return { ok: false, frames, rest: bytes.subarray(at).toString() };
    const header = bytes.subarray(at, head).toString();
    const match = /^Content-Length: (\d+)$/.exec(header);
    if (!match) return { ok: false, frames, header };
    const start = head + 4;
    const end = start + Number(match[1]);
    if (end > bytes.length) return { ok: false, frames, short: true };
    try {
      JSON.parse(bytes.subarray(start, end).toString());
    } catch (e) {
      return { ok: false, frames, body: bytes.subarray(start, end).toString() };
    }
    frames += 1;
    at = end;
  }
  return { ok: true, frames };
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ failure: String(e && e.stack ? e.stack : e), stderr }));
  child.kill();
  process.exit(1);
});
