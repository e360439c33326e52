'use strict';
// Checks of an installed prebuilt binary on the Node.js of its own platform:
// run with the current directory at a project where the packed tarball is
// installed (checks/test-prebuilds.sh runs it natively, under qemu-aarch64
// and under wine). It loads the binary that the package picks for this
// platform and runs the checks of common_checks.js on it, and checks that
// the lanes' off switch works when set from JavaScript and that pool threads
// waiting for each other always wake.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');
const { spawnSync } = require('node:child_process');
const { commonChecks } = require('./common_checks');

const projectRequire = createRequire(path.join(process.cwd(), 'package.json'));
const bcrypt = projectRequire('bcrypt-native');
const packageDir = path.dirname(projectRequire.resolve('bcrypt-native/package.json'));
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

for (const { name, run } of commonChecks(bcrypt)) test(name, run);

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
