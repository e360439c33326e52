'use strict';

// A thread of the WebAssembly build's pool (pool.js): an instance of the
// module over the environment's memory that runs queued work until it has
// been idle for a second (bn_work_run), then leaves the module and ends.
// It makes no Node-API call: its Node-API imports fail if ever called. It
// reads the environment its JavaScript thread shares with it.

const { parentPort, workerData, threadId } = require('node:worker_threads');
const { wasiImports, environmentVariable } = require('./wasi');

const { module: compiled, memory, block, blockSize } = workerData;

function noHostHere(name) {
  return () => {
    throw new Error(`bcrypt-native: ${name} was called on a pool thread`);
  };
}

function imports() {
  const object = {
    env: { memory },
    wasi_snapshot_preview1: wasiImports(memory),
    bcrypt_native: {
      environment_variable: environmentVariable(memory),
      wake_main() {
        try {
          parentPort.postMessage(0);
        } catch {
          // The environment is ending: nobody waits for the completions.
        }
      },
    },
  };
  for (const { module: from, name, kind } of WebAssembly.Module.imports(compiled)) {
    object[from] = object[from] || {};
    if (kind === 'function' && object[from][name] === undefined) object[from][name] = noHostHere(name);
  }
  return object;
}

const thread = new WebAssembly.Instance(compiled, imports()).exports;
thread.__stack_pointer.value = block + blockSize;
thread.bn_thread_enter(block, threadId);
thread.bn_work_run();
thread.bn_thread_exit();
// Deno's port has no close(); its worker ends once this script has run.
if (typeof parentPort.close === 'function') parentPort.close();
