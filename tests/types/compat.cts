// Type-checked (never run) use of bcrypt-native/compat as code written for the
// `bcrypt` and `bcryptjs` packages uses it: their documented forms compile,
// misuse does not.
import bcrypt = require('bcrypt-native/compat');

export function useCallbacks(password: string, done: (stored: string) => void): void {
  bcrypt.genSalt(10, (error, salt) => {
    if (error) throw error;
    bcrypt.hash(password, salt, (hashError, stored) => {
      if (hashError) throw hashError;
      done(stored);
    });
  });
  bcrypt.genSalt((error, salt) => void [error, salt.length]);
  bcrypt.genSalt(10, 'a', (error, salt) => void [error, salt.length]);
  bcrypt.compare(password, '$2b$10$...', (error, same) => void [error, same === true]);
  bcrypt.hash(password, 10, (error, stored) => void [error, stored], (percent) => void percent);
}

// Callbacks annotated as users of each package annotate them.
export function annotatedCallbacks(password: string): void {
  // as for `bcrypt` (whose callbacks get undefined for "no error")
  bcrypt.hash(password, 10, (err: Error | undefined, hash: string) => void [err, hash]);
  bcrypt.compare(password, '$2b$10$...', (err: Error | undefined, same: boolean) => void [err, same]);
  bcrypt.genSalt(10, (err: Error | undefined, salt: string) => void [err, salt]);
  // as for bcryptjs (null for "no error", the result optional)
  bcrypt.hash(password, 10, (err: Error | null, hash?: string) => void [err, hash]);
  bcrypt.compare(password, '$2b$10$...', (err: Error | null, same?: boolean) => void [err, same]);
  bcrypt.genSalt(10, 'b', (err: Error | null, salt?: string) => void [err, salt]);
  // either way, loosely
  bcrypt.hash(password, 10, (err: unknown, hash: string) => void [err, hash]);
  bcrypt.hash(password, 10, (err: Error, hash: string) => void [err, hash]);
  const callback: bcrypt.Callback<string> = (err, hash) => void [err, hash];
  bcrypt.hash(password, 10, callback);
  // @ts-expect-error the result of hash is a string
  bcrypt.hash(password, 10, (err: Error | undefined, hash: number) => void [err, hash]);
  // @ts-expect-error the result of compare is a boolean
  bcrypt.compare(password, '$2b$10$...', (err: Error | null, same: string) => void [err, same]);
  // @ts-expect-error the error is an Error, not a string
  bcrypt.genSalt(10, (err: string, salt: string) => void [err, salt]);
}

export async function usePromises(password: string | Buffer, stored: string): Promise<boolean> {
  const salt: string = await bcrypt.genSalt();
  const withSalt: string = await bcrypt.hash(password, salt);
  const withRounds: string = await bcrypt.hash(password, 12, AbortSignal.timeout(1000));
  const rounds: number = bcrypt.getRounds(stored);
  const saltOf: string = bcrypt.getSalt(stored);
  const long: boolean = bcrypt.truncates(password);
  const sync: string = bcrypt.hashSync(password, bcrypt.genSaltSync(10, 'b'));
  // bcryptjs documents hashSync's rounds as optional (10)
  const noRounds: string = bcrypt.hashSync(password);
  const noRoundsSalt: string = bcrypt.genSaltSync();
  void [withSalt, withRounds, rounds, saltOf, long, sync, noRounds, noRoundsSalt];
  // @ts-expect-error minor is 'a' or 'b'
  bcrypt.genSaltSync(10, 'y');
  // @ts-expect-error compare takes the stored hash as a string
  void bcrypt.compare(password, Buffer.from(stored));
  // @ts-expect-error the Promise form needs its salt or rounds, as in both packages
  void bcrypt.hash(password);
  // @ts-expect-error rounds are a number or a salt string
  bcrypt.hashSync(password, { rounds: 10 });
  // @ts-expect-error a number is no password
  bcrypt.hashSync(42, 10);
  // @ts-expect-error getRounds needs the hash
  bcrypt.getRounds();
  return bcrypt.compare(password, stored);
}
