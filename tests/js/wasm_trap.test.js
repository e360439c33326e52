'use strict';
// A trap inside the WebAssembly module (forced by fixtures/trapping_wasm.js:
// a read out of bounds, a failed allocation the module aborts on) may leave
// its instance's memory and stack damaged. The instance is never used again:
// in a worker thread the call fails with a coded error and the next call
// computes on a fresh instance; on the main thread the process ends.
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
const SALT = /^\$2b\$04\$[./A-Za-z0-9]{22}==$/;

// Runs a scenario with the traps preloaded; a call that never settles ends
// it at the timeout, and the test fails.
function scenario(name, rounds, environment = {}) {
  return spawnSync(process.execPath, ['--require', PRELOAD, SCENARIOS, name, String(rounds)], {
    env: { ...process.env, BCRYPT_NATIVE_BACKEND: 'wasm', ...environment },
    encoding: 'utf8',
    timeout: 120000,
  });
}

function report(result) {
  assert.strictEqual(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

test('in a worker thread, every trap fails its call with the coded error, and every call after it computes', { skip }, () => {
  // Before, the instance stayed in use: within a dozen out-of-bounds traps
  // its stack pointer left its memory and every later call trapped too.
  const result = scenario('workerSync', 25);
  const { errors, mismatches, salts } = report(result);
  const expected = JSON.stringify(TRAPPED);
  assert.deepStrictEqual(errors, {
    'hashSync trap: read out of bounds': [expected],
    'verifySync trap: read out of bounds': [expected],
    'hashSync trap: allocation refused': [expected],
    'verifySync trap: allocation refused': [expected],
  });
  assert.deepStrictEqual(mismatches, []);
  // Each fresh instance seeds a generator of its own: no salt repeats.
  for (const salt of salts) assert.match(salt, SALT);
  assert.strictEqual(new Set(salts).size, salts.length);
  // The module's own report of the failed allocation is still written.
  assert.match(result.stderr, /memory allocation of 4294967280 bytes failed/);
});

test('a pool thread whose instance trapped rejects that call only; the calls queued with it settle correctly', { skip }, () => {
  const { batches } = report(scenario('workerPromises', 8, { UV_THREADPOOL_SIZE: '1' }));
  for (const { expected, outcomes } of batches) {
    const [firstHash, trappedHash, verified, trappedAllocation, salt, trappedVerify, lastHash] = outcomes;
    assert.deepStrictEqual(
      { firstHash, trappedHash, verified, trappedAllocation, trappedVerify, lastHash },
      {
        firstHash: { value: expected },
        trappedHash: { error: TRAPPED },
        verified: { value: true },
        trappedAllocation: { error: TRAPPED },
        trappedVerify: { error: TRAPPED },
        lastHash: { value: expected },
      },
    );
    assert.match(salt.value, SALT);
  }
});

test('on the main thread a trap ends the process, in a synchronous call and in a Promise call', {
  skip: skip || (process.platform === 'win32' && 'POSIX signals'),
}, () => {
  for (const name of ['mainSync', 'mainPromise']) {
    const result = scenario(name, 1);
    assert.deepStrictEqual({ name, signal: result.signal, stdout: result.stdout }, { name, signal: 'SIGABRT', stdout: '' });
  }
});
