#!/usr/bin/env node
// Per-call cost of the two methods against the plain script doing the same
// work, and the resident set across many constructions and calls. Not a
// test: it prints figures.
//
//   node --expose-gc bench/methods_bench.js [--quick]
//
// The module writes its lines to stdout; the measurement runs with stdout on
// /dev/null and prints its figures on stderr.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const modulePath = path.resolve(process.env.KDE_MODULE || path.join(__dirname, '../build/Release/kest_drive_extension.node'));

if (!process.env.KDE_BENCH_CHILD) {
  const devNull = fs.openSync('/dev/null', 'w');
  const run = spawnSync(process.execPath, ['--expose-gc', __filename, ...process.argv.slice(2)], {
    stdio: ['ignore', devNull, 'inherit'], env: { ...process.env, KDE_BENCH_CHILD: '1' },
  });
  process.exit(run.status === null ? 1 : run.status);
}

const quick = process.argv.includes('--quick');
const say = (text) => fs.writeSync(2, text + '\n');
const { KestDriveExtension } = require(modulePath);
const object = new KestDriveExtension();
const salt = 'bench-salt';

// The script equivalents: the same identifier read with the host's own
// means, the same text hashed with crypto.
function scriptDeviceIdentify(s) {
  const interfaces = os.networkInterfaces();
  for (const name of Object.keys(interfaces)) {
    for (const entry of interfaces[name]) {
      if (entry.mac && entry.mac !== '00:00:00:00:00:00') {
        return crypto.createHash('md5').update(entry.mac.toUpperCase().replace(/:/g, '-') + s).digest('hex');
      }
    }
  }
  return '';
}
function scriptUuid(s) {
  let uuid = '11111';
  try { uuid = fs.readFileSync('/sys/class/dmi/id/product_uuid', 'latin1').trim().toUpperCase() || uuid; } catch (_) { /* fallback */ }
  return crypto.createHash('md5').update(uuid + s).digest('hex');
}

// Alternating rounds of each side; the median round gives the per-call time.
function compare(name, native, script, callsPerRound, rounds) {
  const times = { native: [], script: [] };
  for (let i = 0; i < 200; i++) { native(); script(); }
  for (let r = 0; r < rounds; r++) {
    for (const [side, fn] of [['native', native], ['script', script]]) {
      const start = process.hrtime.bigint();
      for (let i = 0; i < callsPerRound; i++) fn();
      times[side].push(Number(process.hrtime.bigint() - start) / callsPerRound);
    }
  }
  const median = (a) => a.sort((x, y) => x - y)[Math.floor(a.length / 2)];
  const n = median(times.native), s = median(times.script);
  say(`${name.padEnd(22)} module ${(n / 1000).toFixed(2).padStart(8)} us/call   script ${(s / 1000).toFixed(2).padStart(8)} us/call   ratio ${(n / s).toFixed(2)}x`);
}

function rssMiB() { return (process.memoryUsage().rss / 1048576).toFixed(1); }

say(`node ${process.version} (modules ${process.versions.modules}), ${os.cpus()[0].model}, ${os.cpus().length} CPUs`);
compare('getMacDeviceIdentify', () => object.getMacDeviceIdentify(salt), () => scriptDeviceIdentify(salt), quick ? 200 : 2000, quick ? 5 : 11);
compare('getMacUUID', () => object.getMacUUID(salt), () => scriptUuid(salt), quick ? 200 : 2000, quick ? 5 : 11);

const cycles = quick ? 100000 : 1000000;
const calls = quick ? 10000 : 100000;
global.gc();
say(`RSS at start                          ${rssMiB()} MiB`);
for (let i = 0; i < cycles; i++) {
  new KestDriveExtension();
  if (i % 10000 === 9999) global.gc();
}
global.gc();
say(`RSS after ${cycles} construct-and-drop ${rssMiB()} MiB`);
for (let i = 0; i < calls; i++) object.getMacDeviceIdentify(salt);
global.gc();
say(`RSS after ${calls} getMacDeviceIdentify  ${rssMiB()} MiB`);
for (let i = 0; i < calls; i++) object.getMacUUID(salt);
global.gc();
say(`RSS after ${calls} getMacUUID            ${rssMiB()} MiB`);
