// Script-level fuzz of the salt: hostile values from a seeded generator
// (strings with lone surrogates and NULs, very long strings, numbers,
// BigInts, objects whose conversion throws, getters, Proxies, functions,
// Symbols). Neither method may throw or crash, every digest must be
// crypto's MD5 of the identifier text followed by the salt bytes worked out
// in script, and the salt line must be exactly that salt.
//
// KDE_SALT_FUZZ_SEED and KDE_SALT_FUZZ_CASES pick another run; a failure
// names the seed and the case, so it can be replayed.
'use strict';

const assert = require('assert');
const crypto = require('crypto');
const path = require('path');
const { limitedTest, runCalls } = require('./support/harness');

const seed = Number(process.env.KDE_SALT_FUZZ_SEED || 20261227);
const cases = Number(process.env.KDE_SALT_FUZZ_CASES || 300);
const valuesModule = path.join(__dirname, 'support', 'salt_values.js');

// 300 values take about half a second; the limit grows with their number.
const test = limitedTest(10000 + 20 * cases);

function md5(bytes) {
  return crypto.createHash('md5').update(bytes).digest('hex');
}

function run() {
  return runCalls(`
    const { generator, value, expectedSalt } = require(${JSON.stringify(valuesModule)});
    const g = generator(${seed});
    const object = new KestDriveExtension();
    call('baseline getMacDeviceIdentify', () => object.getMacDeviceIdentify());
    call('baseline getMacUUID', () => object.getMacUUID());
    for (let i = 0; i < ${cases}; i++) {
      const v = value(g);
      const salt = expectedSalt(v);
      call('getMacDeviceIdentify ' + i, () => ({ salt, digest: object.getMacDeviceIdentify(v) }));
      call('getMacUUID ' + i, () => ({ salt, digest: object.getMacUUID(v) }));
    }
  `);
}

test(`hostile salts (seed ${seed}, ${cases} values): no throw, digest of identifier + salt, exact salt line`, () => {
  const { calls } = run();
  assert.strictEqual(calls.length, 2 + 2 * cases, 'every call came back');
  const [device, uuid, ...fuzzed] = calls;

  // The identifiers, from the calls without a salt: the address line, and
  // the UUID line that ends the getMacUUID call.
  assert.ok(device.outcome && 'value' in device.outcome, 'baseline getMacDeviceIdentify threw');
  const address = device.lines.length ? device.lines[0] : '';
  assert.deepStrictEqual(device.lines, address ? [address] : []);
  assert.strictEqual(device.outcome.value, address ? md5(Buffer.from(address, 'latin1')) : '');
  assert.ok(uuid.outcome && 'value' in uuid.outcome, 'baseline getMacUUID threw');
  const uuidLines = uuid.lines;
  const uuidText = uuidLines[uuidLines.length - 1];
  assert.match(uuidText, /^[\x20-\x7e]*$/, 'the UUID is ASCII, the same bytes in every code page');
  assert.strictEqual(uuid.outcome.value, uuidText ? md5(Buffer.from(uuidText, 'latin1')) : '');

  for (const c of fuzzed) {
    const where = `${c.label} (seed ${seed})`;
    assert.ok(c.outcome && 'value' in c.outcome, `${where} threw: ${JSON.stringify(c.outcome && c.outcome.error)}`);
    const { salt, digest } = c.outcome.value;
    const saltBytes = Buffer.from(salt.hex, 'hex');
    const saltLines = salt.taken ? saltBytes.toString('utf8').split('\n') : [];
    const isDevice = c.label.startsWith('getMacDeviceIdentify');
    const id = isDevice ? address : uuidText;
    const expected = id ? md5(Buffer.concat([Buffer.from(id, 'latin1'), saltBytes])) : '';
    assert.strictEqual(digest, expected, `${where}: digest with salt ${salt.hex.slice(0, 80)}`);
    const expectedLines = [...saltLines, ...(isDevice ? (address ? [address] : []) : uuidLines)];
    assert.deepStrictEqual(c.lines, expectedLines, `${where}: stdout lines`);
  }
});
