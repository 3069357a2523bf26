// The salt rules of both methods on this machine's own data: every digest is
// compared with crypto's MD5 of the expected text, every call's stdout lines
// with the exact expected lines.
'use strict';

const assert = require('assert');
const { limitedTest, runCalls, md5, expectedIdentifiers } = require('./support/harness');
const { utf8 } = require('./support/salt_values');

// Each test takes well under a second.
const test = limitedTest(10000);

// The identifiers worked out independently of the module, where the run
// names them (a Windows host under Wine).
const expected = expectedIdentifiers();

// args: the call's argument list as script text. salt: the text whose
// bytes, in the host's UTF-8 form, are appended to the identifier. line:
// the text of the salt line written first (in the same bytes), or null for
// none.
const saltCases = [
  { name: 'no argument', args: '[]', salt: '', line: null },
  { name: 'two arguments', args: '["a", "b"]', salt: '', line: null },
  { name: 'three arguments', args: '[undefined, undefined, undefined]', salt: '', line: null },
  { name: 'empty string', args: '[""]', salt: '', line: '' },
  { name: 'plain text', args: '["salt"]', salt: 'salt', line: 'salt' },
  { name: 'the number 42', args: '[42]', salt: '42', line: '42' },
  { name: 'undefined', args: '[undefined]', salt: 'undefined', line: 'undefined' },
  { name: 'null', args: '[null]', salt: 'null', line: 'null' },
  { name: 'an object with toString', args: '[{ toString() { return "obj" } }]', salt: 'obj', line: 'obj' },
  { name: 'NUL inside', args: '["ab\\u0000cd"]', salt: 'ab', line: 'ab' },
  { name: 'NUL first', args: '["\\u0000cd"]', salt: '', line: '' },
  { name: 'non-ASCII', args: '["s\\u00e4lz \\u2713 \\ud834\\udd1e"]', salt: 's\u00e4lz \u2713 \ud834\udd1e', line: 's\u00e4lz \u2713 \ud834\udd1e' },
  // Lone surrogates keep the bytes the host's engine writes for them: U+FFFD
  // on node 24, their own three-byte form on older hosts, so a digest stored
  // on such a host comes out the same.
  { name: 'lone surrogate', args: '["x\\ud800y"]', salt: 'x\ud800y', line: 'x\ud800y' },
  { name: 'lone low surrogates at the end', args: '["x\\udc00\\udfff"]', salt: 'x\udc00\udfff', line: 'x\udc00\udfff' },
  // No string form: no salt is taken and no salt line written; the method
  // neither throws nor leaves the conversion's exception behind.
  { name: 'a Symbol', args: '[Symbol("s")]', salt: '', line: null },
  { name: 'a throwing toString', args: '[{ toString() { throw new Error("no text") } }]', salt: '', line: null },
];

function callsFor(method) {
  return runCalls(`
    const object = new KestDriveExtension();
    call('baseline', () => object.${method}());
    ${saltCases.map((c) => `call(${JSON.stringify(c.name)}, () => object.${method}(...${c.args}));`).join('\n    ')}
    call('after a throwing toString', () => {
      object.${method}({ toString() { throw new Error('no text'); } });
      return 'no exception left behind';
    });
    call('repeat 1', () => object.${method}('again'));
    call('repeat 2', () => object.${method}('again'));
  `);
}

// The salt line as it reads back from stdout (decoded as UTF-8).
function saltLines(c) {
  return c.line === null ? [] : [utf8(c.line).toString('utf8')];
}

// The digest of the identifier's bytes followed by the salt's.
function saltedDigest(id, c) {
  return md5(Buffer.concat([Buffer.from(id, 'latin1'), utf8(c.salt)]));
}

