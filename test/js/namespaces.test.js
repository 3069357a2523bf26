// Exact digests on chosen machine data: a network namespace with adapters of
// chosen addresses, and a mount namespace whose product_uuid holds a chosen
// UUID. Linux-only: needs Linux network and mount namespaces, and root
// (unshare, ip).
'use strict';

const assert = require('assert');
const { limitedTest, runCalls, md5, isRoot, hasCommand, firstEtherAddress } = require('./support/harness');

// Each test takes well under a second.
const test = limitedTest(10000);

const notLinux = process.platform !== 'linux' && 'Linux namespaces: Linux only';
const skipNet = notLinux || (!isRoot ? 'needs root for network namespaces' : !hasCommand('unshare') || !hasCommand('ip') ? 'needs unshare and ip' : false);
const skipMount = notLinux || (!isRoot ? 'needs root for mount namespaces' : !hasCommand('unshare') ? 'needs unshare' : false);

const salts = [null, '', 'salt', 's\u00e4lz'];

// One call of `method` for each salt, in a child run inside `wrap`; `first`
// is script text run before the calls.
function runSaltCalls(method, wrap, first = '') {
  const calls = salts.map((s, i) => `call('${i}', () => object.${method}(${s === null ? '' : JSON.stringify(s)}));`);
  return runCalls(`
    ${first}
    const object = new KestDriveExtension();
    ${calls.join('\n')}
  `, { wrap });
}

// A new network namespace, set up by `commands`; KDE_LINKS holds what
// `ip -o link` lists there once it is set up.
function inNetworkNamespace(commands) {
  return ['unshare', '--net', 'sh', '-c', `set -e; ${commands}; KDE_LINKS="$(ip -o link)"; export KDE_LINKS; exec "$@"`, 'sh'];
}

test('getMacDeviceIdentify hashes the first adapter address of the namespace', { skip: skipNet }, () => {
  const setUps = {
    'a veth pair': 'ip link add kde0 address 02:11:22:33:44:55 type veth peer name kde1 address 0a:bc:de:f0:12:34',
    'a veth pair, one end up, loopback up':
      'ip link add kdeA address 12:34:56:78:9a:bc type veth peer name kdeB address fe:dc:ba:98:76:54; ' +
      'ip link set lo up; ip link set kdeA up',
  };
  for (const [name, commands] of Object.entries(setUps)) {
    const { calls, reports } = runSaltCalls('getMacDeviceIdentify', inNetworkNamespace(commands), "report('links', process.env.KDE_LINKS);");
    const address = firstEtherAddress(reports.links);
    assert.ok(address, `${name}: no adapter in ${reports.links}`);
    assert.notStrictEqual(address, '00-00-00-00-00-00');
    salts.forEach((s, i) => {
      assert.deepStrictEqual(calls[i].lines, [...(s === null ? [] : [s]), address], `${name}, salt ${s}`);
      assert.strictEqual(calls[i].outcome.value, md5(address + (s || '')), `${name}, salt ${s}`);
    });
  }
});

test('getMacDeviceIdentify with only the loopback: empty result, no address line', { skip: skipNet }, () => {
  for (const commands of ['true', 'ip link set lo up']) {
    const { calls } = runSaltCalls('getMacDeviceIdentify', inNetworkNamespace(commands));
    salts.forEach((s, i) => {
      assert.deepStrictEqual(calls[i].lines, s === null ? [] : [s], `${commands}, salt ${s}`);
      assert.deepStrictEqual(calls[i].outcome, { value: '' }, `${commands}, salt ${s}`);
    });
  }
});

// A new mount namespace with an empty tmpfs over /sys/class, where `uuid`
// (when given) is written to dmi/id/product_uuid as the kernel writes it.
function inMountNamespace(uuid) {
  const write = uuid === null ? 'true'
    : `mkdir -p /sys/class/dmi/id && printf '%s\\n' '${uuid}' > /sys/class/dmi/id/product_uuid`;
  return ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
    `set -e; mount -t tmpfs kde-test /sys/class; ${write}; exec "$@"`, 'sh'];
}

test('getMacUUID hashes the product UUID in upper case', { skip: skipMount }, () => {
  for (const uuid of ['4c4c4544-0042-3510-8051-b7c04f4a3232', 'FFFFFFFF-0000-1111-2222-ABCDEFabcdef']) {
    const upper = uuid.toUpperCase();
    const { calls } = runSaltCalls('getMacUUID', inMountNamespace(uuid));
    salts.forEach((s, i) => {
      assert.deepStrictEqual(calls[i].lines, [...(s === null ? [] : [s]), 's6', '1', upper], `${uuid}, salt ${s}`);
      assert.strictEqual(calls[i].outcome.value, md5(upper + (s || '')), `${uuid}, salt ${s}`);
    });
  }
});

test('getMacUUID with an empty or all-space product UUID: an empty UUID line and ""', { skip: skipMount }, () => {
  for (const uuid of ['', '    ']) {
    const { calls } = runSaltCalls('getMacUUID', inMountNamespace(uuid));
    salts.forEach((s, i) => {
      assert.deepStrictEqual(calls[i].lines, [...(s === null ? [] : [s]), 's6', '1', ''], `${JSON.stringify(uuid)}, salt ${s}`);
      assert.strictEqual(calls[i].outcome.value, '', `${JSON.stringify(uuid)}, salt ${s}`);
    });
  }
});

test('getMacUUID without a product UUID hashes "11111"', { skip: skipMount }, () => {
  const { calls } = runSaltCalls('getMacUUID', inMountNamespace(null));
  salts.forEach((s, i) => {
    const lines = calls[i].lines;
    assert.deepStrictEqual(lines.slice(0, s === null ? 0 : 1), s === null ? [] : [s]);
    assert.strictEqual(lines[lines.length - 1], '11111', `salt ${s}`);
    assert.strictEqual(calls[i].outcome.value, md5('11111' + (s || '')), `salt ${s}`);
  });
});
