// The Windows module's tables, read on Linux with llvm-readobj: the one
// export is the initialiser slot, in the initialiser table, pointing at code;
// node.exe is delay-loaded (bound at first call, through the host-import
// binding), never imported at load. KDE_WINDOWS_MODULE names the DLL
// (tools/windows-host-tests.sh runs this).
'use strict';

const test = require('node:test');
const assert = require('assert');
const fs = require('fs');
const { spawnSync } = require('child_process');

const file = process.env.KDE_WINDOWS_MODULE;
const readobj = '/usr/lib/llvm-14/bin/llvm-readobj';
const skip = !file ? 'KDE_WINDOWS_MODULE names no module' : !fs.existsSync(readobj) && 'needs llvm-readobj (llvm-14)';

function read(...options) {
  const run = spawnSync(readobj, [...options, file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  assert.strictEqual(run.status, 0, run.stderr);
  return run.stdout;
}

// The "Name: value" fields of each top-level block of the given kind.
function blocks(text, kind) {
  const found = [];
  const re = new RegExp(`^${kind} \\{\\n([\\s\\S]*?)^\\}`, 'gm');
  for (const m of text.matchAll(re)) {
    found.push(Object.fromEntries([...m[1].matchAll(/^ {2}(\w+): (.*)$/gm)].map((f) => [f[1], f[2]])));
  }
  return found;
}

test('the only export is the initialiser slot, in the initialiser table, holding code', { skip }, () => {
  const exports = blocks(read('--coff-exports'), 'Export').filter((e) => e.Name !== '');
  assert.deepStrictEqual(exports.map((e) => e.Name), ['_register_kest_drive_extension_']);
  const slotRva = Number(exports[0].RVA);
  const headers = read('--file-headers', '--sections');
  const imageBase = BigInt(headers.match(/ImageBase: (0x[0-9A-F]+)/)[1]);
  const sections = [...headers.matchAll(/Name: (\S+) \([^)]*\)\n\s+VirtualSize: (0x[0-9A-F]+)\n\s+VirtualAddress: (0x[0-9A-F]+)\n\s+RawDataSize: \S+\n\s+PointerToRawData: (0x[0-9A-F]+)/g)]
    .map((m) => ({ name: m[1], size: Number(m[2]), rva: Number(m[3]), raw: Number(m[4]) }));
  const holding = (rva) => sections.find((s) => rva >= s.rva && rva < s.rva + s.size);
  // The linker gathers the .CRT$XC* sections, in name order, into .CRT; the
  // start-up's bounds (.CRT$XCA, .CRT$XCZ) are its first and last slots.
  const table = holding(slotRva);
  assert.strictEqual(table && table.name, '.CRT');
  assert.ok(slotRva > table.rva && slotRva + 8 <= table.rva + table.size - 8, 'the slot lies inside the bounds');
  const value = Buffer.alloc(8);
  const fd = fs.openSync(file, 'r');
  fs.readSync(fd, value, 0, 8, table.raw + (slotRva - table.rva));
  fs.closeSync(fd);
  const target = holding(Number(value.readBigUInt64LE(0) - imageBase));
  assert.strictEqual(target && target.name, '.text', 'the slot holds the address of code');
});

test('node.exe is delay-loaded, not imported', { skip }, () => {
  const text = read('--coff-imports');
  const imported = blocks(text, 'Import').map((i) => i.Name.toLowerCase()).sort();
  const delayed = blocks(text, 'DelayImport').map((i) => i.Name.toLowerCase());
  assert.deepStrictEqual(imported, ['iphlpapi.dll', 'kernel32.dll', 'ole32.dll', 'oleaut32.dll', 'ucrtbase.dll']);
  assert.deepStrictEqual(delayed, ['node.exe']);
});
