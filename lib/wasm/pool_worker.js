'use strict';

// A thread of the WebAssembly build's pool (pool.js): its own instance of the
// module, computing one job a message. The password and hash bytes arrive in
// buffers of their own and are wiped once used.

const { parentPort, workerData, threadId } = require('node:worker_threads');
const { CoreInstance, compileModule } = require('./instance');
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

parentPort.on('message', (job) => {
  const reply = compute(job);
  wipeJobBytes(job);
  parentPort.postMessage(reply);
});