test('getMacDeviceIdentify: salt table', () => {
  const { calls } = callsFor('getMacDeviceIdentify');
  const [baseline, ...rest] = calls;
  assert.strictEqual(typeof baseline.outcome.value, 'string');
  // The identifier: the address line of the call without a salt.
  const address = baseline.lines.length ? baseline.lines[0] : null;
  if (expected) assert.strictEqual(address, expected.address, 'the first adapter address');
  if (address !== null) {
    assert.match(address, /^[0-9A-F]{2}(-[0-9A-F]{2}){5}$/);
    assert.deepStrictEqual(baseline.lines, [address]);
    assert.strictEqual(baseline.outcome.value, md5(address));
  } else {
    assert.strictEqual(baseline.outcome.value, '');
  }
  saltCases.forEach((c, i) => {
    const got = rest[i];
    assert.strictEqual(got.label, c.name);
    const expectedLines = [...saltLines(c), ...(address === null ? [] : [address])];
    assert.deepStrictEqual(got.lines, expectedLines, c.name);
    assert.deepStrictEqual(got.outcome, { value: address === null ? '' : saltedDigest(address, c) }, c.name);
  });
  const [afterThrow, repeat1, repeat2] = rest.slice(saltCases.length);
  assert.deepStrictEqual(afterThrow.outcome, { value: 'no exception left behind' });
  assert.deepStrictEqual(repeat1.lines, ['again', ...(address === null ? [] : [address])]);
  assert.deepStrictEqual(repeat2.lines, repeat1.lines);
  assert.deepStrictEqual(repeat2.outcome, repeat1.outcome);
});

test('getMacUUID: salt table', () => {
  const { calls } = callsFor('getMacUUID');
  const [baseline, ...rest] = calls;
  // The reader's lines (the WMI runner's status word, then its result
  // number), then the UUID line, which is always written.
  assert.ok(baseline.lines.length >= 2, `lines: ${JSON.stringify(baseline.lines)}`);
  const uuid = baseline.lines[baseline.lines.length - 1];
  const readerLines = baseline.lines.slice(0, -1);
  const runnerResult = Number(readerLines[readerLines.length - 1]);
  assert.ok(Number.isInteger(runnerResult), `runner result line: ${JSON.stringify(readerLines)}`);
  if (runnerResult < 0) assert.strictEqual(uuid, '11111');
  if (runnerResult >= 0) assert.strictEqual(readerLines[0], 's6');
  if (expected) assert.deepStrictEqual([...readerLines, uuid], ['s6', '1', expected.uuid], 'the system UUID');
  assert.deepStrictEqual(baseline.outcome, { value: uuid === '' ? '' : md5(uuid + '') });
  saltCases.forEach((c, i) => {
    const got = rest[i];
    assert.strictEqual(got.label, c.name);
    assert.deepStrictEqual(got.lines, [...saltLines(c), ...readerLines, uuid], c.name);
    assert.deepStrictEqual(got.outcome, { value: uuid === '' ? '' : saltedDigest(uuid, c) }, c.name);
  });
  const [afterThrow, repeat1, repeat2] = rest.slice(saltCases.length);
  assert.deepStrictEqual(afterThrow.outcome, { value: 'no exception left behind' });
  assert.deepStrictEqual(repeat1.lines, ['again', ...readerLines, uuid]);
  assert.deepStrictEqual(repeat2.lines, repeat1.lines);
  assert.deepStrictEqual(repeat2.outcome, repeat1.outcome);
});

test('results are 32 lower-case hexadecimal characters or empty', () => {
  const { calls } = runCalls(`
    const object = new KestDriveExtension();
    call('identify', () => object.getMacDeviceIdentify('x'));
    call('uuid', () => object.getMacUUID('x'));
  `);
  for (const c of calls) {
    assert.match(c.outcome.value, /^([0-9a-f]{32})?$/, c.label);
  }
});

test('a salt conversion cut short by terminating the worker ends the call quietly', () => {
  const { calls, reports, outside } = runCalls(`
    const { Worker } = require('worker_threads');
    const worker = new Worker(\`
      const { parentPort } = require('worker_threads');
      const { KestDriveExtension } = require(\${JSON.stringify(MODULE)});
      const object = new KestDriveExtension();
      const endless = { toString() { parentPort.postMessage('converting'); for (;;) {} } };
      object.getMacDeviceIdentify(endless);
      parentPort.postMessage('returned');
    \`, { eval: true });
    call('terminated', () => 'started');
    const messages = [];
    worker.on('message', (m) => { messages.push(m); if (m === 'converting') worker.terminate(); });
    worker.on('exit', (code) => {
      report('messages', messages);
      report('exit code', code);
      call('after', () => 'done');
    });
  `, { bindClass: false });
  assert.deepStrictEqual(reports.messages, ['converting']);
  assert.strictEqual(reports['exit code'], 1);
  // Neither a salt line nor an address line: the method stopped at the salt.
  for (const c of calls) assert.deepStrictEqual(c.lines, [], c.label);
  assert.deepStrictEqual(outside, []);
});
