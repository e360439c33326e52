'use strict';

// A thread of the WebAssembly build's pool (pool.js): its own instance of the
// module, computing one job a message. The password and hash bytes arrive in
// buffers of their own and are wiped once used. A job whose instance trapped
// is answered with the trap's message, which the calling thread turns into
// its outcome (instance.js); this thread's next job gets a fresh instance.

const { parentPort, workerData, threadId } = require('node:worker_threads');
const { CoreInstance, compileModule, isTrapError } = require('./instance');
const { wipeJobBytes } = require('./conversions');

const core = new CoreInstance(compileModule(workerData.moduleBytes), threadId);

function compute(job) {
  switch (job.kind) {
    case 'hash':
      return core.hash(job.password, job.cost, job.salt);
    case 'verify':
      return { answer: core.verify(job.password, job.hash) };
    default:
      return { salt: core.saltString(job.cost, job.version, core.freshSalt()) };
  }
}

function answer(job) {
  try {
    return compute(job);
  } catch (error) {
    if (isTrapError(error)) {
      return { trap: error.cause.message };
    }
    throw error;
  } finally {
    wipeJobBytes(job);
  }
}

parentPort.on('message', (job) => {
  parentPort.postMessage(answer(job));
});
