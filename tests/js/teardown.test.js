'use strict';
// Environments that end with work of this module queued: a worker terminated
// mid-call, process.exit() with busy workers, and how much queued work an
// ending environment still computes.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { entryPath } = require('./helpers');

const fixture = path.join(__dirname, 'fixtures', 'teardown.js');
const entry = require.resolve(entryPath);

function runFixture(...args) {
  return spawnSync(process.execPath, [fixture, entry, ...args], { encoding: 'utf8', timeout: 120000 });
}

function runFixtureWithPool(pool, ...args) {
  return spawnSync(process.execPath, [fixture, entry, ...args], {
    encoding: 'utf8',
    timeout: 120000,
    env: { ...process.env, UV_THREADPOOL_SIZE: String(pool) },
  });
}

function expectSurvived(result, what) {
  assert.strictEqual(result.signal, null, `${what}: died of ${result.signal}\n${result.stderr}`);
  assert.strictEqual(result.status, 0, `${what}: exit status ${result.status}\n${result.stderr}`);
}

test('terminating a worker in the middle of calls with signals does not crash', () => {
  for (const fn of ['hash', 'verify', 'genSalt']) {
    for (const kind of ['fresh', 'shared', 'plain']) {
      expectSurvived(runFixture('terminate', fn, kind, '12'), `${fn} with ${kind} signals`);
    }
  }
});

test('process.exit() while workers call genSalt with timeout signals exits cleanly', () => {
  for (let run = 0; run < 10; run += 1) {
    expectSurvived(runFixture('exit-with-busy-workers'), `run ${run}`);
  }
});

// CPU time spent by bash's children, from the `times` builtin's second line.
function childCpuMicroseconds(timesOutput) {
  const line = timesOutput.trim().split('\n').pop();
  return line.split(/\s+/).reduce((sum, field) => {
    const [, minutes, seconds] = /(\d+)m([\d.]+)s/.exec(field);
    return sum + (Number(minutes) * 60 + Number(seconds)) * 1e6;
  }, 0);
}

const QUEUED = 20000;

test('process.exit() does not compute the queued hashes', { skip: process.platform === 'win32' }, () => {
  const command = `"${process.execPath}" "${fixture}" "${entry}" exit-with-queue ${QUEUED}; times`;
  const result = spawnSync('bash', ['-c', command], { encoding: 'utf8', timeout: 120000 });
  expectSurvived(result, 'exit with a queue');
  const { cpuPerHash } = JSON.parse(result.stdout.split('\n')[0]);
  const hashesWorth = childCpuMicroseconds(result.stdout) / cpuPerHash;
  // Start-up and the 20 calibration hashes included, far below the queue.
  assert.ok(hashesWorth < QUEUED / 20, `the exit spent the CPU time of ${hashesWorth} hashes`);
});

test('worker.terminate() does not compute the queued hashes', () => {
  const result = runFixture('terminate-with-queue', String(QUEUED));
  expectSurvived(result, 'terminate with a queue');
  const { cpuPerHash, cpu } = JSON.parse(result.stdout);
  const hashesWorth = cpu / cpuPerHash;
  assert.ok(hashesWorth < QUEUED / 20, `the termination spent the CPU time of ${hashesWorth} hashes`);
});

// With 40 calls of cost 12 queued, 30 ms after them, every pool thread is
// in the first lanes (or hashes, with lanes off): the exit neither starts
// another nor finishes these, as no one can see their Promises. What the
// process spends after process.exit() began stays below one lone hash's CPU
// time (finishing the running lanes alone would take several).
test('process.exit() gives up the lanes already running', { skip: process.platform === 'win32' }, () => {
  const command = `UV_THREADPOOL_SIZE=4 "${process.execPath}" "${fixture}" "${entry}" exit-with-lanes 12 40; times`;
  const result = spawnSync('bash', ['-c', command], { encoding: 'utf8', timeout: 120000 });
  expectSurvived(result, 'exit with lanes running');
  const { cpuPerHash, cpuBeforeExit } = JSON.parse(result.stdout.split('\n')[0]);
  const afterExit = childCpuMicroseconds(result.stdout) - cpuBeforeExit;
  assert.ok(afterExit < cpuPerHash, `after process.exit(): ${afterExit / cpuPerHash} lone hashes of CPU time`);
});

// A terminated worker's end is known only once a completion finds that it
// can no longer run JavaScript, that is when its first lane ends: terminated
// halfway through that lane, with one pool thread, the termination costs
// that lane's rest and no further lane (lanes started meanwhile are given
// up), so less than one whole lane's CPU time.
test('worker.terminate() costs no more than the lane already running', () => {
  const result = runFixtureWithPool(1, 'terminate-with-lanes', '12', '40');
  expectSurvived(result, 'terminate with lanes running');
  const { cpuPerLane, cpu } = JSON.parse(result.stdout);
  assert.ok(cpu < cpuPerLane, `the termination spent ${cpu / cpuPerLane} lanes of CPU time`);
});

// The module adds no 'exit' listener of its own: a program already at the
// default limit of ten gets no MaxListenersExceededWarning, on the main
// thread or in a worker (where Node.js has one listener of its own), and
// still exits with work queued.
test('a program with ten exit listeners of its own gets no warning, in the main thread or a worker', () => {
  const program = `
    const { Worker, isMainThread } = require('node:worker_threads');
    while (process.listenerCount('exit') < 10) process.on('exit', () => {});
    const bcrypt = require(${JSON.stringify(entry)});
    if (process.listenerCount('exit') !== 10) throw new Error('exit listeners: ' + process.listenerCount('exit'));
    bcrypt.hash('pw', 4).then(() => {
      if (!isMainThread) {
        for (let i = 0; i < 100; i += 1) bcrypt.hash('queued', 10);
        return process.exit(0);
      }
      new Worker(__filename).on('exit', (code) => process.exit(code));
    });`;
  const file = path.join(require('node:os').tmpdir(), `exit-listeners-${process.pid}.js`);
  require('node:fs').writeFileSync(file, program);
  try {
    const result = spawnSync(process.execPath, [file], { encoding: 'utf8', timeout: 120000 });
    expectSurvived(result, 'ten exit listeners');
    assert.strictEqual(result.stderr, '');
  } finally {
    require('node:fs').rmSync(file, { force: true });
  }
});
