// Runs scripts against the built module in child processes whose standard
// output is read back, so the module's own lines can be checked exactly.
'use strict';

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const nodeTest = require('node:test');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '../../..');
const modulePath = path.resolve(process.env.KDE_MODULE || path.join(root, 'build/Release/kest_drive_extension.node'));
const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

// Time limits. Every test runs under a limit a few times its usual run, so
// that a hang fails that test, by name, soon. The tests wait for their
// children synchronously, which node:test's own timeout cannot cut short
// (it acts only when the test yields), so the limit reaches those waits too:
// a child or tool still running when its test's time is up is killed, and
// the test fails. KDE_TIME_SCALE stretches every limit, for runs that are
// slower throughout (the sanitizer build).
const timeScale = Number(process.env.KDE_TIME_SCALE) > 0 ? Number(process.env.KDE_TIME_SCALE) : 1;
let deadline = Infinity;

// node:test's test(name, [options], fn) for one file: each test gets
// `limit` ms, or the timeout of its own options.
function limitedTest(limit) {
  return (name, options, fn) => {
    if (typeof options === 'function') [options, fn] = [{}, options];
    const timeout = Math.round((options.timeout || limit) * timeScale);
    return nodeTest(name, { ...options, timeout }, (t) => {
      deadline = Date.now() + timeout;
      return fn(t);
    });
  };
}

// spawnSync that ends the command when the running test's time is up, or
// after `timeout` ms of its own, and fails the test then.
function spawnLimited(command, args, options = {}) {
  const left = Math.max(1, deadline - Date.now());
  const own = options.timeout || Infinity;
  const wait = Math.min(own, left);
  const result = spawnSync(command, args, { encoding: 'utf8', ...options, timeout: wait === Infinity ? undefined : wait });
  if (result.error && result.error.code === 'ETIMEDOUT') {
    const which = left <= own ? "the test's time limit" : `its own limit of ${own} ms`;
    assert.fail(`${command} was still running when ${which} ran out, and was killed\n` +
      `stdout: ${String(result.stdout || '').slice(-2000)}\nstderr: ${String(result.stderr || '').slice(-2000)}`);
  }
  return result;
}

// Marks the script's own lines on stdout; the module never writes this byte.
const MARK = '\u0001';

// Loaded first in every child: the class, and `call(label, fn)`, which
// brackets one call with marks so its lines and result can be told apart.
const prelude = (bindClass) => `
'use strict';
const fs = require('fs');
const MODULE = ${JSON.stringify(modulePath)};
${bindClass ? 'const { KestDriveExtension } = require(MODULE);' : ''}
function mark(text) { fs.writeSync(1, ${JSON.stringify(MARK)} + text + '\\n'); }
function call(label, fn) {
  mark('call ' + label);
  let outcome;
  try { outcome = { value: fn() }; } catch (e) { outcome = { error: { name: e && e.constructor && e.constructor.name, message: e && e.message } }; }
  mark('result ' + JSON.stringify(outcome === undefined ? null : outcome));
}
function report(name, value) { mark('report ' + JSON.stringify({ name, value })); }
`;

// Runs `body` after the prelude in a child node. `wrap` is a command line
// (an array) that the node command line is appended to, e.g.
// ['unshare', '--net', 'sh', '-c', 'set-up commands; exec "$@"', 'sh'].
// `bindClass: false` leaves the module unloaded, for scripts that load it
// themselves.
// `execPath` is the host executable to run (this one by default), `baseEnv`
// the environment that `env` is laid over, `cwd` the child's folder.
function runChild(body, {
  wrap = null, nodeArgs = [], env = {}, bindClass = true, timeout = 120000,
  execPath = process.execPath, baseEnv = process.env, cwd = undefined,
} = {}) {
  const script = prelude(bindClass) + body;
  const nodeArgv = [...nodeArgs, '-e', script];
  const [command, args] = wrap ? [wrap[0], [...wrap.slice(1), execPath, ...nodeArgv]]
    : [execPath, nodeArgv];
  const result = spawnLimited(command, args, {
    env: { ...baseEnv, ...env }, cwd, timeout, maxBuffer: 64 * 1024 * 1024,
  });
  return { status: result.status, signal: result.signal, stdout: result.stdout || '', stderr: result.stderr || '', error: result.error };
}

