'use strict';
// Every export, every argument position, every kind of JavaScript value: the
// documented error code or result, never a crash or a hang. The table of
// outcomes is printed as test diagnostics.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { entryPath } = require('./helpers');
const bcrypt = require(entryPath);

const STORED = bcrypt.hashSync('password', 4, Buffer.alloc(16));
const revoked = Proxy.revocable({}, {});
revoked.revoke();
const detached = new Uint8Array(8);
structuredClone(detached.buffer, { transfer: [detached.buffer] });

// name, value, kind: which conversion rule the value falls under.
const VALUES = [
  ['undefined', undefined, 'absent'],
  ['null', null, 'absent'],
  ['NaN', NaN, 'number'],
  ['-1', -1, 'number'],
  ['2^32', 2 ** 32, 'number'],
  ['1.5', 1.5, 'number'],
  ['true', true, 'other'],
  ['lone surrogate string', 'a\uD800b\uDFFF', 'string'],
  ['symbol', Symbol('s'), 'other'],
  ['BigInt', 10n, 'other'],
  ['throwing getter object', { get length() { throw new Error('getter'); } }, 'object'],
  ['throwing toJSON object', { toJSON() { throw new Error('toJSON threw'); } }, 'object'],
  ['proxy', new Proxy({}, {}), 'object'],
  ['revoked proxy', revoked.proxy, 'object'],
  ['detached Uint8Array', detached, 'bytes'],
  ['frozen object', Object.freeze({}), 'object'],
  ['AbortSignal', new AbortController().signal, 'object'],
  ['Uint16Array', new Uint16Array(2), 'object'],
  ['function', function named() {}, 'function'],
];

// Valid arguments for each export; one position at a time is replaced.
const EXPORTS = {
  hashSync: { args: ['password', 4, Buffer.alloc(16)], roles: ['password', 'cost', 'salt'] },
  verifySync: { args: ['password', STORED], roles: ['password', 'password'] },
  genSaltSync: { args: [4, '2b'], roles: ['u32', 'string'] },
  hash: { args: ['password', 4, Buffer.alloc(16), undefined], roles: ['password', 'cost', 'salt', 'signal'] },
  verify: { args: ['password', STORED, undefined], roles: ['password', 'password', 'signal'] },
  genSalt: { args: [4, '2b', undefined], roles: ['u32', 'string', 'signal'] },
};

// The documented code for a value in a role: 'ok', 'ok-or-false', a Status
// name, 'cost' (the cost error, GenericFailure), or null where the outcome is
// not fixed beyond "no crash" (throwing getters, proxies, frozen signals).
function expected(role, kind, name) {
  const isBytes = kind === 'bytes';
  switch (role) {
    case 'password':
      return kind === 'string' || isBytes ? 'ok' : 'InvalidArg';
    case 'salt':
      return kind === 'absent' || kind === 'string' || isBytes ? 'ok' : 'InvalidArg';
    case 'cost':
      if (kind === 'absent') return 'ok';
      return kind === 'number' ? 'GenericFailure' : 'NumberExpected';
    case 'u32':
      return kind === 'number' ? 'ok' : 'NumberExpected';
    case 'string':
      if (kind === 'absent') return 'ok';
      if (kind === 'string') return 'InvalidArg';
      // JSON.stringify renders the value for the message; what it throws goes back as is.
      if (name === 'throwing toJSON object') return 'thrown:toJSON threw';
      if (name === 'throwing getter object') return 'thrown:getter';
      return kind === 'object' && name !== 'revoked proxy' ? 'StringExpected' : null;
    case 'signal':
      if (kind === 'absent' || kind === 'bytes' || name === 'AbortSignal' || name === 'proxy') return 'ok';
      // A primitive cannot carry the registration list: napi_wrap refuses it.
      return kind === 'object' || kind === 'function' ? null : 'InvalidArg';
    default:
      return null;
  }
}

