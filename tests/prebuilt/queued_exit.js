'use strict';
// Ends a JavaScript environment while 40 Promise hashes wait in lanes and in
// the pool's queue: the main thread by process.exit() (`exit`), or a worker
// by worker.terminate() (`terminate`), after which the main thread still
// hashes. Exits 0 when the ending neither hung nor crashed (the parent test
// kills a hung process); prints nothing, as node.exe under wine fails on a
// piped stdout. Run with UV_THREADPOOL_SIZE=4 and the current directory at a
// project where the packed tarball is installed:
//   node queued_exit.js exit|terminate
const path = require('node:path');
const { createRequire } = require('node:module');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');

const bcrypt = createRequire(path.join(process.cwd(), 'package.json'))('bcrypt-native');

// Resolves when the first of 40 cost-10 calls has settled: by then the pool
// threads are computing lanes and the rest of the calls wait.
function queueForty() {
  return Promise.race(Array.from({ length: 40 }, (_, i) => bcrypt.hash(`queued ${i}`, 10)));
}

if (!isMainThread) {
  queueForty().then(() => parentPort.postMessage('first settled'));
} else if (process.argv[2] === 'terminate') {
  const worker = new Worker(__filename);
  worker.once('error', () => process.exit(2));
  worker.once('message', async () => {
    await worker.terminate();
    const stored = await bcrypt.hash('after the worker', 4);
    process.exit(bcrypt.verifySync('after the worker', stored) ? 0 : 2);
  });
} else {
  queueForty().then(() => process.exit(0));
}
