// The module is built for the host that runs it: its record carries the
// interface version of this host's headers (process.versions.modules), and
// it runs in a host executable of any name.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { limitedTest, spawnLimited, runCalls, modulePath, hasCommand, md5 } = require('./support/harness');

// Each test takes well under a second.
const test = limitedTest(10000);

// The library file checks read an ELF library (nm, readelf): Linux only.
// The Windows DLL's tables are checked with llvm-readobj (test/windows/).
const skipElf = process.platform !== 'linux' ? 'reads the ELF library: Linux only' : !hasCommand('nm') && 'nm is missing';

// The module record's first field, read from the library file: the local
// symbol of the record, mapped to its file offset through its section.
function recordVersion(file) {
  const symbols = spawnLimited('nm', ['--defined-only', '-C', file]).stdout;
  const line = symbols.split('\n').find((l) => /\bmoduleRecord$/.test(l));
  if (!line) return null;
  const address = BigInt('0x' + line.split(' ')[0]);
  const sections = spawnLimited('readelf', ['-S', '-W', file]).stdout;
  for (const s of sections.split('\n')) {
    const m = s.match(/\]\s+(\S+)\s+\S+\s+([0-9a-f]{16})\s+([0-9a-f]+)\s+([0-9a-f]+)/);
    if (!m) continue;
    const start = BigInt('0x' + m[2]), offset = BigInt('0x' + m[3]), size = BigInt('0x' + m[4]);
    if (address >= start && address < start + size && m[1] !== '.bss') {
      const buffer = Buffer.alloc(4);
      const fd = fs.openSync(file, 'r');
      fs.readSync(fd, buffer, 0, 4, Number(address - start + offset));
      fs.closeSync(fd);
      return buffer.readInt32LE(0);
    }
  }
  return null;
}

test('the host loads a module of its own interface version', { skip: skipElf }, () => {
  if (process.env.KDE_EXPECT_HOST) assert.strictEqual(process.execPath, process.env.KDE_EXPECT_HOST);
  assert.strictEqual(recordVersion(modulePath), Number(process.versions.modules));
  const { reports } = runCalls(`
    report('modules', process.versions.modules);
    report('loaded', typeof new KestDriveExtension().getMacUUID);
  `);
  assert.deepStrictEqual(reports, { modules: process.versions.modules, loaded: 'function' });
});

test('the only exported symbol is the initialiser slot, placed in the initialiser table', { skip: skipElf }, () => {
  const exported = spawnLimited('nm', ['-D', '--defined-only', modulePath]).stdout
    .trim().split('\n').map((l) => l.split(' ').slice(1).join(' '));
  assert.deepStrictEqual(exported, ['D _register_kest_drive_extension_']);
  const sections = spawnLimited('readelf', ['-S', '-W', modulePath]).stdout;
  const initArray = sections.split('\n').find((l) => /\s\.init_array\s/.test(l));
  const m = initArray.match(/\.init_array\s+\S+\s+([0-9a-f]{16})\s+[0-9a-f]+\s+([0-9a-f]+)/);
  const start = BigInt('0x' + m[1]), size = BigInt('0x' + m[2]);
  const symbols = spawnLimited('nm', ['-D', '--defined-only', modulePath]).stdout;
  const slot = BigInt('0x' + symbols.trim().split(' ')[0]);
  assert.ok(slot >= start && slot < start + size, 'the slot lies in .init_array');
});

// On Windows the module imports the host's functions from "node.exe"; they
// must come from whatever executable runs it, also when no node.exe is on
// the search path.
test('the module works in a copy of the host under another name', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kde-renamed-'));
  const renamed = path.join(dir, process.platform === 'win32' ? 'renamed-host.exe' : 'renamed-host');
  fs.copyFileSync(process.execPath, renamed);
  fs.chmodSync(renamed, 0o755);
  // The search path holds only the system folder (no host of the usual name).
  const baseEnv = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/^path$/i.test(key)));
  const searchPath = process.platform === 'win32' ? path.join(process.env.SystemRoot || 'C:\\windows', 'system32') : '/usr/bin:/bin';
  const script = `
    report('host', process.execPath);
    const object = new KestDriveExtension();
    call('identify', () => object.getMacDeviceIdentify('s'));
    call('uuid', () => object.getMacUUID('s'));
  `;
  let renamedRun;
  try {
    renamedRun = runCalls(script, { execPath: renamed, baseEnv, env: { PATH: searchPath }, cwd: dir });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  assert.strictEqual(renamedRun.reports.host, renamed);
  const here = runCalls(script);
  for (const [i, c] of renamedRun.calls.entries()) {
    assert.deepStrictEqual(c.lines, here.calls[i].lines, c.label);
    assert.deepStrictEqual(c.outcome, here.calls[i].outcome, c.label);
  }
  const [identify, uuid] = renamedRun.calls;
  const address = identify.lines[1];
  assert.deepStrictEqual(identify.outcome, { value: address === undefined ? '' : md5(address + 's') });
  const uuidText = uuid.lines[uuid.lines.length - 1];
  assert.deepStrictEqual(uuid.outcome, { value: uuidText === '' ? '' : md5(uuidText + 's') });
});
