'use strict';
// The WebAssembly build's pool in a process of its own, which must end on its
// own once every call has settled right. Run with UV_THREADPOOL_SIZE=2 and
// the current directory at a project where the packed tarball is installed
// without a binary that fits:
//   wasm_pool.cjs rounds      rounds of 300 cost-4 verify calls, half of them
//                             matching: some queued while the threads of the
//                             round before still wait for work, one of those
//                             after the module's memory has grown under 8000
//                             hash calls queued and aborted, others after a
//                             pause past the second a thread waits idle (its
//                             threads have ended, new ones start);
//   wasm_pool.cjs terminate   a worker thread that loads the package is
//                             terminated while its Promise hashes are queued;
//                             the main thread's calls queued before and after
//                             settle right.
// Exit status: 0 when all was right; 2 a call settled wrong or a worker
// failed; 3 the process ended with a call unsettled (nothing kept its event
// loop alive); 4 the memory did not grow, so the rounds no longer try what
// they are for; 5 with no call outstanding, something held the event loop
// (where the runtime lists what does: Node.js). A lost wake-up leaves a call
// unsettled and the process running: the parent kills it. Prints nothing, as
// node.exe under wine fails on a piped stdout.
const path = require('node:path');
const { createRequire } = require('node:module');
const { Worker, isMainThread, parentPort } = require('node:worker_threads');

const SETTLED_WRONG = 2;
const UNSETTLED = 3;
const NOT_GROWN = 4;
const HELD = 5;

// The module's memory, caught as the package makes it.
const memories = [];
const { Memory } = WebAssembly;
WebAssembly.Memory = class extends Memory {
  constructor(descriptor) {
    super(descriptor);
    memories.push(this);
  }
};
const bcrypt = createRequire(path.join(process.cwd(), 'package.json'))('bcrypt-native');
const STORED = bcrypt.hashSync('right', 4);
WebAssembly.Memory = Memory;
const memoryBytes = () => memories[0].buffer.byteLength;

const pause = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// Once every call has settled, only the threads are left, waiting idle, and
// they must not hold the process.
async function eventLoopHeld() {
  await new Promise(setImmediate);
  return (process.getActiveResourcesInfo?.() ?? []).length > 0;
}

// A thread waits a second for work before it ends.
const PAST_IDLE_MS = 1300;

function burst() {
  return Array.from({ length: 300 }, (_, i) =>
    bcrypt.verify(i % 2 === 0 ? 'right' : `wrong ${i}`, STORED).then((matched) => matched === (i % 2 === 0)),
  );
}

// Queued behind 8000 hashes that take the memory the calls of the round
// would otherwise have reused, and are aborted at once: each of those
// settles as aborted, or with its hash where a thread had taken it.
function burstInGrownMemory() {
  const salt = new Uint8Array(16);
  const expected = bcrypt.hashSync('grow', 4, salt);
  const controller = new AbortController();
  const before = memoryBytes();
  const growing = Array.from({ length: 8000 }, () =>
    bcrypt.hash('grow', 4, salt, controller.signal).then(
      (stored) => stored === expected,
      (error) => error.name === 'AbortError',
    ),
  );
  const grew = memoryBytes() > before;
  const calls = burst();
  controller.abort();
  return { grew, calls: [...growing, ...calls] };
}

async function rounds() {
  const schedule = ['burst', 'grown', 'burst', 'past idle', 'burst', 'burst', 'past idle', 'burst'];
  for (const step of schedule) {
    if (step === 'past idle') {
      await pause(PAST_IDLE_MS);
      continue;
    }
    let calls;
    if (step === 'grown') {
      const grown = burstInGrownMemory();
      if (!grown.grew) return NOT_GROWN;
      calls = grown.calls;
    } else {
      calls = burst();
    }
    if (!(await Promise.all(calls)).every(Boolean)) return SETTLED_WRONG;
    if (await eventLoopHeld()) return HELD;
  }
  return 0;
}

const hashes = (label, count, cost) => Array.from({ length: count }, (_, i) => bcrypt.hash(`${label} ${i}`, cost));
const allVerify = async (label, calls) =>
  (await Promise.all(calls)).every((stored, i) => bcrypt.verifySync(`${label} ${i}`, stored));

function terminate() {
  return new Promise((resolve) => {
    const worker = new Worker(__filename);
    const before = hashes('before', 20, 4);
    worker.once('error', () => resolve(SETTLED_WRONG));
    worker.once('message', async () => {
      await worker.terminate();
      const after = hashes('after', 20, 4);
      const right = (await allVerify('before', before)) && (await allVerify('after', after));
      resolve(right ? 0 : SETTLED_WRONG);
    });
  });
}

if (!isMainThread) {
  // Enough work for the terminate to come while most of it is queued.
  Promise.race(hashes('in the worker', 40, 8)).then(() => parentPort.postMessage('first settled'));
} else {
  process.exitCode = UNSETTLED;
  const run = { rounds, terminate }[process.argv[2]];
  run().then((status) => {
    process.exitCode = status;
  });
}
