// Type-checked (never run) use of bcrypt-native/inspect, with the compat
// entry's ES module form beside it.
import { backend, backendReason, getCost, getVersion, needsRehash, truncates } from 'bcrypt-native/inspect';
import compat, { compare } from 'bcrypt-native/compat';
import type { BcryptVersion } from 'bcrypt-native';

const stored = '$2a$10$abcdefghijklmnopqrstuuyvPXIbu7xe6/CED2DzX8z6Si09MlzlW';
const cost: number = getCost(stored);
const version: BcryptVersion = getVersion(Buffer.from(stored));
const stale: boolean = needsRehash(stored, { cost: 12 }) || needsRehash(stored);
const long: boolean = truncates(new Uint8Array(80));
const same: boolean = compat.compare === compare;
const build: 'native' | 'wasm' = backend();
const why: string = backendReason();

// @ts-expect-error the wanted cost is a number
needsRehash(stored, { cost: '12' });
// @ts-expect-error the reason is text, not a list
backendReason().forEach(() => {});

export { cost, version, stale, long, same, build, why };
