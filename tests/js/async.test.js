'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { entryPath, referenceVectors, throwsWith } = require('./helpers');
const bcrypt = require(entryPath);

const ZERO_SALT = Buffer.alloc(16);

async function rejectsWith(promise, code, message) {
  await assert.rejects(promise, (error) => {
    assert.ok(error instanceof Error);
    assert.strictEqual(error.code, code);
    assert.strictEqual(error.message, message);
    return true;
  });
}

test('hash gives what hashSync gives, for every reference vector', async () => {
  const vectors = referenceVectors();
  const hashes = await Promise.all(vectors.map((v) => bcrypt.hash(v.password, v.cost, v.salt)));
  hashes.forEach((hash, i) => assert.strictEqual(hash, vectors[i].hash));
});

test('hash defaults: cost 12 and a fresh salt each time', async () => {
  const [a, b] = await Promise.all([bcrypt.hash('pw'), bcrypt.hash('pw', null)]);
  for (const h of [a, b]) assert.match(h, /^\$2b\$12\$/);
  assert.notStrictEqual(a, b);
  assert.deepStrictEqual(await Promise.all([bcrypt.verify('pw', a), bcrypt.verify('pw', b)]), [true, true]);
});

test('hash salts are raw bytes, cut or zero-filled to 16', async () => {
  const short = Buffer.from('abc');
  assert.strictEqual(await bcrypt.hash('pw', 4, short), bcrypt.hashSync('pw', 4, Buffer.concat([short, Buffer.alloc(13)])));
  assert.strictEqual(await bcrypt.hash('pw', 4, Buffer.alloc(40, 1)), bcrypt.hashSync('pw', 4, Buffer.alloc(16, 1)));
  assert.strictEqual(await bcrypt.hash(Buffer.from('pw'), 10, 'salt'), bcrypt.hashSync('pw', 10, 'salt'));
});

test('an out-of-range cost rejects; the call itself does not throw', async () => {
  for (const cost of [3, 32]) {
    const promise = bcrypt.hash('pw', cost);
    assert.ok(promise instanceof Promise);
    await rejectsWith(promise, 'GenericFailure', `Cost needs to be between 4 and 31, got ${cost}`);
  }
});

test('verify answers like verifySync, false for anything malformed', async () => {
  const hash = bcrypt.hashSync('right', 4);
  const cases = [
    ['right', hash, true], ['wrong', hash, false], [Buffer.from('right'), Buffer.from(hash), true],
    ['right', 'not a hash', false], ['right', '', false], ['right', hash.replace('$04$', '$03$'), false],
    ['right', hash.replace('$2b$', '$2y$'), true],
  ];
  for (const [password, stored, expected] of cases) {
    assert.strictEqual(await bcrypt.verify(password, stored), expected);
    assert.strictEqual(bcrypt.verifySync(password, stored), expected);
  }
});

test('verify rejects hash bytes that are not UTF-8', async () => {
  await rejectsWith(bcrypt.verify('pw', new Uint8Array([0xff])), 'StringExpected', '');
});

test('genSalt: version and cost as given, 2b by default, new bytes each time', async () => {
  assert.match(await bcrypt.genSalt(10), /^\$2b\$10\$[./A-Za-z0-9]{21}[.Oeu]==$/);
  assert.match(await bcrypt.genSalt(10, '2a'), /^\$2a\$10\$/);
  assert.match(await bcrypt.genSalt(100, null), /^\$2b\$100\$/);
  assert.notStrictEqual(await bcrypt.genSalt(4), await bcrypt.genSalt(4));
});

test('argument failures throw synchronously, before anything is queued', () => {
  throwsWith(assert, () => bcrypt.hash(5), 'InvalidArg', 'Value is none of these types `Uint8Array`, `String`, ');
  throwsWith(assert, () => bcrypt.verify('pw', {}), 'InvalidArg', 'Value is none of these types `Uint8Array`, `String`, ');
  throwsWith(assert, () => bcrypt.hash('pw', 'x'), 'NumberExpected', /String/);
  throwsWith(assert, () => bcrypt.hash('pw', 4, 7), 'InvalidArg', /^Value is none of these types `String`/);
  throwsWith(assert, () => bcrypt.genSalt(), 'NumberExpected', /Undefined/);
  throwsWith(assert, () => bcrypt.genSalt(10, '3x'), 'InvalidArg', '3x is not a valid version');
  throwsWith(assert, () => bcrypt.genSalt(10, 5), 'StringExpected', /`Number 5 `/);
  for (const signal of [5, 'signal', true]) {
    throwsWith(assert, () => bcrypt.genSalt(4, null, signal), 'InvalidArg', 'Wrap AbortSignal failed');
  }
});

test('a wrong-typed argument leaves the signal untouched', () => {
  const controller = new AbortController();
  const mine = () => {};
  controller.signal.onabort = mine;
  assert.throws(() => bcrypt.hash(5, 4, null, controller.signal));
  assert.throws(() => bcrypt.verify('pw', null, controller.signal));
  assert.strictEqual(controller.signal.onabort, mine);
});

test('the signal gets an onabort function that replaces the user handler', async () => {
  const controller = new AbortController();
  controller.signal.onabort = () => assert.fail('replaced');
  const promise = bcrypt.genSalt(4, null, controller.signal);
  assert.strictEqual(typeof controller.signal.onabort, 'function');
  assert.strictEqual(controller.signal.onabort.name, 'onabort');
  await promise;
  controller.abort(); // after settling: nothing happens
  throwsWith(assert, () => controller.signal.onabort.call({}), 'InvalidArg', 'Unwrap async_task from AbortSignal failed');
});

test('a version error in genSalt comes after the signal got its registration', () => {
  const signal = {};
  assert.throws(() => bcrypt.genSalt(4, '2c', signal), /2c is not a valid version/);
  assert.strictEqual(typeof signal.onabort, 'function');
  assert.strictEqual(signal.onabort(), undefined);
});

test('a signal aborted before the call has no effect', async () => {
  const signal = AbortSignal.abort();
  assert.match(await bcrypt.hash('pw', 4, null, signal), /^\$2b\$04\$/);
});

test('many concurrent calls each settle once with the right value', async () => {
  const salt = Buffer.alloc(16, 7);
  const expected = bcrypt.hashSync('pw', 4, salt);
  const controller = new AbortController();
  const calls = [];
  for (let i = 0; i < 300; i += 1) {
    calls.push(bcrypt.hash('pw', 4, salt, i % 2 ? controller.signal : undefined));
    calls.push(bcrypt.verify('pw', expected, i % 3 ? controller.signal : null));
  }
  const results = await Promise.all(calls);
  results.forEach((value, i) => assert.strictEqual(value, i % 2 ? true : expected));
});