async function outcome(fn, args) {
  try {
    const result = fn(...args);
    if (result instanceof Promise) {
      try {
        const value = await result;
        return { how: 'resolved', code: 'ok', shown: typeof value };
      } catch (error) {
        return { how: 'rejected', code: error.code ?? error.message, error };
      }
    }
    return { how: 'returned', code: 'ok', shown: typeof result };
  } catch (error) {
    return { how: 'threw', code: error && error.code, error };
  }
}

test('every export gives the documented outcome for every kind of value in every position', async (t) => {
  const rows = [];
  for (const [fnName, { args, roles }] of Object.entries(EXPORTS)) {
    for (let position = 0; position < args.length; position += 1) {
      for (const [name, value, kind] of VALUES) {
        const called = args.slice();
        called[position] = value;
        const got = await outcome(bcrypt[fnName], called);
        const want = expected(roles[position], kind, name);
        const where = `${fnName} argument ${position} (${roles[position]}) = ${name}`;
        if (want !== null && want.startsWith('thrown:')) {
          assert.strictEqual(got.how, 'threw', where);
          assert.strictEqual(got.error.message, want.slice('thrown:'.length), where);
          assert.strictEqual(got.error.code, undefined, where);
        } else if (want === 'ok') {
          assert.strictEqual(got.code, 'ok', `${where}: ${got.code} ${got.error && got.error.message}`);
        } else if (want !== null) {
          assert.strictEqual(got.code, want, `${where}: ${got.error && got.error.message}`);
        }
        // Argument errors are thrown synchronously; computation errors reject.
        if (got.how === 'rejected') {
          assert.ok(['hash', 'verify', 'genSalt'].includes(fnName), where);
          assert.strictEqual(got.code, 'GenericFailure', where);
        }
        rows.push(`| ${fnName} | ${position} ${roles[position]} | ${name} | ${got.how} ` +
          `${got.code === 'ok' ? got.shown : `${got.code}: ${JSON.stringify(got.error && got.error.message)}`} |`);
      }
    }
  }
  for (const row of rows) t.diagnostic(row);
});

test('a 100 MB password string is hashed and verified by its first 72 bytes', () => {
  let huge = 'x'.repeat(100 * 1024 * 1024);
  const hash = bcrypt.hashSync(huge, 4, Buffer.alloc(16));
  assert.strictEqual(hash, bcrypt.hashSync('x'.repeat(72), 4, Buffer.alloc(16)));
  assert.strictEqual(bcrypt.verifySync(huge, hash), true);
  // As a hash argument it is simply not a hash string.
  assert.strictEqual(bcrypt.verifySync('x', huge), false);
  huge = null;
});

test('a 100 MB string as a version text is refused as an invalid version', () => {
  assert.throws(() => bcrypt.genSaltSync(4, 'v'.repeat(100 * 1024 * 1024)), (error) => {
    assert.strictEqual(error.code, 'InvalidArg');
    assert.ok(error.message.endsWith(' is not a valid version'));
    return true;
  });
});

test('arguments of 1, 1.5 and 2 GiB: only the bytes each computation reads are copied, and the outcome is theirs', () => {
  const fixture = path.join(__dirname, 'fixtures', 'huge_inputs.js');
  const report = JSON.parse(execFileSync(process.execPath, [fixture], { encoding: 'utf8' }));
  for (const outcome of report.outcomes) {
    assert.deepStrictEqual(outcome, { size: outcome.size, hashSync: true, hash: true, salt: true, verifySync: true, verify: true });
  }
  assert.deepStrictEqual(report.outcomes.map((outcome) => outcome.size), [2 ** 30, 1.5 * 2 ** 30, 2 ** 31]);
  assert.deepStrictEqual(report.valid, { verifySync: false, verify: false });
  assert.deepStrictEqual(report.notUtf8, { verifySync: 'StringExpected', verify: 'StringExpected' });
  // A copy of any one argument would add at least 1 GiB. (AddressSanitizer's
  // shadow of the arguments, an eighth of their size, may add a few hundred MiB.)
  assert.ok(report.grewBy < 768 * 2 ** 20, `the process grew by ${report.grewBy} bytes`);
});

