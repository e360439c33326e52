'use strict';
// The checks that every runtime runs on the package it has installed, native
// binary (platform_checks.mjs) or WebAssembly build (wasm_checks.mjs):
// the reference vectors, verification, salts and the Promise functions with
// an abort. Each is { name, run }; run throws (or rejects) on a fault.
// Emulation is slow, so this is a chosen subset of the suite, not all of it;
// UV_THREADPOOL_SIZE=1 is expected.
const assert = require('node:assert');
const { Buffer } = require('node:buffer');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const vectors = fs
  .readFileSync(path.join(__dirname, '..', 'vectors', 'bcrypt-reference.jsonl'), 'utf8')
  .split('\n')
  .filter((line) => line.trim() !== '')
  .map((line) => JSON.parse(line))
  .map((record) => ({
    password: Buffer.from(record.password_hex, 'hex'),
    salt: Buffer.from(record.salt_hex, 'hex'),
    cost: record.cost,
    hash: record.hash,
  }));

// Queues a cost-4 hash behind `blockers` hashes of `cost` and aborts it at
// once: { cancelled: true } when it rejects with the AbortError,
// { cancelled: false } when it settles with a hash that verifies.
async function abortBehind(bcrypt, blockers, cost) {
  const slower = Array.from({ length: blockers }, () => bcrypt.hash('blocker', cost));
  const controller = new AbortController();
  const queued = bcrypt.hash('queued', 4, null, controller.signal);
  controller.abort();
  const outcome = await queued.then(
    (stored) => {
      assert.strictEqual(bcrypt.verifySync('queued', stored), true);
      return { cancelled: false };
    },
    (error) => {
      assert.deepStrictEqual([error.name, error.message, error.code], ['AbortError', 'AbortError', 'Cancelled']);
      return { cancelled: true };
    },
  );
  for (const stored of await Promise.all(slower)) assert.strictEqual(bcrypt.verifySync('blocker', stored), true);
  return outcome;
}

function commonChecks(bcrypt) {
  return [
    {
      name: 'every reference vector is reproduced from its password and salt bytes',
      run() {
        assert.strictEqual(vectors.length, 240);
        for (const vector of vectors) {
          assert.strictEqual(bcrypt.hashSync(vector.password, vector.cost, vector.salt), vector.hash);
        }
      },
    },
    {
      name: 'each reference hash verifies its password and rejects a changed one',
      run() {
        for (const { password, hash } of vectors) {
          assert.strictEqual(bcrypt.verifySync(password, hash), true, hash);
          const changed = Buffer.concat([password, Buffer.from('x')]);
          // bcrypt reads 72 bytes at most: a change past them is no change.
          assert.strictEqual(bcrypt.verifySync(changed, hash), password.length >= 72, hash);
        }
      },
    },
    {
      // The runtime's string conversion into a bounded buffer: a character
      // over byte 72 (a surrogate pair, a lone surrogate) keeps the key of
      // the whole string's UTF-8, and a longer hash string is no match.
      name: 'a string password has the key of its whole UTF-8, whatever character straddles byte 72',
      async run() {
        const salt = Buffer.alloc(16, 3);
        for (const tail of ['é', '€', '😀', '😀z', '\uD800', '\uD800z', '\uDC00z']) {
          for (const text of ['x'.repeat(70) + tail, 'x'.repeat(71) + tail]) {
            const expected = bcrypt.hashSync(Buffer.from(text, 'utf8'), 4, salt);
            assert.strictEqual(bcrypt.hashSync(text, 4, salt), expected, JSON.stringify(text));
            assert.strictEqual(await bcrypt.hash(text, 4, salt), expected, JSON.stringify(text));
            assert.strictEqual(bcrypt.verifySync('pw', expected + tail), false, JSON.stringify(tail));
          }
        }
      },
    },
    {
      name: 'salts are well formed, differ, and give hashes that verify',
      run() {
        const salts = Array.from({ length: 64 }, () => bcrypt.genSaltSync(5));
        assert.strictEqual(new Set(salts).size, salts.length);
        for (const salt of salts) assert.match(salt, /^\$2b\$05\$[./A-Za-z0-9]{22}/);
        const stored = bcrypt.hashSync('salted here', 5);
        assert.strictEqual(bcrypt.verifySync('salted here', stored), true);
      },
    },
    {
      name: 'the Promise functions settle with the sync results, and an abort cancels queued work',
      async run() {
        const [vector] = vectors;
        assert.strictEqual(await bcrypt.hash(vector.password, vector.cost, vector.salt), vector.hash);
        assert.strictEqual(await bcrypt.verify(vector.password, vector.hash), true);
        assert.match(await bcrypt.genSalt(6), /^\$2b\$06\$/);
        // Node.js runs one pool thread here (UV_THREADPOOL_SIZE=1): work queued
        // behind a slower hash is still waiting when the signal fires, and is
        // cancelled.
        if (!process.versions.bun && !process.versions.deno) {
          assert.deepStrictEqual(await abortBehind(bcrypt, 1, 10), { cancelled: true });
          return;
        }
        // Bun and Deno size their pools by the CPUs and schedule in their own
        // way: now and then the call starts before the signal fires, and then
        // settles with its own hash, as a started call does. Of five tries
        // behind more blockers than the pool takes up at once (a thread
        // computes a lane of up to six of them, and the threads whose jobs
        // it took return for more), at least one is cancelled.
        const outcomes = [];
        for (let attempt = 0; attempt < 5 && !outcomes.some((outcome) => outcome.cancelled); attempt += 1) {
          outcomes.push(await abortBehind(bcrypt, 12 * os.availableParallelism(), 8));
        }
        assert.ok(outcomes.some((outcome) => outcome.cancelled), JSON.stringify(outcomes));
      },
    },
  ];
}

// [command, args] that run a script with this runtime, under the emulator
// named in the environment when there is one (qemu: the child needs it too).
function underEmulator(...script) {
  const emulator = process.env.BCRYPT_NATIVE_CHECK_EMULATOR;
  return emulator ? [emulator, [process.execPath, ...script]] : [process.execPath, script];
}

// Runs checks ({ name, run }) one after another, prints "ok - name" or
// "not ok - name" with the error for each and "N passed, N failed" last, and
// sets the exit code: a runner for runtimes without node:test.
async function runChecks(checks) {
  let passed = 0;
  let failed = 0;
  for (const { name, run } of checks) {
    try {
      await run();
      passed += 1;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}\n  ${String(error && error.stack ? error.stack : error).split('\n').join('\n  ')}`);
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

module.exports = { commonChecks, runChecks, underEmulator };
