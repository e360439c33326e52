// Checks of an installed prebuilt binary on one runtime: Node.js of any
// supported version, Bun or Deno, natively or under an emulator. An ES module
// with its own small runner, no test framework, as every runtime has a
// different one: checks/test-prebuilds.sh copies tests/prebuilt/ and
// tests/vectors/ into a project where the packed tarball is installed and
// runs it there. It loads the package through its entries as a user would and
// checks the binary that the package picks, the checks of common_checks.js
// (reference vectors, verification, salts, the Promise functions with an
// abort), that calls waiting for another thread's lane always settle, a worker
// thread, the compat and inspect entries, and on Windows a Node.js under
// another name than node.exe. UV_THREADPOOL_SIZE=1 is
// expected. BCRYPT_NATIVE_EXPECTED_BINARY names the file the package should
// pick (default: node.napi.glibc.node on Linux, node.napi.node on Windows).
import assert from 'node:assert';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import process from 'node:process';
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import bcrypt, { hash, hashSync, verifySync } from 'bcrypt-native';
import compat from 'bcrypt-native/compat';
import { backend, backendReason, getCost, getVersion, needsRehash } from 'bcrypt-native/inspect';

const ZERO_SALT = new Uint8Array(16);

function runtimeName() {
  if (process.versions.bun) return `bun ${process.versions.bun}`;
  if (process.versions.deno) return `deno ${process.versions.deno}`;
  return `node ${process.version}`;
}

function hashInWorker(password) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL(import.meta.url), { workerData: { password } });
    worker.once('message', (stored) => {
      resolve(stored);
      worker.terminate();
    });
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`the worker exited with code ${code} before answering`)));
  });
}

// Bursts of cheap Promise hashes, each awaited before the next, as
// hash_bursts.js runs them in a child.
async function hashBursts(count) {
  for (let burst = 0; burst < count; burst += 1) {
    const hashes = await Promise.all(Array.from({ length: 6 }, (_, i) => hash(`burst ${i}`, 4)));
    hashes.forEach((stored, i) => assert.strictEqual(verifySync(`burst ${i}`, stored), true));
  }
}

// The work's result, or a failure if it has not settled after `milliseconds`.
async function settledBefore(work, milliseconds) {
  let timer;
  const watchdog = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error('the work did not settle before the watchdog fired')), milliseconds);
  });
  try {
    return await Promise.race([work, watchdog]);
  } finally {
    clearTimeout(timer);
  }
}

function callback(run) {
  return new Promise((resolve, reject) => run((error, value) => (error ? reject(error) : resolve(value))));
}

const isNode = !process.versions.bun && !process.versions.deno;
const platform = `${process.platform}-${process.arch}`;
const require = createRequire(path.join(process.cwd(), 'package.json'));
const { commonChecks, runChecks, underEmulator } = createRequire(import.meta.url)('./common_checks.js');
const packageDir = path.dirname(require.resolve('bcrypt-native/package.json'));

const CHECKS = {
  async [`the package loads its prebuilt binary for ${platform}`]() {
    const defaultBinary = process.platform === 'win32' ? 'node.napi.node' : 'node.napi.glibc.node';
    const expected = process.env.BCRYPT_NATIVE_EXPECTED_BINARY || defaultBinary;
    const { binaryPath } = require(path.join(packageDir, 'lib', 'native_binary.js'));
    const loaded = binaryPath(packageDir);
    assert.strictEqual(loaded, path.join(packageDir, 'prebuilds', platform, expected));
    assert.deepStrictEqual([backend(), backendReason()], ['native', `${path.join('prebuilds', platform, expected)}: loaded`]);
    assert.strictEqual(fs.existsSync(path.join(packageDir, 'build')), false, 'nothing was compiled');
    console.log(`# ${runtimeName()} on ${platform}: ${path.relative(packageDir, loaded)}`);
  },

  // Node.js: in a child with four pool threads, so that calls wait for each
  // other's lanes; its output is not read (node.exe under wine fails on a
  // piped stdout). Under qemu the child needs the emulator too, named in the
  // environment. Bun and Deno run several pool threads anyway: the bursts run
  // in this process, and a lost hand-over leaves one unsettled until the
  // watchdog fires.
  async 'calls waiting for another thread\'s lane always settle: 300 bursts of 6 hashes settle'() {
    if (!isNode) {
      await settledBefore(hashBursts(300), 120_000);
      return;
    }
    const bursts = fileURLToPath(new URL('./hash_bursts.js', import.meta.url));
    const child = spawnSync(...underEmulator(bursts, '300'), {
      env: { ...process.env, UV_THREADPOOL_SIZE: '4' },
      stdio: 'ignore',
      timeout: 120_000,
    });
    assert.strictEqual(child.error?.code, undefined, 'the bursts settled before the watchdog fired');
    assert.strictEqual(child.status, 0);
  },

  async 'a worker thread loads the add-on and hashes as the main thread does'() {
    assert.strictEqual(await hashInWorker('in a worker'), hashSync('in a worker', 4, ZERO_SALT));
  },

  async 'the ES module entry, the CommonJS entry and the compat and inspect entries agree'() {
    assert.strictEqual(require('bcrypt-native'), bcrypt);
    assert.strictEqual(bcrypt.hashSync, hashSync);
    const stored = hashSync('entries', 5, ZERO_SALT);
    assert.strictEqual(compat.compareSync('entries', stored), true);
    assert.strictEqual(await callback((done) => compat.compare('entries', stored, done)), true);
    const made = await callback((done) => compat.hash('entries', 4, done));
    assert.strictEqual(await compat.compare('entries', made), true);
    assert.deepStrictEqual([getCost(stored), getVersion(stored)], [5, '2b']);
    assert.deepStrictEqual([needsRehash(stored, { cost: 5 }), needsRehash(stored, { cost: 6 })], [false, true]);
  },
};

