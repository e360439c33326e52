'use strict';
// Checks of an installed prebuilt binary on the Node.js of its own platform:
// run with the current directory at a project where the packed tarball is
// installed (checks/test-prebuilds.sh runs it natively, under qemu-aarch64
// and under wine). It loads the binary that the package picks for this
// platform and checks the reference vectors, verification, salts and the
// Promise functions with an abort, that the lanes' off switch works when set
// from JavaScript, and that pool threads waiting for each other always wake. Emulation is slow, so this is a chosen subset of the
// suite, not all of it; UV_THREADPOOL_SIZE=1 is expected.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');
const { spawnSync } = require('node:child_process');

const projectRequire = createRequire(path.join(process.cwd(), 'package.json'));
const bcrypt = projectRequire('bcrypt-native');
const packageDir = path.dirname(projectRequire.resolve('bcrypt-native/package.json'));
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

const EXPECTED_BINARY = {
  'linux-x64': 'node.napi.glibc.node',
  'linux-arm64': 'node.napi.glibc.node',
  'win32-x64': 'node.napi.node',
}[`${process.platform}-${process.arch}`];

test(`the package loads its prebuilt binary for ${process.platform}-${process.arch}`, (t) => {
  assert.ok(EXPECTED_BINARY, 'a platform with a prebuilt binary');
  const loaded = projectRequire('node-gyp-build').path(packageDir);
  assert.strictEqual(loaded, path.join(packageDir, 'prebuilds', `${process.platform}-${process.arch}`, EXPECTED_BINARY));
  assert.strictEqual(fs.existsSync(path.join(packageDir, 'build')), false, 'nothing was compiled');
  t.diagnostic(`node ${process.version} on ${process.platform}-${process.arch}: ${path.relative(packageDir, loaded)}`);
});

test('every reference vector is reproduced from its password and salt bytes', () => {
  assert.strictEqual(vectors.length, 240);
  for (const vector of vectors) {
    assert.strictEqual(bcrypt.hashSync(vector.password, vector.cost, vector.salt), vector.hash);
  }
});

test('each reference hash verifies its password and rejects a changed one', () => {
  for (const { password, hash } of vectors) {
    assert.strictEqual(bcrypt.verifySync(password, hash), true, hash);
    const changed = Buffer.concat([password, Buffer.from('x')]);
    // bcrypt reads 72 bytes at most: a change past them is no change.
    assert.strictEqual(bcrypt.verifySync(changed, hash), password.length >= 72, hash);
  }
});

test('salts are well formed, differ, and give hashes that verify', () => {
  const salts = Array.from({ length: 64 }, () => bcrypt.genSaltSync(5));
  assert.strictEqual(new Set(salts).size, salts.length);
  for (const salt of salts) assert.match(salt, /^\$2b\$05\$[./A-Za-z0-9]{22}/);
  const stored = bcrypt.hashSync('salted here', 5);
  assert.strictEqual(bcrypt.verifySync('salted here', stored), true);
});

test('the Promise functions settle with the sync results, and an abort cancels queued work', async () => {
  const [vector] = vectors;
  assert.strictEqual(await bcrypt.hash(vector.password, vector.cost, vector.salt), vector.hash);
  assert.strictEqual(await bcrypt.verify(vector.password, vector.hash), true);
  assert.match(await bcrypt.genSalt(6), /^\$2b\$06\$/);
  // With one pool thread, work queued behind a slower hash is still waiting
  // when the signal fires.
  const controller = new AbortController();
  const blocker = bcrypt.hash('blocker', 10);
  const queued = bcrypt.hash('queued', 4, null, controller.signal);
  controller.abort();
  await assert.rejects(queued, { name: 'AbortError', message: 'AbortError', code: 'Cancelled' });
  assert.match(await blocker, /^\$2b\$10\$/);
});

// In a child with one pool thread that sets BCRYPT_NATIVE_LANES=1 itself
// before its first call, where this platform's Node.js writes process.env
// (on Windows, the process's environment block, not the C runtime's copy);
// lanes_switch.js exits 0 when it saw lanes off.
test('BCRYPT_NATIVE_LANES=1 set from JavaScript before the first call turns lanes off', () => {
  const emulator = process.env.BCRYPT_NATIVE_CHECK_EMULATOR;
  const command = emulator ? [emulator, process.execPath] : [process.execPath];
  const { BCRYPT_NATIVE_LANES, ...inherited } = process.env;
  const child = spawnSync(command[0], [...command.slice(1), path.join(__dirname, 'lanes_switch.js'), '--off-from-js'], {
    env: { ...inherited, UV_THREADPOOL_SIZE: '1' },
    stdio: 'ignore',
    timeout: 120_000,
  });
  assert.strictEqual(child.error?.code, undefined, 'the child settled before the watchdog fired');
  assert.strictEqual(child.status, 0, 'lanes were off (status 1: on)');
});

// In a child with four pool threads, so that threads wait for each other's
// lanes; its output is not read (node.exe under wine fails on a piped stdout).
// Under qemu the child needs the emulator too, named in the environment.
test('pool threads waiting for another thread\'s lane always wake: 300 bursts of 6 hashes settle', () => {
  const emulator = process.env.BCRYPT_NATIVE_CHECK_EMULATOR;
  const command = emulator ? [emulator, process.execPath] : [process.execPath];
  const child = spawnSync(command[0], [...command.slice(1), path.join(__dirname, 'hash_bursts.js'), '300'], {
    env: { ...process.env, UV_THREADPOOL_SIZE: '4' },
    stdio: 'ignore',
    timeout: 120_000,
  });
  assert.strictEqual(child.error?.code, undefined, 'the bursts settled before the watchdog fired');
  assert.strictEqual(child.status, 0);
});