// Each string converts to the same first 72 bytes as its whole UTF-8 (as
// Buffer.from gives it), whatever character straddles byte 72.
const STRADDLING = [
  ['2-byte character over byte 72', 'x'.repeat(71) + 'é'],
  ['3-byte character over byte 72', 'x'.repeat(70) + '€'],
  ['4-byte character over byte 72', 'x'.repeat(69) + '😀'],
  ['4-byte character ending at byte 72', 'x'.repeat(68) + '😀'],
  ['4-byte character starting at byte 72', 'x'.repeat(72) + '😀'],
  ['4-byte character from byte 71', 'x'.repeat(71) + '😀tail'],
  ['lone high surrogate at byte 71', 'x'.repeat(71) + '\uD800'],
  ['lone high surrogate then more', 'x'.repeat(70) + '\uD800yz'],
  ['lone low surrogate at byte 71', 'x'.repeat(71) + '\uDC00a'],
  ['high surrogate and a character not its pair', 'x'.repeat(70) + '\uD83Dé'],
  ['two-byte characters only', 'é'.repeat(40)],
  ['exactly 72 bytes', 'é'.repeat(36)],
  ['71 bytes', 'x'.repeat(69) + 'é'],
];

test('a string password converts to the same key as its whole UTF-8, whatever straddles byte 72', async () => {
  const salt = Buffer.alloc(16, 3);
  for (const [name, text] of STRADDLING) {
    const whole = Buffer.from(text, 'utf8');
    const expectedHash = bcrypt.hashSync(whole, 4, salt);
    assert.strictEqual(bcrypt.hashSync(text, 4, salt), expectedHash, name);
    assert.strictEqual(await bcrypt.hash(text, 4, salt), expectedHash, name);
    assert.strictEqual(bcrypt.verifySync(text, expectedHash), true, name);
    assert.strictEqual(await bcrypt.verify(text, expectedHash), true, name);
    // As a salt, its first 16 bytes; a character straddles byte 16 too.
    const asSalt = 'x'.repeat(15) + text.slice(-2);
    assert.strictEqual(bcrypt.hashSync('pw', 4, asSalt), bcrypt.hashSync('pw', 4, Buffer.from(asSalt)), name);
  }
});

test('a hash argument longer than a hash string is no match when it is valid UTF-8 and StringExpected when not', async () => {
  // Long ones are read for UTF-8 in pieces (on the WebAssembly build): a
  // sequence that straddles two of them is read whole.
  const cases = [];
  for (const offset of [0, 1, 2, 3]) {
    const valid = Buffer.from('a'.repeat(offset) + 'é€😀'.repeat(22000));
    cases.push([`valid, offset ${offset}`, valid, false]);
    cases.push([`an unfinished sequence at the end, offset ${offset}`, Buffer.concat([valid, Buffer.from([0xf0, 0x9f])]), 'StringExpected']);
  }
  const badInTheMiddle = Buffer.alloc(200000, 0x61);
  badInTheMiddle[65535] = 0xc3; // a lead byte whose continuation is missing, across a piece boundary
  cases.push(['lead byte without continuation at 65535', badInTheMiddle, 'StringExpected']);
  cases.push([`${STORED} then a newline`, Buffer.from(`${STORED}\n`), false]);
  cases.push(['the stored hash and a 0xFF', Buffer.concat([Buffer.from(STORED), Buffer.from([0xff])]), 'StringExpected']);
  for (const [name, hash, expectedOutcome] of cases) {
    const outcomes = [
      (() => { try { return bcrypt.verifySync('password', hash); } catch (error) { return error.code; } })(),
      await bcrypt.verify('password', hash).catch((error) => error.code),
    ];
    assert.deepStrictEqual(outcomes, [expectedOutcome, expectedOutcome], name);
  }
  // A hash string longer than 60 bytes: any character after the 60th.
  for (const tail of ['x', 'é', '😀', '\uD800']) {
    assert.strictEqual(bcrypt.verifySync('password', STORED + tail), false, tail);
    assert.strictEqual(await bcrypt.verify('password', STORED + tail), false, tail);
  }
});
