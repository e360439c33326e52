// Type-checked (never run) use of bcrypt-native/compat as code written for the
// `bcrypt` and `bcryptjs` packages uses it.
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

export async function usePromises(password: string | Buffer, stored: string): Promise<boolean> {
  const salt: string = await bcrypt.genSalt();
  const withSalt: string = await bcrypt.hash(password, salt);
  const withRounds: string = await bcrypt.hash(password, 12, AbortSignal.timeout(1000));
  const rounds: number = bcrypt.getRounds(stored);
  const saltOf: string = bcrypt.getSalt(stored);
  const long: boolean = bcrypt.truncates(password);
  const sync: string = bcrypt.hashSync(password, bcrypt.genSaltSync(10, 'b'));
  void [withSalt, withRounds, rounds, saltOf, long, sync];
  // @ts-expect-error minor is 'a' or 'b'
  bcrypt.genSaltSync(10, 'y');
  // @ts-expect-error compare takes the stored hash as a string
  void bcrypt.compare(password, Buffer.from(stored));
  return bcrypt.compare(password, stored);
}
