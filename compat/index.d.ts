// Type declarations for bcrypt-native/compat, the entry with the calling
// conventions of the `bcrypt` and `bcryptjs` packages (index.d.mts re-exports
// them for the ES module form).

/** A password: a string (its UTF-8 bytes), or a Buffer / Uint8Array (its bytes). */
export type Data = string | Uint8Array;

/**
 * A Node-style callback: `(error)` on failure, `(null, result)` on success,
 * always on a later tick. Declared so that a callback annotated as for either
 * package compiles: `(err: Error | undefined, hash: string)` as for `bcrypt`,
 * `(err: Error | null, hash?: string)` as for bcryptjs; a result of another
 * type does not.
 */
export type Callback<T> = {
  // A method's parameters are compared both ways, so an `error` declared as
  // either `Error | null` or `Error | undefined` by the caller fits.
  bivarianceHack(error: Error | null | undefined, result: T): void;
}['bivarianceHack'];

/** bcryptjs's progress callback: called once, with 1, when the work is done. */
export type ProgressCallback = (percent: number) => void;

/** Makes a 29-character salt string such as `"$2b$10$"` and 22 characters. */
export function genSaltSync(rounds?: number, minor?: 'a' | 'b'): string;

/**
 * Makes a salt string on the thread pool. `rounds` defaults to 10 (as do 0
 * and NaN) and is moved into 4..31; `minor` is `'a'` or `'b'` (default).
 */
export function genSalt(rounds?: number, minor?: 'a' | 'b', signal?: AbortSignal): Promise<string>;
export function genSalt(callback: Callback<string>): void;
export function genSalt(rounds: number, callback: Callback<string>, signal?: AbortSignal): void;
export function genSalt(rounds: number, minor: 'a' | 'b', callback: Callback<string>, signal?: AbortSignal): void;

/**
 * Hashes `data` with a salt string (`$2a$`, `$2b$` or `$2y$`, a cost of 04 to
 * 30 and 22 salt characters; a whole hash string also serves) or with a
 * number of rounds (a fresh random salt; absent, 0 or NaN: 10; above 30:
 * refused with "Invalid salt..."). The result keeps the salt's version.
 */
export function hashSync(data: Data, saltOrRounds?: string | number): string;

/**
 * As {@link hashSync}, on the thread pool; `saltOrRounds` is required here, as
 * in both packages.
 */
export function hash(data: Data, saltOrRounds: string | number, signal?: AbortSignal): Promise<string>;
export function hash(
  data: Data,
  saltOrRounds: string | number,
  callback: Callback<string>,
  progress?: ProgressCallback,
  signal?: AbortSignal,
): void;
export function hash(data: Data, saltOrRounds: string | number, callback: Callback<string>, signal?: AbortSignal): void;

/**
 * True when `data` matches the stored hash string; false for a malformed one
 * and, as in the `bcrypt` package, for one of cost 31.
 */
export function compareSync(data: Data, encrypted: string): boolean;

/** As {@link compareSync}, on the thread pool. */
export function compare(data: Data, encrypted: string, signal?: AbortSignal): Promise<boolean>;
export function compare(
  data: Data,
  encrypted: string,
  callback: Callback<boolean>,
  progress?: ProgressCallback,
  signal?: AbortSignal,
): void;
export function compare(data: Data, encrypted: string, callback: Callback<boolean>, signal?: AbortSignal): void;

/**
 * The cost field of a hash or salt string; throws "invalid hash provided"
 * without one.
 */
export function getRounds(encrypted: string): number;

/** The salt string (first 29 characters) of a hash string. */
export function getSalt(encrypted: string): string;

/** True when `password` is longer than the 72 bytes that bcrypt uses. */
export function truncates(password: Data): boolean;
