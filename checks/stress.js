'use strict';
// Stress run, bounded in time: several worker threads load the module at the
// same moment, then each fires hash/verify/genSalt calls (cost 4) with shared
// and separate abort signals, random aborts, byte arrays detached right after
// the call, and forced garbage collection. Every Promise must settle exactly
// once, with a valid value or the AbortError; RSS must come back near its
// start. Exits non-zero on any violation.
// Usage: node checks/stress.js [seconds, default 20] [workers, default 4]
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const path = require('node:path');

const HASH = /^\$2b\$04\$[./A-Za-z0-9]{53}$/;
const SALT = /^\$2[abxy]\$04\$[./A-Za-z0-9]{22}==$/;

function checkAbortError(error) {
  return error instanceof Error && error.message === 'AbortError' && error.name === 'AbortError' &&
    error.code === 'Cancelled';
}

async function workerMain() {
  const { entryPath, gate, seconds } = workerData;
  // The start-up gate: every worker loads the module at the same moment.
  Atomics.wait(gate, 0, 0);
  const bcrypt = require(entryPath);
  const stored = bcrypt.hashSync('stress password', 4);
  const deadline = Date.now() + seconds * 1000;
  const stats = { settled: 0, aborted: 0, resolved: 0, violations: [] };
  const violation = (text) => {
    if (stats.violations.length < 20) stats.violations.push(text);
  };
  const versions = ['2a', '2b', '2x', '2y'];
  while (Date.now() < deadline) {
    const shared = new AbortController();
    const calls = [];
    for (let i = 0; i < 64; i += 1) {
      const own = new AbortController();
      const signal = i % 3 === 0 ? shared.signal : (i % 3 === 1 ? own.signal : undefined);
      const kind = i % 3;
      let promise;
      let check;
      if (kind === 0) {
        const bytes = new Uint8Array(Buffer.from(`password ${i}`));
        promise = bcrypt.hash(bytes, 4, undefined, signal);
        // Detach the buffer at once: the task must not depend on it.
        structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
        check = (value) => HASH.test(value);
      } else if (kind === 1) {
        const match = i % 2 === 0;
        const hashBytes = new Uint8Array(Buffer.from(stored));
        promise = bcrypt.verify(match ? 'stress password' : 'wrong', hashBytes, signal);
        structuredClone(hashBytes.buffer, { transfer: [hashBytes.buffer] });
        check = (value) => typeof value === 'boolean';
      } else {
        promise = bcrypt.genSalt(4, versions[i % 4], signal);
        check = (value) => SALT.test(value);
      }
      let settlements = 0;
      calls.push(promise.then(
        (value) => {
          settlements += 1;
          stats.resolved += 1;
          if (!check(value)) violation(`kind ${kind} resolved with ${String(value)}`);
        },
        (error) => {
          settlements += 1;
          if (checkAbortError(error)) stats.aborted += 1;
          else violation(`kind ${kind} rejected with ${error && error.code} ${error && error.message}`);
        },
      ).then(() => settlements));
      if (Math.random() < 0.2) own.abort();
    }
    if (Math.random() < 0.5) shared.abort();
    for (const count of await Promise.all(calls)) {
      stats.settled += 1;
      if (count !== 1) violation(`a promise settled ${count} times`);
    }
    if (Math.random() < 0.1) global.gc();
  }
  global.gc();
  parentPort.postMessage(stats);
}

async function main() {
  const seconds = Number(process.argv[2] || 20);
  const workers = Number(process.argv[3] || 4);
  const { entryPath } = require(path.join(__dirname, '..', 'tests', 'js', 'helpers'));
  global.gc();
  const rssBefore = process.memoryUsage().rss;
  const gate = new Int32Array(new SharedArrayBuffer(4));
  const started = Array.from({ length: workers }, () => new Worker(__filename, {
    workerData: { entryPath, gate, seconds },
  }));
  await new Promise((resolve) => setTimeout(resolve, 200));
  Atomics.store(gate, 0, 1);
  Atomics.notify(gate, 0);
  const results = await Promise.all(started.map((worker) => new Promise((resolve, reject) => {
    let stats = null;
    worker.on('message', (message) => { stats = message; });
    worker.on('error', reject);
    worker.on('exit', (code) => (code === 0 && stats ? resolve(stats) : reject(new Error(`worker exit ${code}`))));
  })));
  // Let the pool and the allocator settle, then measure again.
  for (let i = 0; i < 5; i += 1) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const rssAfter = process.memoryUsage().rss;
  const total = (key) => results.reduce((sum, stats) => sum + stats[key], 0);
  const violations = results.flatMap((stats) => stats.violations);
  const mb = (bytes) => (bytes / 1048576).toFixed(1);
  const growth = rssAfter - rssBefore;
  console.log(`stress: ${workers} workers, ${seconds} s: ${total('settled')} tasks settled, ` +
    `${total('resolved')} resolved, ${total('aborted')} aborted; ` +
    `RSS ${mb(rssBefore)} MB before, ${mb(rssAfter)} MB after`);
  // Worker isolates are gone; what is left beyond a margin is held by someone.
  if (growth > 64 * 1048576) violations.push(`RSS grew by ${mb(growth)} MB`);
  for (const text of violations) console.error(`violation: ${text}`);
  process.exitCode = violations.length === 0 ? 0 : 1;
}

if (isMainThread) {
  if (typeof global.gc !== 'function') {
    console.error('run with node --expose-gc checks/stress.js');
    process.exit(2);
  }
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
} else {
  workerMain().catch((error) => {
    parentPort.postMessage({ settled: 0, aborted: 0, resolved: 0, violations: [String(error && error.stack)] });
  });
}
