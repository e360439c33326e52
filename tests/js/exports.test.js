'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const { entryPath, addonPath, KEYS, namesOf, onWasm } = require('./helpers');
const bcrypt = require(entryPath);

// The published order, spelled out: the export list in the sources must not
// drift from it unnoticed.
const PUBLISHED_KEYS = ['hash', 'verify', 'hashSync', 'genSalt', 'verifySync', 'DEFAULT_COST',
  'genSaltSync', 'VerifyTask', 'HashTask', 'SaltTask'];

test('the package exports the add-on object itself, keys in order', () => {
  if (!onWasm) assert.strictEqual(bcrypt, require(addonPath));
  assert.deepStrictEqual(KEYS, PUBLISHED_KEYS);
  assert.deepStrictEqual(Object.keys(bcrypt), PUBLISHED_KEYS);
});

test('DEFAULT_COST is the number 12', () => {
  assert.strictEqual(bcrypt.DEFAULT_COST, 12);
});

test('each function export is named after its key', () => {
  for (const name of namesOf('function')) {
    assert.strictEqual(typeof bcrypt[name], 'function');
    assert.strictEqual(bcrypt[name].name, name);
  }
});

test('task classes cannot be constructed or called', () => {
  const message = 'Class contains no `constructor`, can not new it!';
  for (const name of namesOf('class')) {
    const Class = bcrypt[name];
    assert.strictEqual(typeof Class, 'function');
    assert.strictEqual(Class.name, name);
    assert.deepStrictEqual(Object.getOwnPropertyNames(Class.prototype), ['constructor']);
    for (const attempt of [() => new Class(), () => Class()]) {
      assert.throws(attempt, (error) => {
        assert.ok(error instanceof Error);
        assert.strictEqual(error.message, message);
        assert.strictEqual(error.code, undefined);
        return true;
      });
    }
  }
});

test('a worker thread gets its own exports object with the same keys', async () => {
  const worker = new Worker(
    `const { parentPort } = require('node:worker_threads');
     const bcrypt = require(${JSON.stringify(require.resolve(entryPath))});
     parentPort.postMessage({
       keys: Object.keys(bcrypt),
       hash: bcrypt.hashSync('worker', 4, Buffer.alloc(16)),
     });`,
    { eval: true },
  );
  // Both listeners go on at once: the exit may follow the message within a tick.
  const exited = require('node:events').once(worker, 'exit');
  const [message] = await require('node:events').once(worker, 'message');
  assert.deepStrictEqual(message.keys, KEYS);
  assert.strictEqual(message.hash, bcrypt.hashSync('worker', 4, Buffer.alloc(16)));
  assert.deepStrictEqual(await exited, [0]);
});

test('several workers loading at once all initialise fully', async () => {
  const source = `const { parentPort } = require('node:worker_threads');
     parentPort.postMessage(Object.keys(require(${JSON.stringify(require.resolve(entryPath))})));`;
  const workers = Array.from({ length: 6 }, () => new Worker(source, { eval: true }));
  const keys = await Promise.all(
    workers.map((worker) => require('node:events').once(worker, 'message').then(([m]) => m)),
  );
  for (const k of keys) assert.deepStrictEqual(k, KEYS);
});
