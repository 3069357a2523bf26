// Calls each method of the module many times, with salts that take every
// road through the salt handling (text of several lengths and scripts, other
// values, values without a string form, no salt), constructs and drops
// objects along the way, then lets the engine collect them all. Run under a
// leak checker (LeakSanitizer or valgrind): whatever the module allocated
// and did not free by the end is reported there. Results are checked too,
// so a loop that stops working fails here rather than passing quietly.
//
//   node --expose-gc call_loop.js <calls per method> [module path]
//
// The module's own lines go to stdout; send them to /dev/null.
'use strict';

const path = require('path');

const calls = Number(process.argv[2] || 1000);
const modulePath = path.resolve(process.argv[3] || process.env.KDE_MODULE ||
  path.join(__dirname, '../../../build/Release/kest_drive_extension.node'));
const { KestDriveExtension } = require(modulePath);

const salts = [
  () => [], () => ['salt'], () => [''], () => ['x'.repeat(300)], () => ['s\u00e4lz \u2713 \ud834\udd1e'],
  () => ['lone \ud800 surrogate'], () => ['nul\u0000after'], () => [42], () => [12345678901234567890n],
  () => [undefined], () => [{ toString() { return 'obj'; } }], () => [Symbol('s')],
  () => [{ toString() { throw new Error('no text'); } }], () => ['a', 'b'],
];
const shape = /^([0-9a-f]{32})?$/;

function run() {
  let object = new KestDriveExtension();
  for (let i = 0; i < calls; i++) {
    if (i % 100 === 0) object = new KestDriveExtension();  // the last one becomes garbage
    const args = salts[i % salts.length]();
    for (const method of ['getMacDeviceIdentify', 'getMacUUID']) {
      const result = object[method](...args);
      if (typeof result !== 'string' || !shape.test(result)) {
        throw new Error(`${method} gave ${JSON.stringify(result)} on call ${i}`);
      }
    }
  }
}

run();
if (typeof global.gc === 'function') {
  for (let i = 0; i < 3; i++) global.gc();
}
process.stderr.write(`call_loop: ${calls} calls of each method done\n`);
