// The ES module entry: named imports, or the whole module as the default import.
import bcrypt, { hashSync, verifySync, genSaltSync, DEFAULT_COST } from 'bcrypt-native';

const stored = hashSync('correct horse battery staple', 10);
console.log('hash:      ', stored);
console.log('verifies:  ', verifySync('correct horse battery staple', stored));
console.log('salt:      ', genSaltSync(DEFAULT_COST));
console.log('same module object:', bcrypt.hashSync === hashSync);