// Splits a child's stdout into its calls: { label, lines, outcome } each,
// plus the reports and any lines outside calls.
function parseCalls(stdout) {
  const calls = [];
  const reports = {};
  const outside = [];
  let current = null;
  const lines = stdout.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  for (const line of lines) {
    if (line.startsWith(MARK + 'call ')) {
      current = { label: line.slice(MARK.length + 5), lines: [], outcome: null };
      calls.push(current);
    } else if (line.startsWith(MARK + 'result ')) {
      current.outcome = JSON.parse(line.slice(MARK.length + 7));
      current = null;
    } else if (line.startsWith(MARK + 'report ')) {
      const { name, value } = JSON.parse(line.slice(MARK.length + 7));
      reports[name] = value;
    } else if (current) {
      current.lines.push(line);
    } else {
      outside.push(line);
    }
  }
  return { calls, reports, outside };
}

function runCalls(body, options) {
  const child = runChild(body, options);
  // A child whose output stays open past the time limit (a process it
  // started holds it) is a failure, also when the child itself had ended.
  assert.ifError(child.error);
  assert.strictEqual(child.signal, null, `child killed by ${child.signal}\n${child.stderr}`);
  assert.strictEqual(child.status, 0, `child failed (${child.status})\n${child.stderr}`);
  return parseCalls(child.stdout);
}

function md5(text) {
  return crypto.createHash('md5').update(text, 'utf8').digest('hex');
}

// Builds the test helper library that hands the module's record to the host
// a second time (see second-init in lifetime.test.js). Needs a C compiler.
// A Windows host takes the helper DLL that the Windows-host runner has built
// (test/js/fixtures/reregister_win.c), named by KDE_REREGISTER_DLL.
function buildReregisterHelper() {
  if (process.platform === 'win32') {
    const library = process.env.KDE_REREGISTER_DLL;
    return library ? { library, dir: null } : { error: 'KDE_REREGISTER_DLL names no helper DLL' };
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kde-reregister-'));
  const source = path.join(dir, 'reregister.c');
  const library = path.join(dir, 'reregister.node');
  fs.writeFileSync(source, `
#include <dlfcn.h>
#include <stdlib.h>
/* Loaded as an addon: runs the already loaded module's initialiser slot
   again, so the host receives the module's record and calls its register
   function with this addon's exports. */
__attribute__((constructor)) static void reregister(void) {
  const char* target = getenv("KDE_REREGISTER_TARGET");
  void* lib = target ? dlopen(target, RTLD_NOW | RTLD_NOLOAD) : 0;
  void (**slot)(void) = lib ? (void (**)(void))dlsym(lib, "_register_kest_drive_extension_") : 0;
  if (slot && *slot) (*slot)();
}
`);
  const cc = spawnLimited('cc', ['-shared', '-fPIC', '-o', library, source, '-ldl']);
  if (cc.status !== 0) return { error: `cc failed: ${cc.stderr || cc.error}` };
  return { library, dir };
}

// Whether the test helper library for a second registration can be had here.
function reregisterHelperSkip() {
  if (process.platform === 'win32') {
    return !process.env.KDE_REREGISTER_DLL && 'needs the helper DLL that tools/windows-host-tests.sh builds';
  }
  return !hasCommand('cc') && 'needs a C compiler for the test helper libraries';
}

// The first link of `ip -o link` output (lowest index) with an Ethernet
// address, as upper-case text joined by "-".
function firstEtherAddress(links) {
  const found = links.split('\n').map((l) => l.match(/^(\d+): .*link\/ether ([0-9a-f:]{17})/))
    .filter(Boolean).sort((a, b) => Number(a[1]) - Number(b[1]));
  return found.length ? found[0][2].toUpperCase().replace(/:/g, '-') : null;
}

// The identifiers a Windows host under Wine reports on this machine, worked
// out from the Linux side's own data, which the Windows-host runner passes:
// Wine's first adapter is the machine's first link by interface index with a
// six-byte address (`ip -o link` in KDE_EXPECT_LINKS; the loopback has none),
// its system UUID is /etc/machine-id as a GUID (KDE_EXPECT_MACHINE_ID). Null
// when the run names none.
function expectedIdentifiers() {
  const links = process.env.KDE_EXPECT_LINKS;
  const machineId = process.env.KDE_EXPECT_MACHINE_ID;
  if (!links || !machineId) return null;
  const parts = machineId.trim().match(/^([0-9a-f]{8})([0-9a-f]{4})([0-9a-f]{4})([0-9a-f]{4})([0-9a-f]{12})$/i);
  assert.ok(parts, `not a machine id: ${machineId}`);
  return { address: firstEtherAddress(links), uuid: parts.slice(1).join('-').toUpperCase() };
}

function hasCommand(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
}

module.exports = {
  root, modulePath, isRoot, limitedTest, spawnLimited, runChild, runCalls, parseCalls, md5, buildReregisterHelper,
  reregisterHelperSkip, hasCommand, firstEtherAddress, expectedIdentifiers,
};
