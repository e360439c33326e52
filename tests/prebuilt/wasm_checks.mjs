// Checks of the WebAssembly build on one JavaScript runtime: Node.js of each
// supported line, Bun and Deno, arm64 Node.js under qemu and Windows Node.js
// under wine (checks/test-prebuilds.sh). Run with the current directory
// at a project where the packed tarball is installed without a binary that
// fits, so the package itself falls back to the WebAssembly build. A plain
// script, for runtimes without node:test, with the checks of common_checks.js
// and a few of its own, two of them in child processes (wasm_pool.cjs): it
// ends with "N passed, N failed" and exits non-zero on a failure.
import assert from 'node:assert';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';
import { Worker } from 'node:worker_threads';

const here = path.dirname(fileURLToPath(import.meta.url));
const { commonChecks, runChecks, underEmulator } = createRequire(import.meta.url)(path.join(here, 'common_checks.js'));
const projectRequire = createRequire(path.join(process.cwd(), 'package.json'));
const bcrypt = projectRequire('bcrypt-native');
const { backend, backendReason } = projectRequire('bcrypt-native/inspect');

const checks = [];
const check = (name, run) => checks.push({ name, run });

check('the package fell back to its WebAssembly build', () => {
  assert.strictEqual(backend(), 'wasm');
  assert.match(backendReason(), /^bcrypt-native: no native binary fits this platform/);
  assert.deepStrictEqual(Object.keys(bcrypt), ['hash', 'verify', 'hashSync', 'genSalt', 'verifySync',
    'DEFAULT_COST', 'genSaltSync', 'VerifyTask', 'HashTask', 'SaltTask']);
});

for (const { name, run } of commonChecks(bcrypt)) check(name, run);

check('a wrong argument throws the native error', () => {
  assert.throws(() => bcrypt.hashSync(5), { code: 'InvalidArg', message: 'Value is none of these types `String`, `Uint8Array`, ' });
  assert.throws(() => bcrypt.genSaltSync(), { code: 'NumberExpected', message: 'Failed to convert napi value Undefined into unsigned 32-bit integer' });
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

// wasm_pool.cjs in a child with a pool of two threads, whose exit status
// tells what went wrong; its output is not read (node.exe under wine fails on
// a piped stdout). A child still running after two minutes has lost a
// wake-up and is killed.
const POOL_STATUS = {
  2: 'a call settled wrong or a worker failed',
  3: 'the process ended with a call unsettled',
  4: 'the memory did not grow',
  5: 'with no call outstanding, something held the event loop',
};
for (const [mode, name] of [
  ['rounds', 'rounds of 300 Promise verify calls on a pool of 2 settle right, also after the memory grew and after the threads ended idle, and the process then ends on its own'],
  ['terminate', 'a worker thread terminated with its Promise hashes queued leaves the main thread\'s calls right, and the process then ends on its own'],
]) {
  check(name, () => {
    const child = spawnSync(...underEmulator(path.join(here, 'wasm_pool.cjs'), mode), {
      env: { ...process.env, UV_THREADPOOL_SIZE: '2' },
      stdio: 'ignore',
      timeout: 120_000,
    });
    assert.strictEqual(child.error?.code, undefined, 'it ended before the watchdog fired');
    assert.strictEqual(child.status, 0, POOL_STATUS[child.status] ?? `status ${child.status}`);
  });
}

const runtime = globalThis.Bun ? `bun ${globalThis.Bun.version}` : globalThis.Deno ? `deno ${globalThis.Deno.version.deno}` : `node ${process.version}`;
console.log(`# ${runtime} on ${process.platform}-${process.arch}`);
await runChecks(checks);
