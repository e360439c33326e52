'use strict';
// JavaScript that runs in the middle of a call (a setter on the signal
// object, a throwing toString or getter) must not reach freed memory or
// change which error the caller receives.
const test = require('node:test');
const assert = require('node:assert');
const { entryPath } = require('./helpers');
const bcrypt = require(entryPath);

function signalWithSetter(onSet) {
  const signal = {};
  Object.defineProperty(signal, 'onabort', { set: onSet, configurable: true });
  return signal;
}

test('a salt whose buffer the signal setter detaches or shrinks is read before that', async () => {
  const expected = bcrypt.hashSync('pw', 4, Buffer.alloc(16, 0x41));
  const detached = new Uint8Array(1024).fill(0x41);
  const resizable = new ArrayBuffer(1024, { maxByteLength: 4096 });
  const shrunk = new Uint8Array(resizable).fill(0x41);
  const cases = [
    [detached, () => structuredClone(detached.buffer, { transfer: [detached.buffer] })],
    [shrunk, () => resizable.resize(0)],
  ];
  for (const [salt, spoil] of cases) {
    const hash = await bcrypt.hash('pw', 4, salt, signalWithSetter(spoil));
    assert.strictEqual(salt.length, 0, 'the setter ran');
    assert.strictEqual(hash, expected);
  }
});

test('a thrown value whose toString throws keeps its own cause', () => {
  const cause = new Error('the real cause');
  const thrown = { toString() { throw new Error('toString'); }, cause };
  assert.throws(() => bcrypt.genSaltSync(4, { toJSON() { throw thrown; } }), (error) => {
    assert.strictEqual(error.code, 'GenericFailure');
    assert.strictEqual(error.message, '');
    assert.strictEqual(error.cause, cause);
    return true;
  });
});

test('a cause getter that throws: what it throws becomes the cause', () => {
  const raised = new Error('from the getter');
  const thrown = { toString() { return 'thrown'; }, get cause() { throw raised; } };
  assert.throws(() => bcrypt.genSaltSync(4, { toJSON() { throw thrown; } }), (error) => {
    assert.strictEqual(error.code, 'GenericFailure');
    assert.strictEqual(error.message, 'thrown');
    assert.strictEqual(error.cause, raised);
    return true;
  });
});

test('a signal whose onabort cannot be written is still registered; a throwing setter is what the call throws', async () => {
  const frozen = Object.freeze({});
  const getterOnly = Object.defineProperty({}, 'onabort', { get: () => 1 });
  for (const signal of [frozen, getterOnly]) {
    assert.match(await bcrypt.genSalt(4, null, signal), /^\$2b\$04\$/);
  }
  assert.strictEqual(frozen.onabort, undefined);
  assert.strictEqual(getterOnly.onabort, 1);
  const donor = {};
  await bcrypt.genSalt(4, null, donor);
  assert.strictEqual(donor.onabort.call(frozen), undefined, 'the frozen object carries a registration list');
  const thrown = new Error('no set');
  const proxy = new Proxy({}, { set() { throw thrown; } });
  assert.throws(() => bcrypt.genSalt(4, null, proxy), (error) => error === thrown);
  assert.throws(() => donor.onabort.call(proxy), { code: 'InvalidArg', message: 'Unwrap async_task from AbortSignal failed' });
});
