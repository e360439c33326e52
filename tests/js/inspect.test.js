'use strict';
// bcrypt-native/inspect: a string is a hash string exactly when verify could
// match a password against it, and the helpers answer from its fields.
const test = require('node:test');
const assert = require('node:assert');
const bcrypt = require('bcrypt-native');
const inspect = require('bcrypt-native/inspect');

const PASSWORD = 'correct horse';
const STORED = bcrypt.hashSync(PASSWORD, 5, Buffer.alloc(16, 7));
const salt = STORED.slice(7, 29);
const digest = STORED.slice(29);
const withSaltTail = (symbol) => `${STORED.slice(0, 28)}${symbol}${digest}`;
const withDigestTail = (symbol) => `${STORED.slice(0, 59)}${symbol}`;

// [text, cost, version]: each verifies for PASSWORD.
const WELL_FORMED = [
  [STORED, 5, '2b'],
  [STORED.replace('$2b$', '$2a$'), 5, '2a'],
  [STORED.replace('$2b$', '$2x$'), 5, '2x'],
  [STORED.replace('$2b$', '$2y$'), 5, '2y'],
  [STORED.replace('$05$', '$+5$'), 5, '2b'],
  [Buffer.from(STORED), 5, '2b'],
];

// Texts that no password matches.
const MALFORMED = [
  '', STORED.slice(0, 59), `${STORED}.`, `${STORED}\n`, STORED.replace('$05$', '$03$'), STORED.replace('$05$', '$32$'),
  STORED.replace('$05$', '$99$'), STORED.replace('$05$', '$5+$'), STORED.replace('$05$', '$ 5$'), STORED.replace('$2b$', '$2c$'),
  STORED.replace('$2b$', '$1a$'), `#${STORED.slice(1)}`, STORED.replace(`$${salt}`, `#${salt}`),
  `${STORED.slice(0, 10)}=${STORED.slice(11)}`, `${STORED.slice(0, 40)}\u00e9${STORED.slice(41)}`,
  withSaltTail('P'), withDigestTail('/'), Buffer.from([0xff]),
];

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
  assert.deepStrictEqual(Object.keys(inspect), ['getCost', 'getVersion', 'needsRehash', 'truncates', 'backend']);
  for (const key of Object.keys(inspect)) assert.strictEqual(esm[key], inspect[key], key);
});
