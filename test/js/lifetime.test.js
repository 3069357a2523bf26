// Lifetime: native halves freed exactly once, one constructor handle after a
// second registration, and the module in worker threads and the main thread.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const {
  limitedTest, spawnLimited, runChild, runCalls, parseCalls, modulePath, buildReregisterHelper, reregisterHelperSkip,
  hasCommand,
} = require('./support/harness');

// Each test but the one under valgrind takes 2 s at most (the worker
// scenarios).
const test = limitedTest(20000);

const skipNoHelper = reregisterHelperSkip();
// The native-object counter is preloaded into the host (LD_PRELOAD): Linux
// only, with a C compiler. Elsewhere the collection is checked from script.
const canCountNative = process.platform === 'linux' && hasCommand('cc');
// The sanitizer run (tools/check-module.sh) preloads the sanitizer runtime
// into every process and checks leaks itself; a preload of another library
// in its place, or valgrind around it, cannot run the sanitizer build.
const underSanitizer = /lib(asan|ubsan)\b/.test(process.env.LD_PRELOAD || '') &&
  'the sanitizer run preloads its own runtime and checks leaks itself';

// Collects with forced collections until the registry has seen `count`
// objects go, or gives up after many rounds.
const collectUntil = `
async function collectUntil(isDone) {
  for (let i = 0; i < 200 && !isDone(); i++) {
    await new Promise((resolve) => setImmediate(resolve));
    global.gc();
  }
}
`;

test('unreachable objects are collected and each native half is freed once', { skip: underSanitizer }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kde-count-'));
  const counter = path.join(dir, 'count_native_objects.so');
  if (canCountNative) {
    const cc = spawnLimited('cc', ['-shared', '-fPIC', '-O2', '-o', counter,
      path.join(__dirname, 'fixtures/count_native_objects.c'), '-ldl']);
    assert.strictEqual(cc.status, 0, cc.stderr);
  }
  const made = 2000, kept = 50;
  const child = runChild(`
    ${collectUntil}
    let collected = 0;
    // Held globally: an unreachable registry reports nothing.
    const registry = global.registry = new FinalizationRegistry(() => { collected++; });
    global.kept = [];
    for (let i = 0; i < ${made}; i++) {
      const object = new KestDriveExtension(i);
      registry.register(object, i);
      if (i % ${made / kept} === 0) global.kept.push(object);
    }
    collectUntil(() => collected === ${made - kept}).then(async () => {
      if (${canCountNative}) process.kill(process.pid, 'SIGUSR2');
      await new Promise((resolve) => setTimeout(resolve, 200));
      report('collected', collected);
      report('kept alive', global.kept.filter((o) => o instanceof KestDriveExtension).length);
    });
  `, { nodeArgs: ['--expose-gc'], env: canCountNative ? { LD_PRELOAD: counter } : {} });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.strictEqual(child.signal, null, child.stderr);
  assert.strictEqual(child.status, 0, child.stderr);
  const { reports } = parseCalls(child.stdout);
  assert.strictEqual(reports.collected, made - kept);
  assert.strictEqual(reports['kept alive'], kept);
  if (!canCountNative) return;
  // One native object per script object, and the collected ones freed,
  // each once, while the kept ones live on.
  const now = child.stderr.match(/native objects now: made (\d+) freed (\d+)/);
  assert.ok(now, child.stderr);
  assert.deepStrictEqual([Number(now[1]), Number(now[2])], [made, made - kept]);
  // At exit the module destroys nothing itself; newer hosts run the weak
  // callbacks of the objects still alive when they tear down the engine.
  const atExit = child.stderr.match(/native objects: made (\d+) freed (\d+)/);
  assert.ok(atExit, child.stderr);
  assert.strictEqual(Number(atExit[1]), made);
  assert.ok([made - kept, made].includes(Number(atExit[2])), atExit[0]);
});

