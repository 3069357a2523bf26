// The package as users get it: what `npm pack` puts into it, and a fresh
// project that installs the packed file, which builds the module for the
// local host and loads it by the package's name.
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { limitedTest, spawnLimited, runChild, parseCalls, md5, root } = require('../js/support/harness');

// Packing takes about a second; the consumer's install, which compiles the
// module, about ten.
const test = limitedTest(30000);

function filesUnder(dir) {
  return fs.readdirSync(path.join(root, dir), { withFileTypes: true }).flatMap((e) =>
    (e.isDirectory() ? filesUnder(`${dir}/${e.name}`) : [`${dir}/${e.name}`]));
}

// What an install needs: the entry, the build description and script, the
// module's sources with their source lists, and the README.
const wanted = ['README.md', 'binding.gyp', 'index.js', 'package.json', 'tools/build-module.js',
  ...filesUnder('extend')].sort();

// npm pack's report of one pack: the file's name and the packed paths.
function pack(args, cwd) {
  const [packed] = JSON.parse(npm(['pack', '--json', '--loglevel=error', ...args], cwd));
  return { filename: packed.filename, files: packed.files.map((f) => f.path).sort() };
}

function npm(args, cwd) {
  const run = spawnLimited('npm', args, { cwd });
  assert.strictEqual(run.status, 0, `npm ${args.join(' ')} in ${cwd}: ${run.status}\n${run.stderr}`);
  return run.stdout;
}

function withTemporaryDirectory(prefix, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  try {
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('the packed file list holds what an install needs and nothing else, in a built and tested tree', () => {
  withTemporaryDirectory('kde-pack-', (dir) => {
    // The project as a test run leaves it: in build/ a built module and a
    // Wine prefix (the real one holds hundreds of megabytes, and links into
    // the file system), none of which may be packed.
    const skipped = new Set(['build', '.hosts', 'node_modules', '.git']);
    fs.cpSync(root, dir, { recursive: true, filter: (from) => !skipped.has(path.relative(root, from)) });
    fs.mkdirSync(path.join(dir, 'build/Release'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'build/Release/kest_drive_extension.node'), 'built for this host only');
    const prefix = path.join(dir, 'build/windows/wineprefix');
    fs.mkdirSync(path.join(prefix, 'drive_c/windows/system32'), { recursive: true });
    fs.mkdirSync(path.join(prefix, 'dosdevices'));
    fs.writeFileSync(path.join(prefix, 'drive_c/windows/system32/kernel32.dll'), 'MZ');
    fs.symlinkSync('/', path.join(prefix, 'dosdevices/z:'));

    assert.deepStrictEqual(pack(['--dry-run'], dir).files, wanted);
  });
});

test('the packed file, installed into a fresh project, builds, loads by name and gives the digests', { timeout: 90000 }, () => {
  withTemporaryDirectory('kde-consumer-', (dir) => {
    // Packed in this tree as it is, after whatever ran before.
    const packed = pack(['--pack-destination', dir], root);
    assert.deepStrictEqual(packed.files, wanted);
    const tarball = path.join(dir, packed.filename);
    const project = path.join(dir, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'package.json'),
      JSON.stringify({ name: 'kde-consumer', version: '1.0.0', private: true }));
    // --offline: the package needs nothing from a registry.
    npm(['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball], project);

    const child = runChild(`
      const resolved = require.resolve('kest_drive_extension', { paths: [${JSON.stringify(project)}] });
      const exported = require(resolved);
      report('resolved', resolved);
      report('exports', Object.keys(exported));
      report('binaries', Object.keys(require.cache).filter((f) => f.endsWith('.node')));
      const object = new exported.KestDriveExtension();
      call('plain', () => object.getMacDeviceIdentify());
      call('salted', () => object.getMacDeviceIdentify('salt'));
    `, { bindClass: false });
    assert.strictEqual(child.status, 0, child.stderr);
    const { calls, reports } = parseCalls(child.stdout);
    const installed = path.join(project, 'node_modules/kest_drive_extension');
    assert.strictEqual(reports.resolved, path.join(installed, 'index.js'));
    assert.deepStrictEqual(reports.exports, ['KestDriveExtension']);
    // The module the install built there, not one of this tree.
    assert.deepStrictEqual(reports.binaries, [path.join(installed, 'build/Release/kest_drive_extension.node')]);

    const [plain, salted] = calls;
    const address = plain.lines.length ? plain.lines[0] : null;
    if (address === null) {
      assert.deepStrictEqual(plain.outcome, { value: '' });
    } else {
      assert.match(address, /^[0-9A-F]{2}(-[0-9A-F]{2}){5}$/);
      assert.deepStrictEqual(plain.lines, [address]);
      assert.deepStrictEqual(plain.outcome, { value: md5(address) });
    }
    assert.deepStrictEqual(salted.lines, address === null ? ['salt'] : ['salt', address]);
    assert.deepStrictEqual(salted.outcome, { value: address === null ? '' : md5(`${address}salt`) });
  });
});
