'use strict';
// Lifecycle run, bounded in count: environments that end with work queued,
// and abort storms. Exits non-zero on a crash of any child, an exit status
// other than 0, a Promise that settles twice, never or wrongly.
//   1. worker churn: workers call hash, verify and genSalt with fresh, shared
//      and plain-object signals, and are terminated at random moments, end by
//      process.exit() inside, or end by themselves once their work is done;
//   2. process.exit() in the main thread with tasks queued and busy workers,
//      also where `process` is frozen or its reallyExit read-only, and in a
//      program whose reallyExit does not exit (every call must settle);
//   3. abort storms: thousands of tasks on one controller, aborts from inside
//      callbacks, a signal reused after its abort.
// Usage: node checks/lifecycle.js [workers, default 60] [exits, default 10]
const { Worker } = require('node:worker_threads');
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const entry = process.env.BCRYPT_NATIVE_ADDON_PATH
  ? path.resolve(process.env.BCRYPT_NATIVE_ADDON_PATH)
  : path.resolve(__dirname, '..');
const workers = Number(process.argv[2] || 60);
const exits = Number(process.argv[3] || 10);
const failures = [];
const fail = (text) => { if (failures.length < 20) failures.push(text); };

const HASH = /^\$2b\$04\$[./A-Za-z0-9]{53}$/;
const HASH_ANY_COST = /^\$2b\$\d\d\$[./A-Za-z0-9]{53}$/;
const SALT = /^\$2[abxy]\$04\$[./A-Za-z0-9]{22}==$/;
const isAbortError = (error) => error instanceof Error && error.message === 'AbortError' &&
  error.name === 'AbortError' && error.code === 'Cancelled';

// The body of a churn worker: a few hundred calls of every kind, then an
// ending picked by the parent.
function churnSource(ending) {
  return `
    const b = require(${JSON.stringify(entry)});
    const { parentPort } = require('node:worker_threads');
    const stored = b.hashSync('pw', 4);
    const shared = new AbortController();
    const signals = [() => new AbortController().signal, () => shared.signal, () => ({}), () => undefined];
    for (let i = 0; i < 300; i += 1) {
      const signal = signals[i % 4]();
      const calls = [() => b.hash('pw', 4, undefined, signal), () => b.verify('pw', stored, signal),
        () => b.genSalt(4, '2b', signal)];
      calls[i % 3]().catch(() => {});
      if (i === 150 && ${ending === 'abort'}) shared.abort();
    }
    parentPort.postMessage('queued');
    if (${ending === 'exit'}) setTimeout(() => process.exit(0), Math.random() * 5);`;
}

async function churn() {
  const endings = ['terminate', 'exit', 'natural', 'abort'];
  for (let i = 0; i < workers; i += 1) {
    const ending = endings[i % endings.length];
    const worker = new Worker(churnSource(ending), { eval: true });
    const exited = new Promise((resolve) => worker.once('exit', resolve));
    worker.on('error', (error) => fail(`worker ${i} (${ending}): ${error.message}`));
    await new Promise((resolve) => worker.once('message', resolve));
    if (ending === 'terminate') {
      await new Promise((resolve) => setTimeout(resolve, Math.random() * 20));
      await worker.terminate();
    }
    await exited;
  }
}

// process.exit() with tasks queued and busy workers; in some runs the
// program first made process.reallyExit read-only or froze `process`
// (where process.exit() itself works on a frozen `process`: not on
// Node.js 18, whose exitCode is a plain property).
function exitWithQueue() {
  const freezes = typeof Object.getOwnPropertyDescriptor(process, 'exitCode')?.set === 'function';
  const before = ['', freezes ? 'Object.freeze(process);' : '',
    "Object.defineProperty(process, 'reallyExit', { writable: false });"];
  const source = (first) => `
    const { Worker } = require('node:worker_threads');
    ${first}
    const b = require(${JSON.stringify(entry)});
    for (let w = 0; w < 2; w += 1) {
      new Worker(\`const b = require(${JSON.stringify(entry)});
        for (let i = 0; i < 1e7; i += 1) b.genSalt(10, '2b', AbortSignal.timeout(1000)).catch(() => {});\`,
        { eval: true });
    }
    const controller = new AbortController();
    for (let i = 0; i < 2000; i += 1) b.hash('pw', 4, undefined, i % 2 ? controller.signal : {}).catch(() => {});
    setTimeout(() => process.exit(0), Math.random() * 50);`;
  for (let run = 0; run < exits; run += 1) {
    const result = spawnSync(process.execPath, ['-e', source(before[run % before.length])],
      { encoding: 'utf8', timeout: 60000 });
    if (result.status !== 0 || result.signal !== null) {
      fail(`exit run ${run}: status ${result.status} signal ${result.signal}\n${result.stderr}`);
    }
  }
}

