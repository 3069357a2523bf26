// The module's lines on a standard output that falls behind or is shared
// with other copies of the module: every line whole, in order, none lost.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { limitedTest, runChild, runCalls, modulePath } = require('./support/harness');

// Each test takes a few seconds (the reader sleeps 1.5 s; workers load copies).
const test = limitedTest(60000);

// The lines one call of each method writes without a salt on this machine.
function baselineLines() {
  const { calls } = runCalls(`
    const object = new KestDriveExtension();
    call('address', () => object.getMacDeviceIdentify());
    call('uuid', () => object.getMacUUID());
  `);
  return { address: calls[0].lines, uuid: calls[1].lines };
}

// The script runs with its stdout made non-blocking by node (it writes
// through process.stdout first), and nobody reads that stdout for 1.5 s.
const calls = 5000;
const slowReaderScript = `
  const { KestDriveExtension } = require(${JSON.stringify(modulePath)});
  const object = new KestDriveExtension();
  process.stdout.write('first\\n');
  for (let i = 0; i < ${calls}; i++) {
    object.getMacDeviceIdentify('d' + i);
    object.getMacUUID('u' + i);
  }
  process.stdout.write('LAST\\n');
`;

// How the script's stdout reaches this test: node's own child pipe (a
// socket pair), or a kernel pipe into a reader that sleeps first.
const stdoutKinds = [
  { name: 'socket pair read late', command: process.execPath, args: ['-e', slowReaderScript], delay: 1500 },
  // Linux only: a shell makes the pipe.
  { name: 'pipe read late', command: 'sh', args: ['-c', '"$0" -e "$1" | { sleep 1.5; cat; }', process.execPath, slowReaderScript], delay: 0, skip: process.platform !== 'linux' && 'a kernel pipe made by sh: Linux only' },
];

function runSlowly(kind) {
  return new Promise((resolve) => {
    const child = spawn(kind.command, kind.args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    setTimeout(() => child.stdout.on('data', (d) => out.push(d)), kind.delay);
    child.on('close', (status, signal) => resolve({ status, signal, stdout: Buffer.concat(out).toString('utf8'), stderr: err }));
  });
}

for (const kind of stdoutKinds) {
  test(`a stdout that node made non-blocking and nobody reads for a while loses no line: ${kind.name}`, { skip: kind.skip }, async () => {
    const { address, uuid } = baselineLines();
    const expected = ['first'];
    for (let i = 0; i < calls; i++) expected.push('d' + i, ...address, 'u' + i, ...uuid);
    expected.push('LAST');
    const expectedText = expected.join('\n') + '\n';
    const child = await runSlowly(kind);
    assert.strictEqual(child.signal, null, `killed by ${child.signal}\n${child.stderr}`);
    assert.strictEqual(child.status, 0, `exit ${child.status}\n${child.stderr}`);
    const got = child.stdout;
    let at = 0;
    while (at < got.length && got[at] === expectedText[at]) at++;
    assert.ok(got === expectedText,
      `${got.split('\n').length - 1} of ${expected.length} lines; first difference at ${at}: ` +
      `${JSON.stringify(got.slice(Math.max(0, at - 40), at + 40))} for ${JSON.stringify(expectedText.slice(Math.max(0, at - 40), at + 40))}`);
  });
}

// Two copies of the module (two packages that each carry one), loaded and
// unloaded by workers and the main thread in turn.
const copyScenarios = {
  'workers load B, then A, both end, a third loads A again': `
    const w1 = start(B, 'w1 B'); await w1.loaded;
    const w2 = start(A, 'w2 A'); await w2.loaded;
    await w1.end(); await w2.end();
    const w3 = start(A, 'w3 A'); await w3.loaded; await w3.end();
    uuid(A, 'main A');
  `,
  'a worker loads B, main loads A, the worker ends, main goes on': `
    const w = start(B, 'w B'); await w.loaded;
    uuid(A, 'main A');
    await w.end();
    uuid(A, 'main A again');
  `,
  'main loads A, a worker loads B and ends, another loads B again': `
    uuid(A, 'main A');
    const w1 = start(B, 'w1 B'); await w1.loaded; await w1.end();
    const w2 = start(B, 'w2 B'); await w2.loaded; await w2.end();
    uuid(A, 'main A again');
  `,
};

const copyHarness = `
const { Worker } = require('worker_threads');
function uuid(copy, label) { new (require(copy).KestDriveExtension)().getMacUUID(label); }
// A worker that loads a copy, writes its UUID lines and waits to be ended.
function start(copy, label) {
  const worker = new Worker(\`
    const { parentPort } = require('worker_threads');
    new (require(\${JSON.stringify(copy)}).KestDriveExtension)().getMacUUID(\${JSON.stringify(label)});
    parentPort.postMessage('loaded');
    parentPort.once('message', () => parentPort.close());
  \`, { eval: true });
  const loaded = new Promise((resolve) => worker.once('message', resolve));
  const exit = new Promise((resolve) => worker.once('exit', resolve));
  return { loaded, end: () => { worker.postMessage('end'); return exit; } };
}
`;

test('two copies of the module loaded and unloaded in turn', () => {
  const { uuid } = baselineLines();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kde-copies-'));
  const copies = {};
  for (const name of ['A', 'B']) {
    fs.mkdirSync(path.join(dir, name));
    copies[name] = path.join(dir, name, 'kest_drive_extension.node');
    fs.copyFileSync(modulePath, copies[name]);
  }
  try {
    for (const [name, body] of Object.entries(copyScenarios)) {
      const child = runChild(`${copyHarness}
        const A = ${JSON.stringify(copies.A)}, B = ${JSON.stringify(copies.B)};
        (async () => {${body}})().catch((e) => { process.exitCode = 3; console.error(e); });
      `, { bindClass: false });
      assert.strictEqual(child.signal, null, `${name}: killed by ${child.signal}\n${child.stderr}`);
      assert.strictEqual(child.status, 0, `${name}: exit ${child.status}\n${child.stderr}`);
      // Every call's salt line, then the reader's lines and the UUID line,
      // from whichever copy made the call.
      const labels = [...body.matchAll(/'([^']+ [AB](?: again)?)'/g)].map((m) => m[1]);
      const expected = labels.flatMap((label) => [label, ...uuid]);
      assert.deepStrictEqual(child.stdout.split('\n').slice(0, -1), expected, name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
