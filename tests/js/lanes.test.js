'use strict';
// More Promise work queued than the pool runs: pool threads then compute
// several hashes together. Each call must still settle with its own result,
// and an abort must cancel exactly the calls whose work had not started.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { entryPath, onWasm } = require('./helpers');

const fixture = path.join(__dirname, 'fixtures', 'lanes.js');
const entry = require.resolve(entryPath);

function run(scenario, pool) {
  const output = execFileSync(process.execPath, [fixture, entry, scenario], {
    encoding: 'utf8',
    env: { ...process.env, UV_THREADPOOL_SIZE: String(pool) },
  });
  return JSON.parse(output);
}

test('queued hash and verify calls each settle with their own result', () => {
  for (const pool of [1, 2]) {
    assert.deepStrictEqual(run('results', pool), { pool, mismatches: 0, calls: 144 });
  }
});

test('an abort cancels exactly the calls whose work had not started', () => {
  // When the signal fires, the first pool thread computes calls 0-5 in one
  // lane (lanes of up to six). With one thread, only call 0's work has
  // started. With two, the second thread ran the work of calls 1-5 (each
  // returned at once, its call then waiting for that lane) and computes call
  // 6 in a lane of its own: those calls resolve. The rest, computed early in a lane or not, reject
  // with the AbortError. Lanes off (and the WebAssembly build, which has
  // none): the first `pool` calls.
  const lanesOff = process.env.BCRYPT_NATIVE_LANES === '1' || onWasm;
  const started = lanesOff ? { 1: [0], 2: [0, 1] } : { 1: [0], 2: [0, 1, 2, 3, 4, 5, 6] };
  for (const pool of [1, 2]) {
    const { resolved, aborted } = run('abort', pool);
    assert.deepStrictEqual(resolved, started[pool], `pool ${pool}`);
    assert.strictEqual(aborted, 16 - started[pool].length, `pool ${pool}`);
  }
});

test('terminating a worker whose tasks share lanes leaves the other calls right', () => {
  assert.deepStrictEqual(run('terminate', 2), { pool: 2, mismatches: 0 });
});

// The off switch works when the program sets it itself, before its first
// call (tests/prebuilt/lanes_switch.js tells lanes on from off by what an
// abort cancels; it exits 0 when they were off).
test('BCRYPT_NATIVE_LANES=1 set from JavaScript before the first call turns lanes off', () => {
  const { BCRYPT_NATIVE_LANES, ...inherited } = process.env;
  const child = spawnSync(process.execPath, [path.join(__dirname, '..', 'prebuilt', 'lanes_switch.js'), entry, '--off-from-js'], {
    env: { ...inherited, UV_THREADPOOL_SIZE: '1' },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.strictEqual(child.status, 0, `lanes stayed on (status ${child.status})\n${child.stderr}`);
});