// process.exit() in a program whose reallyExit does not exit, at a random
// moment, with an abort at times right after it: every call still settles
// once, with a hash or the AbortError (the child exits 1 otherwise, or 2
// when some call never settles).
function exitCalledOff() {
  const source = `
    const original = process.reallyExit;
    process.reallyExit = () => {};
    const b = require(${JSON.stringify(entry)});
    const controller = new AbortController();
    const calls = Array.from({ length: 400 }, (_, i) =>
      b.hash('pw', 4 + (i % 3) * 3, undefined, i % 2 ? controller.signal : {}));
    setTimeout(() => {
      process.exit(0);
      process.exitCode = 2;  // a natural end: some call never settled
      if (Math.random() < 0.5) controller.abort();
    }, Math.random() * 50);
    Promise.allSettled(calls).then((outcomes) => {
      const wrong = outcomes.filter((o) => o.status === 'fulfilled'
        ? !${HASH_ANY_COST}.test(o.value) : o.reason?.name !== 'AbortError');
      original.call(process, wrong.length === 0 ? 0 : 1);
    });`;
  for (let run = 0; run < Math.ceil(exits / 2); run += 1) {
    const result = spawnSync(process.execPath, ['-e', source], { encoding: 'utf8', timeout: 60000 });
    if (result.status !== 0 || result.signal !== null) {
      fail(`called-off exit run ${run}: status ${result.status} signal ${result.signal}\n${result.stderr}`);
    }
  }
}

// Every Promise settles exactly once, with a valid value or the AbortError.
function watch(promise, check, counts) {
  let settlements = 0;
  const settle = (outcome) => {
    settlements += 1;
    if (settlements > 1) fail('a Promise settled twice');
    counts[outcome] += 1;
  };
  return promise.then(
    (value) => (check(value) ? settle('resolved') : fail(`wrong value ${value}`)),
    (error) => (isAbortError(error) ? settle('aborted') : fail(`wrong rejection ${error}`)));
}

async function abortStorms() {
  const bcrypt = require(entry);
  const stored = bcrypt.hashSync('pw', 4);
  const counts = { resolved: 0, aborted: 0 };
  let started = 0;
  for (let storm = 0; storm < 5; storm += 1) {
    const controller = new AbortController();
    const calls = [];
    for (let i = 0; i < 3000; i += 1) {
      const kind = i % 3;
      const promise = kind === 0 ? bcrypt.hash('pw', 4, undefined, controller.signal)
        : kind === 1 ? bcrypt.verify('pw', stored, controller.signal)
          : bcrypt.genSalt(4, '2y', controller.signal);
      const check = kind === 0 ? (v) => HASH.test(v) : kind === 1 ? (v) => v === true : (v) => SALT.test(v);
      // The first task to settle aborts the rest from inside its callback.
      calls.push(watch(promise.finally(() => controller.abort()), check, counts));
      started += 1;
    }
    // Reused after the abort: the signal no longer cancels anything.
    calls.push(watch(bcrypt.hash('pw', 4, undefined, controller.signal), (v) => HASH.test(v), counts));
    started += 1;
    await Promise.all(calls);
  }
  if (counts.resolved + counts.aborted !== started) {
    fail(`${started} calls, ${counts.resolved} resolved, ${counts.aborted} aborted`);
  }
  return counts;
}

(async () => {
  const began = Date.now();
  await churn();
  exitWithQueue();
  exitCalledOff();
  const counts = await abortStorms();
  const seconds = ((Date.now() - began) / 1000).toFixed(1);
  console.log(`lifecycle: ${workers} workers, ${exits} exits, storms ${JSON.stringify(counts)}, ${seconds} s`);
  if (failures.length > 0) {
    console.error(failures.join('\n'));
    process.exit(1);
  }
})();
