'use strict';

// The WebAssembly build's thread pool, in the place of libuv's. The queue
// itself is the module's (src/wasm/work_queue.cpp, Node-API's async work in
// shared memory); this side starts the threads the module asks for, keeps
// the event loop alive while work is outstanding, and runs the completions
// on the JavaScript thread when the module says some wait.
//
// A thread is a worker with an instance of the same compiled module over the
// same memory, and a block of that memory for its stack and thread-local
// variables, released once the worker has ended. Threads start when queued
// work outnumbers the threads not busy, up to UV_THREADPOOL_SIZE read as
// libuv reads it (default 4, 0 or text 1, at most 1024; -1 is 1024), capped
// at the machine's parallelism since each thread is an engine of its own
// (about 8 MiB); a thread idle for a second ends. A worker thread's
// environment has one: natively its calls share the process's pool and add
// no thread to it, and here each thread would cost it an engine.

const os = require('node:os');
const path = require('node:path');
const { Worker, SHARE_ENV, isMainThread } = require('node:worker_threads');
const { readEnvironment } = require('../environment');

const WORKER_SCRIPT = path.join(__dirname, 'pool_worker.js');
const DEFAULT_THREADS = 4;
const MAX_THREADS = 1024;
const KEEP_ALIVE_MS = 2 ** 30;
// A thread reads the environment as its JavaScript thread sees it, where the
// runtime can share it.
const THREAD_ENVIRONMENT = SHARE_ENV === undefined ? {} : { env: SHARE_ENV };

// libuv's reading: atoi of the text, 0 meaning 1, and an unsigned count, so
// a negative one is more than the most.
function libuvPoolSize() {
  const text = readEnvironment('UV_THREADPOOL_SIZE');
  if (text === undefined) return DEFAULT_THREADS;
  const value = Number.parseInt(text, 10) || 0;
  if (value === 0) return 1;
  if (value < 0 || value > MAX_THREADS) return MAX_THREADS;
  return value;
}

function poolSize() {
  if (!isMainThread) return 1;
  const parallelism = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  return Math.max(1, Math.min(libuvPoolSize(), parallelism || 1));
}

class AsyncWorkHost {
  constructor(module, memory, watch) {
    this.module = module;
    this.memory = memory;
    this.watch = watch;
    this.exports = null;
    this.workers = new Set();
    this.keepAliveTimer = null;
    this.wakePending = false;
  }

  // Once the module's constructors have run.
  start(exports) {
    this.exports = exports;
    exports.bn_work_set_thread_limit(poolSize());
  }

  // 0, or -1 where the runtime refuses a worker (the permission model
  // without --allow-worker, a limit on threads): the module then fails the
  // call that needed it, unless a thread is there to take its work.
  startThread() {
    try {
      this.spawn();
      return 0;
    } catch {
      return -1;
    }
  }

  spawn() {
    const { exports } = this;
    const block = exports.bn_thread_block_allocate();
    let worker;
    try {
      worker = new Worker(WORKER_SCRIPT, {
        workerData: {
          module: this.module,
          memory: this.memory,
          block,
          blockSize: exports.bn_thread_block_size(),
        },
        ...THREAD_ENVIRONMENT,
        stdout: false,
        stderr: false,
        // A pool thread's own heap holds next to nothing (the module's
        // memory is outside it): a bound makes the engine commit less at its
        // start, 0.8 of its 8.4 MiB.
        resourceLimits: { maxOldGenerationSizeMb: 64 },
      });
    } catch (refused) {
      exports.bn_thread_block_release(block);
      throw refused;
    }
    this.workers.add(worker);
    worker.on('message', () => this.complete());
    // A trap in a pool thread: as in the JavaScript thread (module.js).
    worker.on('error', (error) => this.watch.trapped(error));
    worker.once('exit', () => {
      this.workers.delete(worker);
      if (this.watch.cause === null) exports.bn_thread_block_release(block);
    });
    // After the listeners: a 'message' listener refs the worker's port again
    // (Node.js, Bun), and an idle thread would hold the process for its last
    // second. Only the keep-alive timer holds the event loop, and only while
    // work is outstanding.
    worker.unref();
  }

  // The module trapped: its threads end and the event loop is let go.
  stop() {
    this.keepAlive(false);
    return Promise.all([...this.workers].map((worker) => worker.terminate()));
  }

  keepAlive(on) {
    if (on && this.keepAliveTimer === null) {
      this.keepAliveTimer = setInterval(() => {}, KEEP_ALIVE_MS);
    } else if (!on && this.keepAliveTimer !== null) {
      clearInterval(this.keepAliveTimer);
      this.keepAliveTimer = null;
    }
  }

  // On the JavaScript thread (a cancel): the completions run on a later turn,
  // as libuv's do.
  wakeSoon() {
    if (this.wakePending) return;
    this.wakePending = true;
    setImmediate(() => this.complete());
  }

  complete() {
    this.wakePending = false;
    try {
      this.watch.enter(() => this.exports.bn_work_complete());
    } catch {
      // The module trapped (now or before): every pending call has its error.
    }
  }
}

module.exports = { AsyncWorkHost, libuvPoolSize };
