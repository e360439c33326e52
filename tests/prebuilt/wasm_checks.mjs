// Checks of the WebAssembly build on one JavaScript runtime: Node.js of each
// supported line, Bun and Deno, arm64 Node.js under qemu and Windows Node.js
// under wine (scripts/test-wasm-runtimes.sh). Run with the current directory
// at a project where the packed tarball is installed without a binary that
// fits, so the package itself falls back to the WebAssembly build. A plain
// script, for runtimes without node:test: it ends with "N passed, N failed"
// and exits non-zero on a failure.
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { Worker } from 'node:worker_threads';

const here = path.dirname(fileURLToPath(import.meta.url));
const projectRequire = createRequire(path.join(process.cwd(), 'package.json'));
const bcrypt = projectRequire('bcrypt-native');
const { backend } = projectRequire('bcrypt-native/inspect');
const vectors = fs
  .readFileSync(path.join(here, '..', 'vectors', 'bcrypt-reference.jsonl'), 'utf8')
  .split('\n')
  .filter((line) => line.trim() !== '')
  .map((line) => JSON.parse(line))
  .map((record) => ({
    password: Buffer.from(record.password_hex, 'hex'),
    salt: Buffer.from(record.salt_hex, 'hex'),
    cost: record.cost,
    hash: record.hash,
  }));

const checks = [];
const check = (name, run) => checks.push({ name, run });

check('the package fell back to its WebAssembly build', () => {
  assert.strictEqual(backend(), 'wasm');
  assert.deepStrictEqual(Object.keys(bcrypt), ['hash', 'verify', 'hashSync', 'genSalt', 'verifySync',
    'DEFAULT_COST', 'genSaltSync', 'VerifyTask', 'HashTask', 'SaltTask']);
});

check('every reference vector is reproduced and verifies, a changed password does not', () => {
  assert.strictEqual(vectors.length, 240);
  for (const { password, salt, cost, hash } of vectors) {
    assert.strictEqual(bcrypt.hashSync(password, cost, salt), hash);
    assert.strictEqual(bcrypt.verifySync(password, hash), true, hash);
    const changed = Buffer.concat([password, Buffer.from('x')]);
    assert.strictEqual(bcrypt.verifySync(changed, hash), password.length >= 72, hash);
  }
});

check('salts are well formed, differ, and give hashes that verify', () => {
  const salts = Array.from({ length: 64 }, () => bcrypt.genSaltSync(5));
  assert.strictEqual(new Set(salts).size, salts.length);
  for (const salt of salts) assert.match(salt, /^\$2b\$05\$[./A-Za-z0-9]{22}/);
  const stored = bcrypt.hashSync('salted here', 5);
  assert.strictEqual(bcrypt.verifySync('salted here', stored), true);
  assert.throws(() => bcrypt.hashSync(5), { code: 'InvalidArg', message: 'Value is none of these types `String`, `Uint8Array`, ' });
});

check('the Promise functions settle with the sync results, and an abort cancels queued work', async () => {
  const [vector] = vectors;
  assert.strictEqual(await bcrypt.hash(vector.password, vector.cost, vector.salt), vector.hash);
  assert.strictEqual(await bcrypt.verify(vector.password, vector.hash), true);
  assert.match(await bcrypt.genSalt(6), /^\$2b\$06\$/);
  // With one pool thread (UV_THREADPOOL_SIZE=1), work queued behind a slower
  // hash is still waiting when the signal fires.
  const controller = new AbortController();
  const blocker = bcrypt.hash('blocker', 8);
  const queued = bcrypt.hash('queued', 4, null, controller.signal);
  controller.abort();
  await assert.rejects(queued, { name: 'AbortError', message: 'AbortError', code: 'Cancelled' });
  assert.match(await blocker, /^\$2b\$08\$/);
});

check('a worker thread loads its own copy and hashes with it', async () => {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const { createRequire } = require('node:module');
    const projectRequire = createRequire(${JSON.stringify(path.join(process.cwd(), 'package.json'))});
    const bcrypt = projectRequire('bcrypt-native');
    bcrypt.hash('in a worker', 4, new Uint8Array(16)).then((hash) =>
      parentPort.postMessage({ hash, backend: projectRequire('bcrypt-native/inspect').backend() }));`;
  const file = path.join(process.cwd(), 'wasm-check-worker.cjs');
  fs.writeFileSync(file, source);
  const reply = await new Promise((resolve, reject) => {
    const worker = new Worker(file);
    worker.once('message', (message) => {
      resolve(message);
      worker.terminate();
    });
    worker.once('error', reject);
  });
  assert.deepStrictEqual(reply, { hash: bcrypt.hashSync('in a worker', 4, new Uint8Array(16)), backend: 'wasm' });
});

let passed = 0;
let failed = 0;
for (const { name, run } of checks) {
  try {
    await run();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${String(error && error.stack).split('\n').join('\n  ')}`);
  }
}
const runtime = globalThis.Bun ? `bun ${globalThis.Bun.version}` : globalThis.Deno ? `deno ${globalThis.Deno.version.deno}` : `node ${process.version}`;
console.log(`# ${runtime} on ${process.platform}-${process.arch}`);
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
