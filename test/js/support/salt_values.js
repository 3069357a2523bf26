// Hostile salt values for the script-level fuzz of the salt handling, made
// by a seeded generator so that every run with the same seed makes the same
// values, and the salt bytes each value must give, worked out here in plain
// script: the value's string form (the template-literal conversion, which
// is the engine's ToString), cut at its first NUL, in the host's UTF-8 form
// (lone surrogates as the host's engine writes them, see utf8 below). A
// value without a string form (a
// Symbol, a conversion that throws) gives no salt.
//
// Every value converts the same way each time it is converted: the module
// converts it once more after the expected salt has been worked out here.
'use strict';

// mulberry32: small, fast and good enough to pick cases.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  return { next, int, pick };
}

// Code units chosen to reach every road of the conversion.
function randomText(g, maxLength) {
  const units = [];
  const length = g.int(maxLength + 1);
  for (let i = 0; i < length; i++) {
    switch (g.int(10)) {
      case 0: units.push(0xD800 + g.int(0x400)); break;              // high surrogate, maybe lone
      case 1: units.push(0xDC00 + g.int(0x400)); break;              // low surrogate, maybe lone
      case 2: units.push(0xD800 + g.int(0x400), 0xDC00 + g.int(0x400)); break;  // a pair
      case 3: units.push(g.pick([0, 0, 10, 13, 0xFFFD, 0xFEFF, 0xFFFF, 0x7F, 0x80, 0xFF, 0x2028])); break;
      case 4: units.push(0x80 + g.int(0x780)); break;                // two-byte UTF-8
      case 5: units.push(0x800 + g.int(0xD000)); break;              // three-byte UTF-8
      default: units.push(0x20 + g.int(0x5F)); break;                // printable ASCII
    }
  }
  return String.fromCharCode(...units);
}

function value(g) {
  const text = () => randomText(g, 40);
  switch (g.int(22)) {
    case 0: case 1: case 2: return text();
    case 3: {                                                         // very long
      const chunk = randomText(g, 20) || 'x';
      return chunk.repeat(Math.ceil((1000 + g.int(100000)) / chunk.length));
    }
    case 4: return g.pick([0, -0, 1, -1, 42, 3.5, -1e-7, 1e21, 2 ** 53 + 2, 5e-324, NaN, Infinity, -Infinity]);
    case 5: return (g.next() - 0.5) * 10 ** g.int(30);
    case 6: return BigInt(g.int(2 ** 31)) ** BigInt(1 + g.int(6)) * (g.next() < 0.5 ? -1n : 1n);
    case 7: return g.pick([true, false, null, undefined]);
    case 8: { const t = text(); return { toString() { return t; } }; }
    case 9: { const m = text(); return { toString() { throw new Error(m); } }; }
    case 10: return g.pick([
      { toString() { return {}; }, valueOf() { return 7; } },         // falls back to valueOf
      { toString() { return {}; }, valueOf() { return {}; } },        // no primitive at all: throws
      { toString: undefined, valueOf() { return 'v'; } },
      Object.create(null),                                            // no toString: throws
      {}, [], [1, [2, [3, '\u0000x']]], [, ,], [null, undefined, 'a\ud800'],
    ]);
    case 11: { const t = text(); return { [Symbol.toPrimitive]: () => t }; }
    case 12: return g.pick([
      { [Symbol.toPrimitive]() { throw new TypeError('no'); } },
      { [Symbol.toPrimitive]() { return Symbol('inner'); } },        // ToString of a Symbol: throws
      { [Symbol.toPrimitive]() { return {}; } },                      // not a primitive: throws
      { [Symbol.toPrimitive]: () => 12n },
      { [Symbol.toPrimitive]: 'not callable' },                       // throws
    ]);
    case 13: {                                                        // getters
      const t = text();
      return g.pick([
        Object.defineProperty({}, 'toString', { get() { return () => t; } }),
        Object.defineProperty({}, 'toString', { get() { throw new Error('getter'); } }),
        Object.defineProperty({}, Symbol.toPrimitive, { get() { throw new Error('getter'); } }),
      ]);
    }
    case 14: {                                                        // proxies
      const t = text();
      const revocable = Proxy.revocable({}, {});
      revocable.revoke();
      return g.pick([
        new Proxy({}, { get: (target, key) => (key === Symbol.toPrimitive ? () => t : undefined) }),
        new Proxy({}, { get() { throw new Error('trap'); } }),
        new Proxy([1, 2, t], {}),
        new Proxy(function named() {}, {}),
        revocable.proxy,                                              // every access throws
      ]);
    }
    case 15: return g.pick([
      function plain(a, b) { return a + b; }, (x) => x * 2, class Shape {}, Math.max, Function.prototype,
      function () {}.bind(null), async function later() {}, function* steps() {},
    ]);
    case 16: return g.pick([Symbol('s'), Symbol(), Symbol.iterator, Symbol.for('\u0000'), Object(Symbol('boxed'))]);
    case 17: { const t = text(); return g.pick([new String(t), new Number(g.next()), Object(5n), new Boolean(false)]); }
    case 18: return g.pick([new Error(text()), new RangeError(), /a\u0000b[\ud800]/g, new Uint8Array([1, 2, 255]),
      new Date(0), new Map([[1, 2]]), Promise.resolve(1), new ArrayBuffer(4), JSON]);
    case 19: { const t = text(); return `${t}\u0000${text()}`; }     // NUL inside
    case 20: return `\ud800${text()}\udfff`;                         // lone at both ends
    default: return '';
  }
}

// How this host's engine writes a lone surrogate in the UTF-8 text that
// the module takes as salt (v8::String::Utf8Value): the engine of node 24
// (V8 13) writes U+FFFD (EF BF BD); those of node 16 to 22 write the
// surrogate's own three-byte form (ED A0..BF xx). The module keeps the
// host's bytes either way.
const engineReplacesLoneSurrogates = Number(process.versions.v8.split('.')[0]) >= 13;

// The host's UTF-8 form of a string, lone surrogates as its engine writes them.
function utf8(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    let cp = text.charCodeAt(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i++;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF && engineReplacesLoneSurrogates) cp = 0xFFFD;
    if (cp < 0x80) bytes.push(cp);
    else if (cp < 0x800) bytes.push(0xC0 | (cp >> 6), 0x80 | (cp & 63));
    else if (cp < 0x10000) bytes.push(0xE0 | (cp >> 12), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
    else bytes.push(0xF0 | (cp >> 18), 0x80 | ((cp >> 12) & 63), 0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
  }
  return Buffer.from(bytes);
}

// { taken: false } for a value without a string form; else the salt bytes.
function expectedSalt(v) {
  let text;
  try {
    text = `${v}`;
  } catch (_) {
    return { taken: false, hex: '' };
  }
  const nul = text.indexOf('\u0000');
  if (nul >= 0) text = text.slice(0, nul);
  return { taken: true, hex: utf8(text).toString('hex') };
}

module.exports = { generator, value, expectedSalt, utf8 };
