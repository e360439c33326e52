// Type-checked (never run) use of the ES module entry: named and default imports.
import bcrypt, { hash, verify, hashSync, genSalt, verifySync, genSaltSync, DEFAULT_COST } from 'bcrypt-native';
import type { BytesLike, BcryptVersion } from 'bcrypt-native';

const password: BytesLike = new TextEncoder().encode('password');
const version: BcryptVersion = '2y';

const stored: string = hashSync(password, DEFAULT_COST);
const same: boolean = verifySync(password, stored) === bcrypt.verifySync(password, stored);
const salt: string = genSaltSync(4, version);
const pending: Promise<string> = hash(password, 4, null, AbortSignal.timeout(500));
const checked: Promise<boolean> = verify(password, stored);
const saltLater: Promise<string> = genSalt(4);
const sameFunction: boolean = bcrypt.hash === hash;

// @ts-expect-error verifySync returns a boolean, not a string
const wrong: string = verifySync(password, stored);

export { same, salt, pending, checked, saltLater, sameFunction, wrong };