// About 11 s under valgrind. Linux only: valgrind runs the Linux host.
test('a leak-checking run finds no leak and no bad access in the module', { timeout: 60000, skip: underSanitizer || (process.platform !== 'linux' && 'valgrind: Linux only') || (!hasCommand('valgrind') && 'needs valgrind') }, () => {
  const script = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kde-valgrind-')), 'churn.js');
  fs.writeFileSync(script, `
    const { KestDriveExtension } = require(${JSON.stringify(modulePath)});
    ${collectUntil}
    let collected = 0;
    // Held globally: an unreachable registry reports nothing.
    const registry = global.registry = new FinalizationRegistry(() => { collected++; });
    for (let i = 0; i < 300; i++) {
      const object = new KestDriveExtension();
      registry.register(object, i);
      if (i % 100 === 0) { object.getMacDeviceIdentify('s'); object.getMacUUID('s'); object.getMacUUID(Symbol()); }
    }
    collectUntil(() => collected === 300).then(() => console.error('collected ' + collected));
  `);
  const run = spawnLimited('valgrind', ['--leak-check=full', '--show-leak-kinds=definite,indirect,possible',
    '--num-callers=30', process.execPath, '--expose-gc', script]);
  fs.rmSync(path.dirname(script), { recursive: true, force: true });
  assert.strictEqual(run.status, 0, run.stderr.slice(-4000));
  assert.match(run.stderr, /collected 300/);
  // The host itself draws some reports (and leaks a little of its own);
  // none may involve the module: no leak record, no bad access. The
  // C library's vectorised string routines read whole aligned words past the
  // end of a block, which valgrind reports without a replacement of its own
  // for them (wmemcmp here): those reads are not the module's.
  const records = run.stderr.split(/\n==\d+== \n/);
  const libcOverRead = (r) => /Invalid read of size (16|32|64)\n==\d+==\s+at 0x[0-9A-F]+: __\w+_(avx2|evex|sse\d)\w*/.test(r);
  const ours = records.filter((r) => /kest_drive_extension|KestDriveExtension|Md5Hasher|FirstAdapterMac|ReadMachineUuid/.test(r))
    .filter((r) => !libcOverRead(r));
  assert.deepStrictEqual(ours, []);
});

// The number of global handles that refer to a function named
// KestDriveExtension, from a heap snapshot of the child.
const countHandles = `
function constructorHandles() {
  const file = require('v8').writeHeapSnapshot(require('path').join(require('os').tmpdir(), 'kde-' + process.pid + '-' + Date.now() + '.heapsnapshot'));
  const snapshot = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.unlinkSync(file);
  const meta = snapshot.snapshot.meta;
  const nodeFields = meta.node_fields.length, edgeFields = meta.edge_fields.length;
  const nameAt = meta.node_fields.indexOf('name'), edgesAt = meta.node_fields.indexOf('edge_count');
  const typeAt = meta.node_fields.indexOf('type'), toAt = meta.edge_fields.indexOf('to_node');
  const types = meta.node_types[0];
  const { nodes, edges, strings } = snapshot;
  let edge = 0, count = 0;
  for (let n = 0; n < nodes.length; n += nodeFields) {
    const edgeCount = nodes[n + edgesAt];
    if (strings[nodes[n + nameAt]] === '(Global handles)') {
      for (let k = 0; k < edgeCount; k++) {
        const to = edges[edge + k * edgeFields + toAt];
        if (types[nodes[to + typeAt]] === 'closure' && strings[nodes[to + nameAt]] === 'KestDriveExtension') count++;
      }
    }
    edge += edgeCount * edgeFields;
  }
  return count;
}
`;

test('a second registration in the same isolate leaves one constructor handle', { skip: skipNoHelper }, () => {
  const helper = buildReregisterHelper();
  assert.ok(!helper.error, helper.error);
  const { reports } = runCalls(`
    ${countHandles}
    const first = { exports: {} };
    process.dlopen(first, MODULE);
    report('after the first', constructorHandles());
    // The host refuses to load the same library a second time.
    try { process.dlopen({ exports: {} }, MODULE); report('second load', 'loaded'); }
    catch (e) { report('second load', e.message.includes('did not self-register') ? 'refused' : e.message); }
    const second = { exports: {} };
    process.dlopen(second, ${JSON.stringify(helper.library)});
    report('second exports', Object.keys(second.exports));
    report('distinct constructors', first.exports.KestDriveExtension !== second.exports.KestDriveExtension);
    report('after the second', constructorHandles());
    report('both construct', [new first.exports.KestDriveExtension(), new second.exports.KestDriveExtension()]
      .map((o) => typeof o.getMacUUID));
  `, { bindClass: false, env: { KDE_REREGISTER_TARGET: modulePath } });
  if (helper.dir) fs.rmSync(helper.dir, { recursive: true, force: true });
  assert.strictEqual(reports['after the first'], 1);
  assert.strictEqual(reports['second load'], 'refused');
  assert.deepStrictEqual(reports['second exports'], ['KestDriveExtension']);
  assert.strictEqual(reports['distinct constructors'], true);
  assert.strictEqual(reports['after the second'], 1);
  assert.deepStrictEqual(reports['both construct'], ['function', 'function']);
});

// Worker threads have isolates of their own. Each scenario runs in its own
// process, which must end normally: a refused load is an error the script
// sees, never a crash.
const workerScenarios = {
  'worker, then main': `
    report('worker', await inWorker('load'));
    report('main', loadHere());
    report('worker again', await inWorker('load'));`,
  'main, then worker': `
    report('main', loadHere());
    report('worker', await inWorker('load'));
    global.gc();
    report('main again', useHere());`,
  'two workers at once, then main': `
    report('workers', await Promise.all([inWorker('load'), inWorker('load')]));
    report('main', loadHere());`,
  'main, then a registration in a worker': `
    report('main', loadHere());
    report('worker', await inWorker('reregister'));
    global.gc();
    report('main again', useHere());`,
  'a live worker, then a registration in main': `
    const worker = startWorker('load', true);
    report('worker', await worker.first);
    report('main', reregisterHere());
    // The worker's handle is its isolate's: main must not have disposed it.
    report('worker handles', await worker.finish());
    report('worker end', await worker.exit);
    global.gc();
    report('main again', useHere());`,
};

