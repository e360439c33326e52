'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { entryPath, referenceVectors, throwsWith } = require('./helpers');
const bcrypt = require(entryPath);

const SALT = Buffer.from('0123456789abcdef');
const HASH = bcrypt.hashSync('secret', 4, SALT);

test('every reference vector verifies, and fails with a changed password', () => {
  for (const { password, hash } of referenceVectors()) {
    assert.strictEqual(bcrypt.verifySync(password, hash), true);
    const changed = Buffer.concat([password, Buffer.from('!')]);
    if (password.length < 72) assert.strictEqual(bcrypt.verifySync(changed, hash), false);
  }
});

test('the four versions and the "+N" cost form verify alike', () => {
  for (const version of ['2a', '2x', '2y', '2b']) {
    const stored = `$${version}${HASH.slice(3)}`;
    assert.strictEqual(bcrypt.verifySync('secret', stored), true, version);
    assert.strictEqual(bcrypt.verifySync('other', stored), false, version);
  }
  assert.strictEqual(bcrypt.verifySync('secret', HASH.replace('$04$', '$+4$')), true);
});

test('malformed hash strings give false, never an error', () => {
  const replaceAt = (offset, text) => HASH.slice(0, offset) + text + HASH.slice(offset + text.length);
  const malformed = [
    '', HASH.slice(0, 59), `${HASH}.`, `${HASH}\n`, replaceAt(20, '\u00e9').slice(0, 60),
    replaceAt(0, '#'), replaceAt(3, '#'), replaceAt(6, '#'), replaceAt(1, '2c'), replaceAt(1, '1a'),
    replaceAt(4, '1a'), replaceAt(4, 'a1'), replaceAt(4, ' 5'), replaceAt(4, '5+'),
    replaceAt(4, '03'), replaceAt(4, '32'), replaceAt(4, '99'),
    replaceAt(10, '='), replaceAt(40, '='), replaceAt(27, '=='), replaceAt(58, '=='),
    replaceAt(28, 'P'), replaceAt(59, 'D'),
  ];
  for (const stored of malformed) {
    assert.strictEqual(bcrypt.verifySync('secret', stored), false, JSON.stringify(stored));
  }
});

test('a hash given as bytes answers like the string; non-UTF-8 bytes throw', () => {
  assert.strictEqual(bcrypt.verifySync('secret', Buffer.from(HASH)), true);
  assert.strictEqual(bcrypt.verifySync(Buffer.from('secret'), new Uint8Array(Buffer.from(HASH))), true);
  throwsWith(assert, () => bcrypt.verifySync('secret', Buffer.from([0xff])), 'StringExpected', '');
  throwsWith(assert, () => bcrypt.verifySync('secret', Buffer.from([0xc0, 0x80])), 'StringExpected', '');
});

test('only the first 72 key bytes count', () => {
  const long = 'k'.repeat(72);
  const stored = bcrypt.hashSync(long, 4, SALT);
  assert.strictEqual(bcrypt.verifySync(`${long}anything after`, stored), true);
  assert.strictEqual(bcrypt.verifySync('k'.repeat(71), stored), false);
});

test('the password is converted before the hash', () => {
  throwsWith(assert, () => bcrypt.verifySync(1, 2), 'InvalidArg', /^Value is none of these types `String`/);
  throwsWith(assert, () => bcrypt.verifySync('pw'), 'InvalidArg', /^Value is none of these types/);
});
