// Sorts the sanitizer reports of a run of the JS suites (one file per
// process, tools/check-module.sh) and fails on any that is the module's or
// the host's.
//
//   node sanitizer_reports.js <node binary> <report file>...
//
// - Reports of other programs (the compiler, ip, nm, ... that the suites
//   run, which inherit the preloaded runtime) are listed and ignored.
// - In node processes, every leak record fails the run except one kind: the
//   native half of a script object that was still alive when its engine
//   ended, when the library that made it had been unloaded by then (a worker
//   that loaded the module and ended). Its stack can no longer be named, but
//   its shape can: 24 bytes from operator new, called by a construct callback
//   (HandleApiCallHelper<true>) in an unknown, that is unloaded, module. With
//   the library still loaded the same objects are named KestDriveExtension::New
//   and the suppressions file takes them.
// - Any other report of a node process (a bad access, undefined behaviour)
//   fails the run.
'use strict';

const fs = require('fs');

const [nodeBinary, ...files] = process.argv.slice(2);
let failed = false;
let unloadedHalves = 0;

function isNodeProcess(text) {
  return text.includes(nodeBinary) || text.includes('kest_drive_extension.node');
}

function isUnloadedHalf(record) {
  const frames = record.split('\n').filter((l) => /^\s+#\d+ /.test(l));
  return /^Direct leak of 24 byte\(s\) in 1 object\(s\)/.test(record) &&
    frames.length > 3 && /operator new/.test(frames[0]) && /<unknown module>/.test(frames[1]) &&
    /FunctionCallbackArguments::Call/.test(frames[2]) && /HandleApiCallHelper<true>/.test(frames[3]);
}

for (const file of files) {
  const text = fs.readFileSync(file, 'utf8');
  if (!isNodeProcess(text)) {
    const module = (text.match(/\((\/[^+)]+)\+0x/g) || []).map((m) => m.slice(1, -3))
      .find((m) => !/lib(asan|ubsan|c)\.so/.test(m));
    console.log(`ignored: report of another program (${module || 'unknown'}), ${file}`);
    continue;
  }
  const leakRecords = text.split(/\n(?=(?:Direct|Indirect) leak of )/).slice(1)
    .map((r) => r.split(/\n\n/)[0]);
  const other = text.replace(/=+\n==\d+==ERROR: LeakSanitizer: detected memory leaks[\s\S]*?SUMMARY: AddressSanitizer: \d+ byte\(s\) leaked in \d+ allocation\(s\)\.\n?/g, '')
    .replace(/-+\nSuppressions used:[\s\S]*?-+\n/g, '').trim();
  const kept = leakRecords.filter((r) => !isUnloadedHalf(r));
  unloadedHalves += leakRecords.length - kept.length;
  if (kept.length || other) {
    failed = true;
    console.error(`sanitizer report of a node process (${file}):`);
    for (const r of kept) console.error(r + '\n');
    if (other) console.error(other);
  }
}
if (unloadedHalves) console.log(`native halves left by ended workers, their library unloaded: ${unloadedHalves}`);
process.exit(failed ? 1 : 0);
