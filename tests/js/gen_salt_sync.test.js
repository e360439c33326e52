'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { entryPath, throwsWith, ALPHABET } = require('./helpers');
const bcrypt = require(entryPath);

test('a salt string: version, cost, 22 symbols and "=="', () => {
  const salt = bcrypt.genSaltSync(12);
  assert.strictEqual(salt.length, 31);
  assert.strictEqual(salt.slice(0, 7), '$2b$12$');
  assert.strictEqual(salt.slice(29), '==');
  for (const symbol of salt.slice(7, 29)) assert.ok(ALPHABET.includes(symbol));
  assert.strictEqual(ALPHABET.indexOf(salt[28]) % 16, 0);
});

test('versions and costs are written as given, without a range check', () => {
  for (const version of ['2a', '2x', '2y', '2b']) {
    assert.strictEqual(bcrypt.genSaltSync(4, version).slice(0, 7), `$${version}$04$`);
  }
  for (const version of [undefined, null]) {
    assert.strictEqual(bcrypt.genSaltSync(4, version).slice(0, 7), '$2b$04$');
  }
  const fields = [[0, '00', 31], [3, '03', 31], [100, '100', 32], [4294967295, '4294967295', 39]];
  for (const [cost, field, length] of fields) {
    const salt = bcrypt.genSaltSync(cost);
    assert.strictEqual(salt.split('$')[2], field);
    assert.strictEqual(salt.length, length);
  }
});

test('other version texts are refused with the text in the message', () => {
  for (const version of ['2B', '', '2b ', '$2b', '2c', '2', '2bb']) {
    throwsWith(assert, () => bcrypt.genSaltSync(10, version), 'InvalidArg', `${version} is not a valid version`);
  }
  throwsWith(assert, () => bcrypt.genSaltSync(10, 5), 'StringExpected',
    'Failed to convert JavaScript value `Number 5 ` into string');
});

test('a missing or null cost is refused: there is no default', () => {
  for (const args of [[], [null], [undefined, '2b']]) {
    throwsWith(assert, () => bcrypt.genSaltSync(...args), 'NumberExpected', /^Failed to convert napi value (Undefined|Null) into /);
  }
});

test('two calls give different salts', () => {
  assert.notStrictEqual(bcrypt.genSaltSync(10), bcrypt.genSaltSync(10));
});
