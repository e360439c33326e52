'use strict';
// bcrypt-native/inspect: a string is a hash string exactly when verify could
// match a password against it, and the helpers answer from its fields.
const test = require('node:test');
const assert = require('node:assert');
const bcrypt = require('bcrypt-native');
const inspect = require('bcrypt-native/inspect');
const { PASSWORD, STORED, WELL_FORMED, MALFORMED } = require('./fixtures/hash_strings.js');
const { onWasm } = require('./helpers');

test('getCost and getVersion read every form that verify accepts', () => {
  for (const [text, cost, version] of WELL_FORMED) {
    assert.ok(bcrypt.verifySync(PASSWORD, text), String(text));
    assert.strictEqual(inspect.getCost(text), cost, String(text));
    assert.strictEqual(inspect.getVersion(text), version, String(text));
    assert.strictEqual(inspect.needsRehash(text, { cost: 5 }), false, String(text));
  }
});

test('anything verify could never match is refused, and always needs a rehash', () => {
  for (const text of MALFORMED) {
    if (typeof text === 'string') assert.strictEqual(bcrypt.verifySync(PASSWORD, text), false, text);
    for (const read of [inspect.getCost, inspect.getVersion]) {
      assert.throws(() => read(text), { code: 'InvalidArg', message: 'Not a bcrypt hash string' }, String(text));
    }
    assert.strictEqual(inspect.needsRehash(text, { cost: 4 }), true, String(text));
  }
  for (const value of [undefined, null, 42, {}]) {
    assert.throws(() => inspect.getCost(value), { code: 'InvalidArg' });
    assert.strictEqual(inspect.needsRehash(value), true);
  }
});

test('needsRehash compares with the wanted cost, 12 when none is given', () => {
  const cases = [[{ cost: 4 }, false], [{ cost: 5 }, false], [{ cost: 6 }, true], [undefined, true], [{}, true]];
  for (const [options, expected] of cases) assert.strictEqual(inspect.needsRehash(STORED, options), expected);
  const atTwelve = `${STORED.slice(0, 4)}12${STORED.slice(6)}`;
  assert.strictEqual(inspect.needsRehash(atTwelve), false);
  for (const cost of [3, 32, 10.5, '12', NaN]) {
    assert.throws(() => inspect.needsRehash(STORED, { cost }), { name: 'RangeError', code: 'InvalidArg' }, String(cost));
  }
  assert.throws(() => inspect.needsRehash(STORED, 12), { name: 'TypeError', code: 'InvalidArg' });
});

test('truncates says when bytes past the 72nd are ignored', () => {
  const cases = [['a'.repeat(72), false], ['a'.repeat(73), true], ['\u00e9'.repeat(36), false], ['\u00e9'.repeat(36) + 'a', true],
    [Buffer.alloc(72), false], [new Uint8Array(73), true], ['', false]];
  for (const [password, expected] of cases) {
    assert.strictEqual(inspect.truncates(password), expected, String(password.length));
    if (password.length === 0) continue;
    // Changing the last byte goes unnoticed exactly when it is past the 72nd.
    const changed = Buffer.from(password);
    changed[changed.length - 1] ^= 1;
    assert.strictEqual(bcrypt.verifySync(changed, bcrypt.hashSync(password, 4)), expected, String(password.length));
  }
  assert.throws(() => inspect.truncates(42), { name: 'TypeError', code: 'InvalidArg' });
});

test('the ES module form has the same functions', async () => {
  const esm = await import('bcrypt-native/inspect');
  assert.strictEqual(esm.default, inspect);
  assert.deepStrictEqual(Object.keys(inspect), ['getCost', 'getVersion', 'needsRehash', 'truncates', 'backend', 'backendReason']);
  for (const key of Object.keys(inspect)) assert.strictEqual(esm[key], inspect[key], key);
});

test('backendReason says which binary loaded, or what chose the WebAssembly build', () => {
  const expected = onWasm ? /^BCRYPT_NATIVE_BACKEND=wasm$/ : /^build[/\\]Release[/\\]bcrypt_native\.node: loaded$/;
  assert.strictEqual(inspect.backend(), onWasm ? 'wasm' : 'native');
  assert.match(inspect.backendReason(), expected);
});
