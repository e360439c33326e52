'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const addonPath = path.join(root, 'build', 'Release', 'bcrypt_native.node');
const vectorsPath = path.resolve(root, '..', 'shared', 'vectors', 'bcrypt-reference.jsonl');

function referenceVectors() {
  return fs
    .readFileSync(vectorsPath, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => {
      const record = JSON.parse(line);
      return {
        password: Buffer.from(record.password_hex, 'hex'),
        salt: Buffer.from(record.salt_hex, 'hex'),
        cost: record.cost,
        hash: record.hash,
      };
    });
}

// Asserts that fn throws an Error with the given code and message.
function throwsWith(assert, fn, code, message) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof Error, 'an Error');
    assert.strictEqual(error.code, code);
    if (message instanceof RegExp) {
      assert.match(error.message, message);
    } else if (message !== undefined) {
      assert.strictEqual(error.message, message);
    }
    return true;
  });
}

const ALPHABET = './ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

module.exports = { root, addonPath, referenceVectors, throwsWith, ALPHABET };
