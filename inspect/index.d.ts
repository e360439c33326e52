// Type declarations for bcrypt-native/inspect (index.d.mts re-exports them
// for the ES module form).
import type { BcryptVersion, BytesLike } from '../index.js';

/**
 * The cost (4 to 31) of a stored hash string.
 * @throws {Error} code `"InvalidArg"`, message "Not a bcrypt hash string",
 *   for anything `verify` could never match a password against.
 */
export function getCost(hash: BytesLike): number;

/** The version text of a stored hash string; throws as {@link getCost}. */
export function getVersion(hash: BytesLike): BcryptVersion;

/** What {@link needsRehash} compares a stored hash with. */
export interface RehashOptions {
  /** The cost new hashes are made with, 4 to 31; default 12 (`DEFAULT_COST`). */
  cost?: number;
}

/**
 * True when the stored hash should be replaced: it is malformed (no password
 * can match it) or its cost is below `options.cost`.
 * @throws {RangeError} code `"InvalidArg"` for a cost that is not a whole
 *   number from 4 to 31.
 */
export function needsRehash(hash: BytesLike, options?: RehashOptions | null): boolean;

/** True when `password` is longer than the 72 bytes that bcrypt uses. */
export function truncates(password: BytesLike): boolean;

/**
 * Which build of the module serves the package in this process: `"native"`
 * for the native add-on, `"wasm"` for the WebAssembly build that is loaded
 * when no native binary fits this platform (or BCRYPT_NATIVE_BACKEND=wasm).
 */
export function backend(): 'native' | 'wasm';

/**
 * Why {@link backend} is what it is, as one line: each native binary tried,
 * in order, by its path in the package, with what became of it, joined by
 * `"; "`: `"loaded"`, `"damaged: …"` (cut short on disk, broken headers),
 * `"does not fit: …"` (another CPU's or platform's), `"failed to load: …"`
 * (the dynamic loader's message, such as a missing library) or
 * `"cannot be read: …"`. When no binary was there to try, the loader's message
 * saying so; under BCRYPT_NATIVE_BACKEND=wasm, `"BCRYPT_NATIVE_BACKEND=wasm"`.
 * For example
 * `"build/Release/bcrypt_native.node: failed to load: libfoo.so.1: cannot open shared object file: No such file or directory; prebuilds/linux-x64/node.napi.glibc.node: loaded"`.
 */
export function backendReason(): string;
