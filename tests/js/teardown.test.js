'use strict';
// Environments that end with work of this module queued: a worker terminated
// mid-call, process.exit() with busy workers, and how much queued work an
// ending environment still computes; the exit hook against programs that
// take away globals or put a harness in reallyExit's place.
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

// Also where the program made process.reallyExit read-only, or froze
// `process`, before it loaded the module: the exit hook cannot be installed
// there, and the 'exit' event tells the same. (Node.js 18's process.exit()
// itself fails on a frozen `process`: its exitCode is a plain property.)
const exitWorksFrozen = typeof Object.getOwnPropertyDescriptor(process, 'exitCode')?.set === 'function';

test('process.exit() does not compute the queued hashes', { skip: process.platform === 'win32' }, () => {
  for (const how of ['hooked', 'read-only', ...(exitWorksFrozen ? ['frozen'] : [])]) {
    const command = `"${process.execPath}" "${fixture}" "${entry}" exit-with-queue ${QUEUED} ${how}; times`;
    const result = spawnSync('bash', ['-c', command], { encoding: 'utf8', timeout: 120000 });
    expectSurvived(result, `exit with a queue, ${how}`);
    const { cpuPerHash } = JSON.parse(result.stdout.split('\n')[0]);
    const hashesWorth = childCpuMicroseconds(result.stdout) / cpuPerHash;
    // Start-up and the 20 calibration hashes included, far below the queue.
    assert.ok(hashesWorth < QUEUED / 20, `${how}: the exit spent the CPU time of ${hashesWorth} hashes`);
  }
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

// Terminated halfway through its first lane, with one pool thread, the
// worker costs at most that lane's rest and no further lane (lanes started
// meanwhile are given up), so less than one whole lane's CPU time.
test('worker.terminate() costs no more than the lane already running', () => {
  const result = runFixtureWithPool(1, 'terminate-with-lanes', '12', '40');
  expectSurvived(result, 'terminate with lanes running');
  const { cpuPerLane, cpu } = JSON.parse(result.stdout);
  assert.ok(cpu < cpuPerLane, `the termination spent ${cpu / cpuPerLane} lanes of CPU time`);
});

// worker.terminate() gives the worker no event, but the lane (or lone hash)
// that runs for it asks the worker's thread every few milliseconds whether
// it can still run JavaScript: terminated as a cost-14 lane begins, the
// worker costs a small part of one lone hash's CPU time, not the rest of
// the lane.
test('worker.terminate() gives up the lane already running part-way', () => {
  const result = runFixtureWithPool(1, 'terminate-part-way', '14');
  expectSurvived(result, 'terminate part-way');
  const { cpuPerHash, cpu } = JSON.parse(result.stdout);
  assert.ok(cpu < cpuPerHash / 4, `the termination spent ${cpu / cpuPerHash} lone hashes of CPU time`);
});

// The exit hook keeps what it calls from the moment it is installed: a
// program that takes Reflect away, or replaces Reflect.apply, still exits
// with its code and no error.
test('process.exit() works after the program took away what the exit hook would call', () => {
  for (const what of ['Reflect', 'Reflect.apply']) {
    const result = runFixture('exit-without-globals', what);
    assert.strictEqual(result.signal, null, `${what}: died of ${result.signal}`);
    assert.strictEqual(result.status, 3, `${what}: exit status ${result.status}\n${result.stderr}`);
    assert.strictEqual(result.stderr, '', what);
  }
});

// A process.reallyExit that does not exit (a test harness in its place,
// which returns or throws) leaves the environment going on: every call,
// those that were computing or waiting in lanes while it ran (given up
// meanwhile, so computed again) and those made after it, settles with the
// right hash.
test('calls settle after a process.exit() whose reallyExit did not exit', () => {
  for (const harness of ['returns', 'throws']) {
    const result = runFixture('exit-called-off', harness);
    expectSurvived(result, `a harness that ${harness}`);
    assert.match(result.stdout, /^\{/, `a harness that ${harness}: no call settled`);
    assert.deepStrictEqual(JSON.parse(result.stdout),
      { settled: 20, correct: 20, rejections: [], harnessCalls: 1 }, `a harness that ${harness}`);
  }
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
