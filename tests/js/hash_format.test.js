'use strict';
// The hash-string grammar that the JavaScript side reads (lib/hash_format.js),
// checked against the add-on itself: the versions, cost bounds and lengths it
// names are the native ones, and it takes a text for a hash string exactly
// when the native verify could match a password against it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const bcrypt = require('bcrypt-native');
const grammar = require('../../lib/hash_format.js');
const { root } = require('./helpers');
const { PASSWORD, STORED, WELL_FORMED, MALFORMED } = require('./fixtures/hash_strings.js');

test('a text parses exactly when the native verify can match it', () => {
  for (const [text, cost, version] of WELL_FORMED) {
    assert.ok(bcrypt.verifySync(PASSWORD, text), String(text));
    assert.deepStrictEqual(grammar.parseHashString(text), { version, cost }, String(text));
  }
  // Bytes that are not UTF-8 make the native verify throw instead.
  const matches = (text) => {
    try {
      return bcrypt.verifySync(PASSWORD, text);
    } catch (error) {
      assert.strictEqual(error.code, 'StringExpected');
      return false;
    }
  };
  for (const text of MALFORMED) {
    assert.strictEqual(matches(text), false, String(text));
    assert.strictEqual(grammar.parseHashString(text), null, String(text));
  }
});

test('the versions are those the native verify reads, every other letter refused', () => {
  for (const letter of 'abcdefghijklmnopqrstuvwxyz') {
    const text = STORED.replace('$2b$', `$2${letter}$`);
    const native = bcrypt.verifySync(PASSWORD, text);
    assert.strictEqual(grammar.VERSIONS.includes(`2${letter}`), native, letter);
    assert.strictEqual(grammar.parseHashString(text) !== null, native, letter);
    if (native) assert.strictEqual(grammar.COST_FIELD.exec(text)[1], '05');
  }
  for (const version of grammar.SALT_STRING_VERSIONS) assert.ok(grammar.VERSIONS.includes(version));
});

test('the cost bounds are the ones the native hash names and keeps', () => {
  const refused = (cost) => {
    try {
      bcrypt.hashSync(PASSWORD, cost);
      return null;
    } catch (error) {
      return error.message;
    }
  };
  assert.strictEqual(refused(grammar.MIN_COST), null);
  const message = refused(grammar.MIN_COST - 1);
  assert.strictEqual(message, `Cost needs to be between ${grammar.MIN_COST} and ${grammar.MAX_COST}, got ${grammar.MIN_COST - 1}`);
  assert.match(refused(grammar.MAX_COST + 1), new RegExp(`got ${grammar.MAX_COST + 1}$`));
  for (const cost of [grammar.MIN_COST - 1, grammar.MIN_COST, grammar.MAX_COST, grammar.MAX_COST + 1, 4.5]) {
    assert.strictEqual(grammar.isCost(cost), cost >= 4 && cost <= 31 && Number.isInteger(cost), String(cost));
  }
});

test('the lengths are those of what the add-on writes', () => {
  assert.strictEqual(STORED.length, grammar.HASH_STRING_LENGTH);
  assert.ok(grammar.HASH_SHAPE.test(STORED));
  const saltString = bcrypt.genSaltSync(10);
  assert.strictEqual(saltString.length, grammar.PREFIX_LENGTH + grammar.SALT_SYMBOLS + '=='.length);
  assert.strictEqual(STORED.length - grammar.PREFIX_LENGTH - grammar.SALT_SYMBOLS, grammar.DIGEST_SYMBOLS);
});

test('the declarations name the grammar\'s versions', () => {
  const declarations = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  const union = /export type BcryptVersion = ([^;]+);/.exec(declarations)[1];
  const declared = [...union.matchAll(/'([^']+)'/g)].map((match) => match[1]);
  assert.deepStrictEqual(declared, [...grammar.VERSIONS]);
});
