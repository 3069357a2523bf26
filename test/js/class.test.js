// The class as scripts see it: exports, name, prototype, construction.
'use strict';

const assert = require('assert');
const { limitedTest, runCalls } = require('./support/harness');

// Each test takes well under a second.
const test = limitedTest(10000);

test('exports hold only the class, a function named KestDriveExtension', () => {
  const { reports } = runCalls(`
    const exported = require(MODULE);
    report('keys', Object.keys(exported));
    report('type', typeof KestDriveExtension);
    report('name', KestDriveExtension.name);
    report('length', KestDriveExtension.length);
    report('inspect', require('util').inspect(new KestDriveExtension()));
  `);
  assert.deepStrictEqual(reports.keys, ['KestDriveExtension']);
  assert.strictEqual(reports.type, 'function');
  assert.strictEqual(reports.name, 'KestDriveExtension');
  assert.strictEqual(reports.length, 0);
  assert.strictEqual(reports.inspect, 'KestDriveExtension {}');
});

test('the prototype carries getMacDeviceIdentify, then getMacUUID', () => {
  const { reports } = runCalls(`
    const proto = KestDriveExtension.prototype;
    report('own', Object.getOwnPropertyNames(proto));
    report('names', [proto.getMacDeviceIdentify.name, proto.getMacUUID.name]);
    report('types', [typeof proto.getMacDeviceIdentify, typeof proto.getMacUUID]);
    report('enumerable', Object.keys(proto));
    report('ownOnInstance', Object.getOwnPropertyNames(new KestDriveExtension()));
  `);
  assert.deepStrictEqual(reports.own, ['getMacDeviceIdentify', 'getMacUUID', 'constructor']);
  assert.deepStrictEqual(reports.names, ['getMacDeviceIdentify', 'getMacUUID']);
  assert.deepStrictEqual(reports.types, ['function', 'function']);
  // No property attributes: both methods are enumerable.
  assert.deepStrictEqual(reports.enumerable, ['getMacDeviceIdentify', 'getMacUUID']);
  assert.deepStrictEqual(reports.ownOnInstance, []);
});

test('new with any arguments yields a new object of the class', () => {
  const { calls } = runCalls(`
    const argumentLists = [[], [1], ['a', 2, null], [undefined], [Symbol('s'), {}, () => 1], new Array(40).fill(7)];
    for (const args of argumentLists) {
      call(String(args.length), () => {
        const a = new KestDriveExtension(...args);
        const b = new KestDriveExtension(...args);
        return [a instanceof KestDriveExtension, Object.getPrototypeOf(a) === KestDriveExtension.prototype, a !== b];
      });
    }
  `);
  assert.strictEqual(calls.length, 6);
  for (const c of calls) {
    assert.deepStrictEqual(c.outcome, { value: [true, true, true] }, c.label);
    assert.deepStrictEqual(c.lines, [], 'construction writes nothing');
  }
});

test('calling the class without new throws the TypeError and writes nothing', () => {
  const { calls } = runCalls(`
    call('plain', () => KestDriveExtension());
    call('with arguments', () => KestDriveExtension('salt', 1));
    call('call', () => KestDriveExtension.call({}, 'x'));
    call('apply', () => KestDriveExtension.apply(new KestDriveExtension(), []));
  `);
  for (const c of calls) {
    assert.deepStrictEqual(c.outcome, {
      error: { name: 'TypeError', message: 'Should use the new operator to create an instance.' },
    }, c.label);
    assert.deepStrictEqual(c.lines, [], c.label);
  }
});

test('a receiver not made by the class is refused before the method runs', () => {
  const { calls } = runCalls(`
    const { getMacDeviceIdentify, getMacUUID } = KestDriveExtension.prototype;
    const receivers = {
      'plain object': {},
      'object with the prototype': Object.create(KestDriveExtension.prototype),
      'the prototype': KestDriveExtension.prototype,
      'undefined': undefined,
      'the constructor': KestDriveExtension,
    };
    for (const [name, receiver] of Object.entries(receivers)) {
      call('getMacDeviceIdentify on ' + name, () => getMacDeviceIdentify.call(receiver, 'salt'));
      call('getMacUUID on ' + name, () => getMacUUID.call(receiver, 'salt'));
    }
  `);
  assert.strictEqual(calls.length, 10);
  for (const c of calls) {
    assert.deepStrictEqual(c.outcome, { error: { name: 'TypeError', message: 'Illegal invocation' } }, c.label);
    // Not even the salt line: the callback never ran.
    assert.deepStrictEqual(c.lines, [], c.label);
  }
});

test('a derived script class constructs through the base and keeps the methods', () => {
  const { calls } = runCalls(`
    class Derived extends KestDriveExtension {
      constructor(tag) { super(tag); this.tag = tag; }
      both() { return [this.getMacDeviceIdentify(), this.getMacUUID()]; }
    }
    call('derived', () => {
      const d = new Derived('t');
      return [d instanceof Derived, d instanceof KestDriveExtension, d.tag, d.both().map((r) => typeof r)];
    });
    call('derived without new', () => Derived('t'));
    call('other new.target', () => {
      function Other() {}
      const o = Reflect.construct(KestDriveExtension, [], Other);
      return [Object.getPrototypeOf(o) === Other.prototype, typeof KestDriveExtension.prototype.getMacUUID.call(o)];
    });
    call('plain base', () => KestDriveExtension.prototype.getMacDeviceIdentify.call(new KestDriveExtension()) ===
      new KestDriveExtension().getMacDeviceIdentify());
  `);
  const [derived, withoutNew, other, plainBase] = calls;
  assert.deepStrictEqual(derived.outcome, { value: [true, true, 't', ['string', 'string']] });
  assert.strictEqual(withoutNew.outcome.error.name, 'TypeError');
  assert.notStrictEqual(withoutNew.outcome.error.message, 'Should use the new operator to create an instance.',
    'the script class refuses the call itself, before the base is reached');
  assert.deepStrictEqual(other.outcome, { value: [true, 'string'] });
  assert.deepStrictEqual(plainBase.outcome, { value: true });
});

test('the constructor stays alive after the exports property is deleted', () => {
  const { reports } = runCalls(`
    let exported = require(MODULE);
    const ref = new WeakRef(exported.KestDriveExtension);
    const unrelated = new WeakRef(function () {});
    delete exported.KestDriveExtension;
    delete require.cache[MODULE];
    exported = null;
    (async () => {
      for (let i = 0; i < 10; i++) { await new Promise((r) => setImmediate(r)); global.gc(); }
      report('unrelated collected', unrelated.deref() === undefined);
      const constructor = ref.deref();
      report('alive', typeof constructor);
      report('works', constructor ? typeof new constructor().getMacUUID : null);
    })();
  `, { nodeArgs: ['--expose-gc'], bindClass: false });
  assert.strictEqual(reports['unrelated collected'], true, 'the collection ran');
  assert.strictEqual(reports.alive, 'function');
  assert.strictEqual(reports.works, 'function');
});
