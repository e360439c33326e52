'use strict';
// The WebAssembly build against the native add-on in one process: every
// exported function, every argument position, a table of hostile values.
// Both must give the same outcome: the same result (its form, for random
// ones), or the same error (class, name, code, message, cause), thrown or as
// a rejection. Runs in the native run, which has both builds.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { root, entryPath, onWasm } = require('./helpers');

const native = require(entryPath);
const wasm = require(path.join(root, 'lib', 'wasm', 'module.js')).createBinding();

const throwingError = new Error('toJSON exploded');
const VALUES = {
  undefined: undefined, null: null, zero: 0, 'minus one': -1, '2^32 + 4': 2 ** 32 + 4, '4.7': 4.7, NaN: NaN,
  true: true, string: 'text', 'empty string': '', 'lone surrogate': '\ud800x', 'version 2y': '2y', symbol: Symbol('s'),
  BigInt: 10n, 'plain object': { a: 1 }, array: [1, 'two'], 'Uint8Array': new Uint8Array([1, 2, 3]),
  'Buffer view': Buffer.from('abcdefghij').subarray(2, 7), 'non-UTF-8 bytes': new Uint8Array([0xff, 0xfe]),
  Uint8ClampedArray: new Uint8ClampedArray(2), Int8Array: new Int8Array(2), ArrayBuffer: new ArrayBuffer(4),
  DataView: new DataView(new ArrayBuffer(4)), 'named function': function named() {}, arrow: () => {},
  'toJSON throws an Error': { toJSON() { throw throwingError; } },
  'toJSON throws a string': { toJSON() { throw 'plain'; } },
  'toJSON throws an object with a cause': { toJSON() { throw { message: 'm', cause: new RangeError('inner') }; } },
  'toJSON gives undefined': { toJSON() { return undefined; } },
  'hash string': '$2b$04$......................8QPuF36SqwZ1d9QO3taNcRXHOtLxpvS',
};

// Valid arguments, each position of which is replaced in turn.
const CALLS = {
  hashSync: ['pw', 4, new Uint8Array(16)],
  verifySync: ['pw', '$2b$04$......................8QPuF36SqwZ1d9QO3taNcRXHOtLxpvS'],
  genSaltSync: [4, '2b'],
  hash: ['pw', 4, new Uint8Array(16), null],
  verify: ['pw', '$2b$04$......................8QPuF36SqwZ1d9QO3taNcRXHOtLxpvS', null],
  genSalt: [4, '2b', null],
};

function describeError(error) {
  if (!(error instanceof Error)) return { thrownValue: String(error) };
  const cause = error.cause instanceof Error ? describeError(error.cause) : error.cause;
  return { class: error.constructor.name, name: error.name, code: error.code, message: error.message, cause,
    same: error === throwingError };
}

// Random salts differ between calls: a string result is compared by its form.
const describeValue = (value) => (typeof value === 'string' ? `${value.slice(0, 7)}…${value.length}` : value);

async function outcome(call) {
  let returned;
  try {
    returned = call();
  } catch (error) {
    return { threw: describeError(error) };
  }
  if (!(returned instanceof Promise)) return { returned: describeValue(returned) };
  try {
    return { resolved: describeValue(await returned) };
  } catch (error) {
    return { rejected: describeError(error) };
  }
}

test('both builds give the same outcome for every value in every argument position', { skip: onWasm && 'compares both builds; runs in the native run' }, async () => {
  for (const [name, valid] of Object.entries(CALLS)) {
    for (let position = 0; position < valid.length; position += 1) {
      for (const [label, value] of Object.entries(VALUES)) {
        const args = valid.map((arg, i) => (i === position ? value : arg));
        const expected = await outcome(() => native[name](...args));
        const actual = await outcome(() => wasm[name](...args));
        assert.deepStrictEqual(actual, expected, `${name} argument ${position} = ${label}`);
      }
    }
  }
});

// The WebAssembly build runs the binding's own C++: no text of the module's
// failures is typed again in the package's JavaScript (a copy would drift).
// The table's longer entries: a short piece such as "String" or "`" names a
// type or closes a quote and may appear for reasons of its own.
test('the package\'s JavaScript repeats none of the module\'s error texts', () => {
  const fs = require('node:fs');
  const table = fs.readFileSync(path.join(root, 'src', 'js', 'error_texts.inc'), 'utf8');
  const texts = [...table.matchAll(/^BCRYPT_TEXT\(\w+, "((?:[^"\\]|\\.)*)"\)$/gm)].map((match) => JSON.parse(`"${match[1]}"`))
    .filter((text) => text.trim().length >= 16);
  assert.ok(texts.length > 20, 'the table was read');
  const files = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
      const relative = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(relative);
      else if (/\.(c|m)?js$/.test(entry.name)) files.push(relative);
    }
  };
  for (const folder of ['lib', 'bin', 'compat', 'inspect']) walk(folder);
  files.push('index.js', 'index.mjs', 'compat.js', 'inspect.js');
  const repeated = files.flatMap((file) => {
    const source = fs.readFileSync(path.join(root, file), 'utf8');
    return texts.filter((text) => source.includes(text)).map((text) => `${file}: ${text}`);
  });
  assert.deepStrictEqual(repeated, []);
});
