'use strict';
// Ends a JavaScript environment while 40 Promise hashes wait in lanes and in
// the pool's queue: the main thread by process.exit() (`exit`; `read-only`:
// with process.reallyExit made read-only before the package loads), or a worker by
// worker.terminate() (`terminate`), after which the main thread still
// hashes; or calls process.exit() where a test harness has put a
// reallyExit that does not exit (`called-off`), after which every one of
// the 40 calls must settle with its hash. Exits 0 when the ending neither
// hung nor crashed (the parent test kills a hung process); prints nothing,
// as node.exe under wine fails on a piped stdout. Run with
// UV_THREADPOOL_SIZE=4 and the current directory at a project where the
// packed tarball is installed:
//   node queued_exit.js exit|read-only|terminate|called-off
const path = require('node:path');
const { createRequire } = require('node:module');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');

const how = process.argv[2];
const originalExit = process.reallyExit;
if (isMainThread && how === 'read-only') Object.defineProperty(process, 'reallyExit', { writable: false });
if (isMainThread && how === 'called-off') process.reallyExit = () => {};

const bcrypt = createRequire(path.join(process.cwd(), 'package.json'))('bcrypt-native');

// The 40 cost-10 calls, and a Promise that resolves when the first has
// settled: by then the pool threads are computing lanes and the rest of the
// calls wait.
function queueForty() {
  const calls = Array.from({ length: 40 }, (_, i) => bcrypt.hash(`queued ${i}`, 10));
  return { calls, first: Promise.race(calls) };
}

if (!isMainThread) {
  queueForty().first.then(() => parentPort.postMessage('first settled'));
} else if (how === 'terminate') {
  const worker = new Worker(__filename);
  worker.once('error', () => process.exit(2));
  worker.once('message', async () => {
    await worker.terminate();
    const stored = await bcrypt.hash('after the worker', 4);
    process.exit(bcrypt.verifySync('after the worker', stored) ? 0 : 2);
  });
} else if (how === 'called-off') {
  const { calls, first } = queueForty();
  first.then(async () => {
    process.exit(0);
    process.exitCode = 2;  // a natural end: some call never settled
    const hashes = await Promise.all(calls);
    const right = hashes.every((stored, i) => bcrypt.verifySync(`queued ${i}`, stored));
    originalExit.call(process, right ? 0 : 2);
  });
} else {
  queueForty().first.then(() => process.exit(0));
}
