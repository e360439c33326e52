'use strict';
// The checks that every runtime runs on the package it has installed, native
// binary (platform_checks.test.js) or WebAssembly build (wasm_checks.mjs):
// the reference vectors, verification, salts and the Promise functions with
// an abort. Each is { name, run }; run throws (or rejects) on a fault.
// Emulation is slow, so this is a chosen subset of the suite, not all of it;
// UV_THREADPOOL_SIZE=1 is expected.
const assert = require('node:assert');
const { Buffer } = require('node:buffer');
const fs = require('node:fs');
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
        // With one pool thread, work queued behind a slower hash is still
        // waiting when the signal fires.
        const controller = new AbortController();
        const blocker = bcrypt.hash('blocker', 10);
        const queued = bcrypt.hash('queued', 4, null, controller.signal);
        controller.abort();
        await assert.rejects(queued, { name: 'AbortError', message: 'AbortError', code: 'Cancelled' });
        assert.match(await blocker, /^\$2b\$10\$/);
      },
    },
  ];
}

module.exports = { commonChecks };
