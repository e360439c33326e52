'use strict';
// bcryptjs, an independent implementation, reads our strings and we read its.
const test = require('node:test');
const assert = require('node:assert');
const bcryptjs = require('bcryptjs');
const { entryPath } = require('./helpers');
const bcrypt = require(entryPath);

const PASSWORDS = ['', 'password', 'p\u00e4ssw\u00f6rd \u{1f511}', 'x'.repeat(71), 'y'.repeat(100)];

test('strings made by hashSync verify in bcryptjs', () => {
  for (const password of PASSWORDS) {
    const hash = bcrypt.hashSync(password, 4);
    assert.strictEqual(bcryptjs.compareSync(password, hash), true, password);
    assert.strictEqual(bcryptjs.compareSync(`${password}?`, hash), password.length >= 72, password);
  }
});

test('strings made by bcryptjs verify with verifySync and verify', async () => {
  for (const password of PASSWORDS) {
    const hash = bcryptjs.hashSync(password, 4);
    assert.strictEqual(bcrypt.verifySync(password, hash), true, password);
    assert.strictEqual(await bcrypt.verify(password, hash), true, password);
    assert.strictEqual(bcrypt.verifySync('not it', hash), false);
  }
});

test('a salt string from genSaltSync drives bcryptjs to the same digest as our hash', () => {
  const salt = bcrypt.genSaltSync(5);
  const theirs = bcryptjs.hashSync('shared', salt.slice(0, 29));
  assert.strictEqual(theirs.slice(0, 29), salt.slice(0, 29));
  assert.strictEqual(bcrypt.verifySync('shared', theirs), true);
});
