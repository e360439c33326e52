'use strict';

// The worker pool of the WebAssembly build, in the place of libuv's: as many
// threads as libuv would start (UV_THREADPOOL_SIZE, default 4, 1 to 1024),
// each with its own instance of the module, taking queued jobs in order, one
// at a time. A job still in the queue can be cancelled; one that a thread
// has taken runs to its end. A job whose thread's instance trapped fails as
// a trap on the calling thread does (instance.js); the thread goes on with a
// fresh instance.
//
// Threads start when work first needs them. A thread keeps the event loop
// alive only while it computes, as libuv's queued work does; an idle pool
// lets the process end, and process exit or worker.terminate() stops the
// threads without waiting for the queue.

const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { readEnvironment } = require('../environment');
const { trapOutcome } = require('./instance');

const WORKER_SCRIPT = path.join(__dirname, 'pool_worker.js');
const DEFAULT_THREADS = 4;
const MAX_THREADS = 1024;

// libuv's reading: a number, 0 or less (or none) meaning 1 and at most 1024.
function poolSize() {
  const text = readEnvironment('UV_THREADPOOL_SIZE');
  if (text === undefined) {
    return DEFAULT_THREADS;
  }
  const value = Number.parseInt(text, 10);
  if (!(value > 0)) {
    return 1;
  }
  return Math.min(value, MAX_THREADS);
}

class WorkerPool {
  constructor(moduleBytes) {
    this.moduleBytes = moduleBytes;
    this.size = poolSize();
    this.idle = [];
    this.threads = 0;
    this.queue = [];
  }

  // Queues `job` ({ message, transfer, settle, fail }); settle(reply) runs on
  // this thread when a worker has computed it, fail(error) when its worker
  // failed instead.
  submit(job) {
    this.queue.push(job);
    this.dispatch();
  }

  // True when the job was still queued and is now dropped.
  cancel(job) {
    const index = this.queue.indexOf(job);
    if (index < 0) {
      return false;
    }
    this.queue.splice(index, 1);
    return true;
  }

  dispatch() {
    while (this.queue.length > 0) {
      const thread = this.idle.pop() || this.startThread();
      if (thread === null) {
        return;
      }
      this.run(thread, this.queue.shift());
    }
  }

  startThread() {
    if (this.threads >= this.size) {
      return null;
    }
    this.threads += 1;
    const worker = new Worker(WORKER_SCRIPT, {
      workerData: { moduleBytes: this.moduleBytes },
      stdout: false,
      stderr: false,
    });
    const thread = { worker, job: null };
    worker.on('message', (reply) => this.finished(thread, reply));
    worker.on('error', (error) => this.lost(thread, error));
    worker.on('exit', () => this.lost(thread, null));
    return thread;
  }

  run(thread, job) {
    thread.job = job;
    thread.worker.ref();
    thread.worker.postMessage(job.message, job.transfer);
  }

  finished(thread, reply) {
    const { job } = thread;
    thread.job = null;
    thread.worker.unref();
    this.idle.push(thread);
    this.dispatch();
    if (reply.trap !== undefined) {
      job.fail(trapOutcome(new WebAssembly.RuntimeError(reply.trap)));
    } else {
      job.settle(reply);
    }
  }

  // A thread that ended. One that failed (it could not start, say) fails its
  // job, and the queue goes on with a new thread. One that exits only does so
  // as its environment stops, when no Promise can be observed any more: its
  // job is left, as native work is when its environment ends.
  lost(thread, error) {
    if (thread.gone) {
      return;
    }
    thread.gone = true;
    this.threads -= 1;
    const index = this.idle.indexOf(thread);
    if (index >= 0) {
      this.idle.splice(index, 1);
    }
    if (error !== null && thread.job !== null) {
      const { job } = thread;
      thread.job = null;
      job.fail(error);
      this.dispatch();
    }
  }
}

module.exports = { WorkerPool, poolSize };