const workerHarness = `
${collectUntil}
const COUNT_HANDLES = ${JSON.stringify(countHandles)};
const { Worker } = require('worker_threads');
const HELPER = process.env.KDE_REREGISTER_HELPER;
let here = null;
function use(K) { const o = new K(); return [typeof o.getMacDeviceIdentify('w'), typeof o.getMacUUID('w')].join(','); }
function loadHere() { try { here = require(MODULE).KestDriveExtension; return 'ok ' + use(here); } catch (e) { return 'error ' + e.message; } }
function reregisterHere() { const m = { exports: {} }; process.dlopen(m, HELPER); here = m.exports.KestDriveExtension; return 'ok ' + use(here); }
function useHere() { return 'ok ' + use(here); }
function startWorker(what, stay) {
  const worker = new Worker(\`
    const { parentPort } = require('worker_threads');
    const use = \${use.toString()};
    let result;
    try {
      let K;
      if (\${JSON.stringify(what)} === 'load') K = require(\${JSON.stringify(MODULE)}).KestDriveExtension;
      else { const m = { exports: {} }; process.dlopen(m, \${JSON.stringify(HELPER)}); K = m.exports.KestDriveExtension; }
      result = 'ok ' + use(K);
    } catch (e) { result = 'error ' + e.message; }
    parentPort.postMessage(result);
    // Asked to finish, a staying worker first reports how many constructor
    // handles its own isolate holds.
    const fs = require('fs');
    \${COUNT_HANDLES}
    if (\${stay}) parentPort.once('message', () => { parentPort.postMessage(constructorHandles()); parentPort.close(); });
    else parentPort.close();
  \`, { eval: true, stdout: false });
  const first = new Promise((resolve) => worker.once('message', resolve));
  const exit = new Promise((resolve) => worker.once('exit', (code) => resolve('exit ' + code)));
  const finish = () => { const last = new Promise((resolve) => worker.once('message', resolve)); worker.postMessage('end'); return last; };
  return { first, exit, finish };
}
async function inWorker(what) { const w = startWorker(what, false); const r = await w.first; await w.exit; return r; }
`;

test('the module in worker threads and the main thread, in either order', { skip: skipNoHelper }, () => {
  const helper = buildReregisterHelper();
  assert.ok(!helper.error, helper.error);
  const outcomes = {};
  for (const [name, body] of Object.entries(workerScenarios)) {
    const child = runChild(`${workerHarness}\n(async () => {${body}\n})().catch((e) => { report('failure', String(e && e.stack)); });`, {
      bindClass: false, nodeArgs: ['--expose-gc'],
      env: { KDE_REREGISTER_TARGET: modulePath, KDE_REREGISTER_HELPER: helper.library },
    });
    assert.strictEqual(child.signal, null, `${name}: killed by ${child.signal}\n${child.stderr}`);
    assert.strictEqual(child.status, 0, `${name}: exit ${child.status}\n${child.stderr}`);
    outcomes[name] = parseCalls(child.stdout).reports;
    assert.strictEqual(outcomes[name].failure, undefined, `${name}: ${outcomes[name].failure}`);
  }
  if (helper.dir) fs.rmSync(helper.dir, { recursive: true, force: true });
  const ok = 'ok string,string';
  const refused = (r) => r === ok || /did not self-register/.test(r);
  const w = outcomes['worker, then main'];
  assert.strictEqual(w.worker, ok);
  assert.strictEqual(w.main, ok, 'the library, unloaded with the worker, loads again in main');
  assert.ok(refused(w['worker again']), w['worker again']);
  const m = outcomes['main, then worker'];
  assert.strictEqual(m.main, ok);
  assert.ok(refused(m.worker), m.worker);
  assert.strictEqual(m['main again'], ok);
  const two = outcomes['two workers at once, then main'];
  assert.ok(two.workers.includes(ok) && two.workers.every(refused), JSON.stringify(two.workers));
  assert.ok(refused(two.main), two.main);
  const r = outcomes['main, then a registration in a worker'];
  assert.deepStrictEqual([r.main, r.worker, r['main again']], [ok, ok, ok]);
  const l = outcomes['a live worker, then a registration in main'];
  assert.deepStrictEqual([l.worker, l.main, l['worker handles'], l['worker end'], l['main again']], [ok, ok, 1, 'exit 0', ok]);
});
