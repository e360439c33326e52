'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { entryPath, referenceVectors, throwsWith, ALPHABET } = require('./helpers');
const bcrypt = require(entryPath);

const ZERO_SALT = Buffer.alloc(16);

function assertHashShape(hash, cost) {
  assert.strictEqual(typeof hash, 'string');
  assert.strictEqual(hash.length, 60);
  assert.strictEqual(hash.slice(0, 4), '$2b$');
  assert.strictEqual(hash.slice(4, 6), String(cost).padStart(2, '0'));
  assert.strictEqual(hash[6], '$');
  for (const symbol of hash.slice(7)) assert.ok(ALPHABET.includes(symbol), symbol);
  assert.strictEqual(ALPHABET.indexOf(hash[28]) % 16, 0, 'salt tail bits');
  assert.strictEqual(ALPHABET.indexOf(hash[59]) % 4, 0, 'digest tail bits');
}

test('every reference vector is reproduced from its password and salt bytes', () => {
  for (const vector of referenceVectors()) {
    assert.strictEqual(bcrypt.hashSync(vector.password, vector.cost, vector.salt), vector.hash);
  }
});

test('with only a password: a random salt, cost 12, version 2b', () => {
  const hash = bcrypt.hashSync('only a password');
  assertHashShape(hash, 12);
});

test('costs 4 and 31 are the bounds; outside them the call throws', () => {
  assertHashShape(bcrypt.hashSync('pw', 4), 4);
  for (const cost of [3, 32, 0, 4294967295]) {
    throwsWith(assert, () => bcrypt.hashSync('pw', cost), 'GenericFailure',
      `Cost needs to be between 4 and 31, got ${cost}`);
  }
});

test('numbers convert by the host rules (1.5 -> 1, -1 -> 4294967295, 2^32 -> 0)', () => {
  for (const [value, shown] of [[4.9, 4], [-1, 4294967295], [2 ** 32, 0], [NaN, 0]]) {
    if (shown === 4) {
      assert.strictEqual(bcrypt.hashSync('pw', value, ZERO_SALT), bcrypt.hashSync('pw', 4, ZERO_SALT));
    } else {
      throwsWith(assert, () => bcrypt.hashSync('pw', value), 'GenericFailure',
        `Cost needs to be between 4 and 31, got ${shown}`);
    }
  }
});

test('same inputs give the same string; no salt gives a new one each time', () => {
  assert.strictEqual(bcrypt.hashSync('pw', 4, ZERO_SALT), bcrypt.hashSync('pw', 4, ZERO_SALT));
  const seen = new Set(Array.from({ length: 20 }, () => bcrypt.hashSync('pw', 4)));
  assert.strictEqual(seen.size, 20);
});

test('the salt is raw bytes: cut or zero-filled to 16', () => {
  const base = bcrypt.hashSync('pw', 4, ZERO_SALT);
  assert.strictEqual(base.slice(7, 29), '.'.repeat(22));
  const ten = Buffer.from('0123456789');
  const cases = [
    [ten, Buffer.concat([ten, Buffer.alloc(6)])],
    [Buffer.alloc(0), ZERO_SALT],
    ['', ZERO_SALT],
    [Buffer.from('0123456789abcdefghij'), Buffer.from('0123456789abcdef')],
    ['abc', Buffer.concat([Buffer.from('abc'), Buffer.alloc(13)])],
  ];
  for (const [given, equivalent] of cases) {
    assert.strictEqual(bcrypt.hashSync('pw', 4, given), bcrypt.hashSync('pw', 4, equivalent));
  }
});

test('a salt string given as salt is not parsed: its first 16 characters are the bytes', () => {
  const saltString = bcrypt.genSaltSync(4);
  const hash = bcrypt.hashSync('pw', 4, saltString);
  assert.strictEqual(hash, bcrypt.hashSync('pw', 4, Buffer.from(saltString.slice(0, 16))));
  assert.notStrictEqual(hash.slice(7, 29), saltString.slice(7, 29));
});

test('the 72-byte key rule, counted in UTF-8 bytes', () => {
  const h = (password) => bcrypt.hashSync(password, 4, ZERO_SALT);
  const a72 = 'a'.repeat(72);
  assert.strictEqual(h(a72), h(a72 + 'tail'));
  assert.strictEqual(h('b'.repeat(71)), h('b'.repeat(71) + '\u0000'));
  assert.notStrictEqual(h('b'.repeat(71)), h('b'.repeat(71) + 'c'));
  assert.notStrictEqual(h('short'), h('short\u0000'));
  const twoByte = '\u00e9'.repeat(36);
  assert.strictEqual(Buffer.byteLength(twoByte), 72);
  assert.strictEqual(h(twoByte), h(twoByte + 'x'));
  assert.notStrictEqual(h('\u00e9'.repeat(35)), h('\u00e9'.repeat(35) + 'x'));
});

test('string and byte-array passwords with the same bytes agree; empty is fine', () => {
  const text = 'p\u00e4ssw\u00f6rd \u{1f511}';
  assert.strictEqual(bcrypt.hashSync(text, 4, ZERO_SALT), bcrypt.hashSync(Buffer.from(text), 4, ZERO_SALT));
  assertHashShape(bcrypt.hashSync('', 4), 4);
});