const NODE_ONLY_CHECKS = {
  // Node.js: children that end an environment while 40 hashes wait in lanes
  // and the queue, by process.exit() (also with reallyExit read-only) and by
  // worker.terminate(), and one whose process.exit() a harness calls off
  // (its calls must then settle); each must end, with status 0, before the
  // watchdog fires. (How long the ending takes is the JavaScript suite's
  // teardown tests' business.)
  async 'an environment ending with lane work queued ends: process.exit(), worker.terminate(), an exit called off'() {
    const script = fileURLToPath(new URL('./queued_exit.js', import.meta.url));
    for (const how of ['exit', 'read-only', 'terminate', 'called-off']) {
      const child = spawnSync(...underEmulator(script, how), {
        env: { ...process.env, UV_THREADPOOL_SIZE: '4' },
        stdio: 'ignore',
        timeout: 120_000,
      });
      assert.strictEqual(child.error?.code, undefined, `${how}: it ended before the watchdog fired`);
      assert.strictEqual(child.status, 0, `${how}: status`);
    }
  },

  // Node.js: in a child with one pool thread that sets BCRYPT_NATIVE_LANES=1
  // itself before its first call, where this platform's Node.js writes
  // process.env (on Windows, the process's environment block, not the C
  // runtime's copy); lanes_switch.js exits 0 when it saw lanes off. Not run
  // on Bun and Deno: it needs the one pool thread that UV_THREADPOOL_SIZE=1
  // gives Node.js, and Deno would need --allow-run.
  async 'BCRYPT_NATIVE_LANES=1 set from JavaScript before the first call turns lanes off'() {
    const { BCRYPT_NATIVE_LANES, ...inherited } = process.env;
    const child = spawnSync(...underEmulator(fileURLToPath(new URL('./lanes_switch.js', import.meta.url)), '--off-from-js'), {
      env: { ...inherited, UV_THREADPOOL_SIZE: '1' },
      stdio: 'ignore',
      timeout: 120_000,
    });
    assert.strictEqual(child.error?.code, undefined, 'the child settled before the watchdog fired');
    assert.strictEqual(child.status, 0, 'lanes were off (status 1: on)');
  },
};

// What a renamed host runs: exits 0 when the package loaded its native binary
// and hashed with it, 1 when it fell back to the WebAssembly build.
const NATIVE_IN_THIS_HOST = `
  const bcrypt = require('bcrypt-native');
  const { backend } = require('bcrypt-native/inspect');
  const stored = bcrypt.hashSync('renamed host', 4);
  process.exit(backend() === 'native' && bcrypt.verifySync('renamed host', stored) ? 0 : 1);`;

const WINDOWS_CHECKS = {
  // Node.js under another name, as a single-executable application or a
  // renamed node.exe is: the DLL binds Node-API to whichever executable
  // loads it. The copy sits in a folder without a node.exe, where a DLL that
  // imported node.exe by name would not load. Its output is not read (node.exe
  // under wine fails on a piped stdout).
  async 'a Node.js executable not named node.exe loads the native binary'() {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'renamed-host-'));
    try {
      const host = path.join(folder, 'myapp.exe');
      fs.copyFileSync(process.execPath, host);
      const child = spawnSync(host, ['-e', NATIVE_IN_THIS_HOST], { stdio: 'ignore', timeout: 120_000 });
      assert.strictEqual(child.error?.code, undefined, 'it ended before the watchdog fired');
      assert.strictEqual(child.status, 0, 'the native binary loaded (status 1: the WebAssembly build)');
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  },
};

function allChecks() {
  const [loads, ...rest] = Object.entries(CHECKS).map(([name, run]) => ({ name, run }));
  const nodeOnly = isNode ? Object.entries(NODE_ONLY_CHECKS).map(([name, run]) => ({ name, run })) : [];
  const windows = isNode && process.platform === 'win32'
    ? Object.entries(WINDOWS_CHECKS).map(([name, run]) => ({ name, run }))
    : [];
  return [loads, ...commonChecks(bcrypt), ...nodeOnly, ...windows, ...rest];
}

// A worker started by the worker check runs this same file.
if (isMainThread) {
  await runChecks(allChecks());
} else {
  parentPort.postMessage(hashSync(workerData.password, 4, ZERO_SALT));
}
