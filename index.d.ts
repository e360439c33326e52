// Type declarations for bcrypt-native (CommonJS entry; index.d.mts re-exports
// them for the ES module entry).

/**
 * Bytes given as a string (its UTF-8 bytes) or as an unsigned 8-bit typed
 * array such as a `Uint8Array` or a `Buffer` (its bytes, only those inside
 * the view). Other typed arrays, `Uint8ClampedArray`, `DataView` and
 * `ArrayBuffer` are refused with code `"InvalidArg"`.
 */
export type BytesLike = string | Uint8Array;

/** The version text of a salt string. Hash strings are always made as `"2b"`. */
export type BcryptVersion = '2a' | '2b' | '2x' | '2y';

/**
 * Raw salt bytes for `hash` and `hashSync`: the first 16 bytes are used, fewer
 * are padded with zero bytes. Declared as bytes only: the functions also take
 * a string here, as its UTF-8 bytes, which is almost always a mistake (a salt
 * STRING such as one from `genSaltSync` is not parsed: its first 16
 * characters, 7 of them the fixed `"$2b$10$"`, would be the salt). To hash with
 * a salt string, use `bcrypt-native/compat`.
 */
export type SaltBytes = Uint8Array;

/**
 * The signal parameter's type. Passing an `AbortSignal` replaces its
 * `onabort` property with the module's own handler; listen with
 * `addEventListener('abort', ...)`.
 * @deprecated use `AbortSignal`; kept so that code naming it still compiles.
 */
export type AbortSignalLike = AbortSignal;

/** The `code` of every error that the module's functions throw or reject with. */
export type ErrorCode =
  | 'Ok' | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected'
  | 'FunctionExpected' | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected'
  | 'GenericFailure' | 'PendingException' | 'Cancelled' | 'EscapeCalledTwice'
  | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull' | 'Closing'
  | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected' | 'WouldDeadlock' | 'NoExternalBuffersAllowed'
  | 'Unknown';

/** An error thrown or rejected by the module: a plain `Error` with a `code`. */
export interface BcryptNativeError extends Error {
  code: ErrorCode;
  cause?: unknown;
}

/** The rejection of a task cancelled through its abort signal before it started. */
export interface AbortError extends BcryptNativeError {
  name: 'AbortError';
  message: 'AbortError';
  code: 'Cancelled';
}

/**
 * Hashes `password` on the thread pool. Resolves with a 60-character `"$2b$"`
 * hash string.
 * @param cost 4 to 31; `undefined` or `null` means 12. A cost outside 4..31
 *   rejects (code `"GenericFailure"`) rather than throwing.
 * @param salt raw salt bytes ({@link SaltBytes}): the first 16 bytes are
 *   used, fewer are padded with zero bytes. Absent: 16 random bytes, which is
 *   what storing passwords wants; give bytes only to reproduce a known hash.
 * @param signal cancels the work while it still waits in the pool's queue;
 *   the Promise then rejects with an {@link AbortError}.
 * @throws {BcryptNativeError} synchronously, for arguments of the wrong type.
 */
export function hash(
  password: BytesLike,
  cost?: number | null,
  salt?: SaltBytes | null,
  signal?: AbortSignal | null,
): Promise<string>;

/**
 * Checks `password` against a stored hash string (versions 2a, 2b, 2x, 2y) on
 * the thread pool. Resolves `false` for a malformed hash string. Rejects with
 * code `"StringExpected"` when `hash` is given as bytes that are not UTF-8.
 * @throws {BcryptNativeError} synchronously, for arguments of the wrong type.
 */
export function verify(
  password: BytesLike,
  hash: BytesLike,
  signal?: AbortSignal | null,
): Promise<boolean>;

/**
 * Hashes `password` on the calling thread and returns the 60-character
 * `"$2b$"` hash string. Arguments as for {@link hash}.
 * @throws {BcryptNativeError} `"GenericFailure"` for a cost outside 4..31,
 *   `"InvalidArg"` / `"NumberExpected"` for arguments of the wrong type.
 */
export function hashSync(password: BytesLike, cost?: number | null, salt?: SaltBytes | null): string;

/**
 * Makes a salt string (`"$2b$12$"` and 24 characters) on the thread pool.
 * @param cost required; written as given (no range check).
 * @param version `undefined` or `null` means `"2b"`.
 * @throws {BcryptNativeError} synchronously: `"NumberExpected"` for a missing
 *   cost, `"InvalidArg"` for another version text.
 */
export function genSalt(
  cost: number,
  version?: BcryptVersion | null,
  signal?: AbortSignal | null,
): Promise<string>;

/**
 * Checks `password` against a stored hash string on the calling thread.
 * Returns `false` for a malformed hash string.
 * @throws {BcryptNativeError} `"StringExpected"` for a hash given as non-UTF-8
 *   bytes, `"InvalidArg"` for arguments of the wrong type.
 */
export function verifySync(password: BytesLike, hash: BytesLike): boolean;

/** The cost used when none is given: 12. */
export const DEFAULT_COST: 12;

/**
 * Makes a salt string on the calling thread. Arguments as for {@link genSalt}.
 * @throws {BcryptNativeError} `"NumberExpected"` for a missing cost,
 *   `"InvalidArg"` for another version text.
 */
export function genSaltSync(cost: number, version?: BcryptVersion | null): string;

/** Names the background work of `verify`; cannot be constructed. */
export class VerifyTask {
  private constructor();
}

/** Names the background work of `hash`; cannot be constructed. */
export class HashTask {
  private constructor();
}

/** Names the background work of `genSalt`; cannot be constructed. */
export class SaltTask {
  private constructor();
}
