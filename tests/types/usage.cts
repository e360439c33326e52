// Type-checked (never run) use of the CommonJS entry: what compiles, and what
// must not compile, each marked as an expected error.
import bcrypt = require('bcrypt-native');

export async function useCommonJs(stored: string): Promise<boolean> {
  const fromString: string = bcrypt.hashSync('password');
  const withCost: string = bcrypt.hashSync(Buffer.from('password'), 10, new Uint8Array(16));
  const nullCost: string = bcrypt.hashSync('password', null, null);
  const matches: boolean = bcrypt.verifySync(new Uint8Array([1, 2]), fromString);
  const salt: string = bcrypt.genSaltSync(bcrypt.DEFAULT_COST, '2a');
  const cost: 12 = bcrypt.DEFAULT_COST;

  const hashed: string = await bcrypt.hash('password', undefined, undefined, AbortSignal.timeout(1000));
  const verified: boolean = await bcrypt.verify('password', hashed, new AbortController().signal);
  const asyncSalt: string = await bcrypt.genSalt(10, null, null);

  try {
    bcrypt.hashSync('password', 3);
  } catch (error) {
    const code: bcrypt.ErrorCode = (error as bcrypt.BcryptNativeError).code;
    if (code === 'Cancelled') {
      const abort = error as bcrypt.AbortError;
      const name: 'AbortError' = abort.name;
      void name;
    }
  }

  // @ts-expect-error a number is not a password
  bcrypt.hashSync(42);
  // @ts-expect-error the cost is a number, not a string
  bcrypt.hashSync('password', '10');
  // @ts-expect-error clamped arrays are refused
  bcrypt.verifySync(new Uint8ClampedArray(2), stored);
  // @ts-expect-error genSaltSync needs a cost
  bcrypt.genSaltSync();
  // @ts-expect-error only the four version texts
  bcrypt.genSaltSync(10, '2c');
  // @ts-expect-error verify needs the stored hash
  void bcrypt.verify('password');
  // @ts-expect-error the salt is raw bytes: a salt string would be hashed as its first 16 characters
  bcrypt.hashSync('password', 10, bcrypt.genSaltSync(10));
  // @ts-expect-error nor does the Promise form take a salt string
  void bcrypt.hash('password', 10, '$2b$10$abcdefghijklmnopqrstuu');
  // @ts-expect-error a callback is no signal: the Promise functions take none
  void bcrypt.verify('password', stored, (error: unknown, ok: boolean) => [error, ok]);
  // @ts-expect-error the signal is an AbortSignal
  void bcrypt.genSalt(10, null, { onabort: null });
  // @ts-expect-error the task classes cannot be constructed
  new bcrypt.HashTask();

  void [withCost, nullCost, matches, salt, cost, verified, asyncSalt];
  return matches;
}
