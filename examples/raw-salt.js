'use strict';
// The salt argument of hash and hashSync is raw bytes. Reproducible hashes
// (for instance test fixtures) come from giving 16 bytes; a salt string from
// genSaltSync is NOT parsed there: its first 16 characters become the bytes.
const crypto = require('node:crypto');
const bcrypt = require('bcrypt-native');

const saltBytes = crypto.randomBytes(16);
const first = bcrypt.hashSync('password', 6, saltBytes);
const again = bcrypt.hashSync('password', 6, saltBytes);
console.log('same salt bytes, same hash:', first === again);

const saltString = bcrypt.genSaltSync(6);
const fromString = bcrypt.hashSync('password', 6, saltString);
const fromPrefix = bcrypt.hashSync('password', 6, Buffer.from(saltString.slice(0, 16)));
console.log('salt string used as its first 16 bytes:', fromString === fromPrefix);
console.log('salt field copied from the salt string:', fromString.slice(7, 29) === saltString.slice(7, 29));

// Only the first 72 bytes of a password count.
const long = 'x'.repeat(72);
console.log('72-byte limit:', bcrypt.verifySync(`${long}and more`, bcrypt.hashSync(long, 4)));
