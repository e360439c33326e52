'use strict';
// Hash a password, check it, and show a salt string.
const bcrypt = require('bcrypt-native');

const hash = bcrypt.hashSync('correct horse battery staple', 10);
console.log('hash:      ', hash);
console.log('verifies:  ', bcrypt.verifySync('correct horse battery staple', hash));
console.log('wrong one: ', bcrypt.verifySync('Tr0ub4dor&3', hash));
console.log('salt:      ', bcrypt.genSaltSync(bcrypt.DEFAULT_COST));
