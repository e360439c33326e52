'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { entryPath, throwsWith } = require('./helpers');
const bcrypt = require(entryPath);

const STRING_FIRST = 'Value is none of these types `String`, `Uint8Array`, ';
const ZERO_SALT = Buffer.alloc(16);

test('a password that is neither a string nor a Uint8Array is refused', () => {
  const refused = [
    undefined, null, 5, true, {}, [1, 2], new ArrayBuffer(4), new Uint16Array(2),
    new Uint8ClampedArray(2), new DataView(new ArrayBuffer(2)), Symbol('s'), 10n, () => {},
  ];
  for (const value of refused) {
    throwsWith(assert, () => bcrypt.hashSync(value, 4), 'InvalidArg', STRING_FIRST);
    throwsWith(assert, () => bcrypt.verifySync(value, 'x'), 'InvalidArg', STRING_FIRST);
    throwsWith(assert, () => bcrypt.verifySync('x', value), 'InvalidArg', STRING_FIRST);
  }
});

test('an integer argument that is not a number names its type', () => {
  const cases = [
    [undefined, 'Undefined'], [null, 'Null'], ['12', 'String'], [true, 'Boolean'],
    [{}, 'Object'], [Symbol('s'), 'Symbol'], [12n, 'Unknown'], [() => 1, 'Function'],
  ];
  for (const [value, type] of cases) {
    throwsWith(assert, () => bcrypt.genSaltSync(value), 'NumberExpected',
      `Failed to convert napi value ${type} into unsigned 32-bit integer`);
  }
  throwsWith(assert, () => bcrypt.genSaltSync(), 'NumberExpected',
    'Failed to convert napi value Undefined into unsigned 32-bit integer');
  for (const value of ['4', {}, true]) {
    throwsWith(assert, () => bcrypt.hashSync('pw', value), 'NumberExpected', /^Failed to convert napi value /);
  }
});

test('a string argument that is not a string shows the value in the message', () => {
  function f() {}
  const cases = [
    [5, 'Number 5 '],
    [1.5, 'Number 1.5 '],
    [NaN, 'Number NaN '],
    [true, 'Boolean true '],
    [{ a: 1 }, 'Object {"a":1}'],
    [[1, 'x'], 'Object [1,"x"]'],
    [new Uint8Array([7]), 'Object {"0":7}'],
    [f, 'function f(..) '],
    [() => {}, 'function anonymous(..) '],
    [Symbol('s'), 'Symbol'],
    [10n, 'Unknown'],
  ];
  for (const [value, rendering] of cases) {
    throwsWith(assert, () => bcrypt.genSaltSync(4, value), 'StringExpected',
      `Failed to convert JavaScript value \`${rendering}\` into string`);
  }
});

test('an object without a JSON form fails on the undefined that JSON.stringify gives', () => {
  throwsWith(assert, () => bcrypt.genSaltSync(4, { toJSON() { return undefined; } }),
    'StringExpected', 'Failed to convert JavaScript value `Undefined` into string');
});

test('a throwing toJSON reaches the caller as the very error it threw', () => {
  const thrown = new Error('toJSON exploded');
  assert.throws(() => bcrypt.genSaltSync(4, { toJSON() { throw thrown; } }),
    (error) => error === thrown);
});

test('a thrown non-Error becomes a GenericFailure with its text, and its cause is kept', () => {
  // A primitive cannot be held by a Node-API reference on this Node.js line.
  throwsWith(assert, () => bcrypt.genSaltSync(4, { toJSON() { throw 'plain text'; } }),
    'InvalidArg', 'Create Error reference failed');
  const cause = new Error('inner');
  assert.throws(() => bcrypt.genSaltSync(4, { toJSON() { throw { message: 'm', cause }; } }),
    (error) => {
      assert.strictEqual(error.code, 'GenericFailure');
      assert.strictEqual(error.message, '[object Object]');
      assert.strictEqual(error.cause, cause);
      return true;
    });
});

test('a cause chain that loops does not hang or crash', () => {
  const looped = { toString() { return 'loop'; } };
  looped.cause = looped;
  assert.throws(() => bcrypt.genSaltSync(4, { toJSON() { throw looped; } }),
    (error) => error.code === 'GenericFailure' && error.message === 'loop');
});

test('a throwing getter for a function name reaches the caller', () => {
  const fn = () => {};
  const thrown = new Error('no name');
  Object.defineProperty(fn, 'name', { get() { throw thrown; } });
  assert.throws(() => bcrypt.genSaltSync(4, fn), (error) => error === thrown);
});

test('optional arguments: null means the same as undefined and as leaving it out', () => {
  const withNull = bcrypt.hashSync('pw', null, ZERO_SALT);
  assert.strictEqual(withNull, bcrypt.hashSync('pw', undefined, ZERO_SALT));
  assert.strictEqual(withNull, bcrypt.hashSync('pw', 12, ZERO_SALT));
  assert.match(bcrypt.genSaltSync(4, null), /^\$2b\$04\$/);
});

test('byte arrays: Buffer and offset views use only the bytes in the view', () => {
  const backing = Buffer.from('xxpasswordyy');
  const view = new Uint8Array(backing.buffer, backing.byteOffset + 2, 8);
  const expected = bcrypt.hashSync('password', 4, ZERO_SALT);
  assert.strictEqual(bcrypt.hashSync(view, 4, ZERO_SALT), expected);
  assert.strictEqual(bcrypt.hashSync(Buffer.from('password'), 4, ZERO_SALT), expected);
  assert.strictEqual(bcrypt.hashSync('', 4, ZERO_SALT), bcrypt.hashSync(new Uint8Array(0), 4, ZERO_SALT));
});

test('a string with an embedded NUL keeps the zero byte and everything after it', () => {
  const withNul = bcrypt.hashSync('a\u0000b', 4, ZERO_SALT);
  assert.strictEqual(withNul, bcrypt.hashSync(Buffer.from([0x61, 0, 0x62]), 4, ZERO_SALT));
  assert.notStrictEqual(withNul, bcrypt.hashSync('a', 4, ZERO_SALT));
});

test('lone surrogates are converted the way Node-API encodes them (U+FFFD)', () => {
  assert.strictEqual(bcrypt.hashSync('\ud800', 4, ZERO_SALT),
    bcrypt.hashSync(Buffer.from([0xef, 0xbf, 0xbd]), 4, ZERO_SALT));
});

test('arguments are converted in order: the first failure decides', () => {
  throwsWith(assert, () => bcrypt.hashSync(5, 'bad cost', 7), 'InvalidArg', STRING_FIRST);
  throwsWith(assert, () => bcrypt.hashSync('pw', 'bad cost', 7), 'NumberExpected', /String/);
  throwsWith(assert, () => bcrypt.hashSync('pw', 4, 7), 'InvalidArg', STRING_FIRST);
  throwsWith(assert, () => bcrypt.genSaltSync('x', 5), 'NumberExpected', /String/);
});

test('every error carries one of the status names as its code', () => {
  const names = new Set(['InvalidArg', 'StringExpected', 'NumberExpected', 'GenericFailure']);
  const attempts = [
    () => bcrypt.hashSync(1), () => bcrypt.hashSync('x', 3), () => bcrypt.genSaltSync(),
    () => bcrypt.genSaltSync(4, 5), () => bcrypt.genSaltSync(4, '2c'),
    () => bcrypt.verifySync('x', Buffer.from([0xff])),
  ];
  for (const attempt of attempts) {
    assert.throws(attempt, (error) => names.has(error.code));
  }
});
