'use strict';
// A trap inside the WebAssembly module (forced by fixtures/trapping_wasm.js:
// an access out of bounds, in the environment's thread or in a pool thread)
// leaves the memory that all the environment's threads share unsound. On the
// main thread the process ends, as the native add-on aborts; in a worker
// thread the environment's module is never entered again: its pending
// Promises reject and every later call throws, with a coded error, while
// other environments' modules go on.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { onWasm } = require('./helpers');

const skip = !onWasm && 'about the WebAssembly build; runs in the suite pass on it';
const SCENARIOS = path.join(__dirname, 'fixtures', 'wasm_trap_scenarios.js');
const PRELOAD = path.join(__dirname, 'fixtures', 'trapping_wasm.js');
const TRAPPED = {
  code: 'GenericFailure',
  message: 'The WebAssembly module trapped; its instance was discarded',
  cause: 'RuntimeError',
};

// Runs a scenario with the traps preloaded; a call that never settles ends
// it at the timeout, and the test fails.
function scenario(name, environment = {}) {
  return spawnSync(process.execPath, ['--require', PRELOAD, SCENARIOS, name], {
    env: { ...process.env, BCRYPT_NATIVE_BACKEND: 'wasm', ...environment },
    encoding: 'utf8',
    timeout: 120000,
  });
}

function report(result) {
  assert.strictEqual(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

const rejected = { error: TRAPPED };
const LATER = Object.fromEntries(['hashSync', 'verifySync', 'genSaltSync', 'hash', 'verify', 'genSalt'].map((name) => [name, rejected]));

test('in a worker thread, a trap fails its call, the pending calls and every later one with the coded error', { skip }, () => {
  assert.deepStrictEqual(report(scenario('workerSync', { UV_THREADPOOL_SIZE: '1' })), {
    before: true, trapped: rejected, pending: [rejected, rejected], later: LATER, mainThread: true,
  });
});

test('in a worker thread, a trap in a pool thread rejects every queued call; later calls fail the same way', { skip }, () => {
  assert.deepStrictEqual(report(scenario('workerPool', { UV_THREADPOOL_SIZE: '1' })), {
    before: true, pending: [rejected, rejected, rejected], later: LATER, mainThread: true,
  });
});

test('on the main thread a trap ends the process, in a synchronous call and in a pool thread', {
  skip: skip || (process.platform === 'win32' && 'POSIX signals'),
}, () => {
  for (const name of ['mainSync', 'mainPool']) {
    const result = scenario(name);
    assert.deepStrictEqual({ name, signal: result.signal, stdout: result.stdout }, { name, signal: 'SIGABRT', stdout: '' });
    assert.match(result.stderr, /the WebAssembly module trapped/);
  }
});
