'use strict';
// What the add-on takes as a password: a string (its UTF-8 bytes) or a
// Uint8Array such as a Buffer (its bytes). bcrypt keys on the first 72.
const { types } = require('node:util');

const KEY_BYTES = 72;

function isPasswordLike(value) {
  return typeof value === 'string' || types.isUint8Array(value);
}

function byteLengthOf(password) {
  return typeof password === 'string' ? Buffer.byteLength(password, 'utf8') : password.length;
}

// True when bcrypt ignores part of the password: two passwords that agree in
// their first 72 bytes verify against each other's hash.
function truncates(password) {
  if (!isPasswordLike(password)) {
    throw Object.assign(new TypeError('password must be a string or Buffer'), { code: 'InvalidArg' });
  }
  return byteLengthOf(password) > KEY_BYTES;
}

module.exports = { isPasswordLike, truncates };
