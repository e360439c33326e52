'use strict';

// The WebAssembly build: the binding's own C++ (src/exports, src/async,
// src/js, src/lanes, src/napi over the password core) compiled for wasm32
// with threads, served Node-API by emnapi's runtime. Every argument rule,
// error text and abort decision runs in the module; this file only gives it
// what a native process has: a shared memory, the WASI calls it makes, a few
// host services (the environment, bytes of JavaScript arrays, its pool's
// threads and the event loop's keep-alive) and a context of its own.
//
// Each JavaScript environment (the main thread, each worker thread that
// loads the package) gets an instance over a memory of its own, and its own
// pool (pool.js), whose threads are instances of the same compiled module
// over that memory.

const fs = require('node:fs');
const path = require('node:path');
const { isMainThread } = require('node:worker_threads');
// The minified builds: the same code, less of it for each thread to hold.
const { instantiateNapiModuleSync } = require('@emnapi/core/dist/emnapi-core.cjs.min');
const { createContext } = require('@emnapi/runtime/dist/emnapi.cjs.min');
const { wasiImports, environmentVariable, memoryLimits, utf8Encoder } = require('./wasi');
const { AsyncWorkHost } = require('./pool');

const MODULE_PATH = path.join(__dirname, '..', '..', 'wasm', 'bcrypt_native.wasm');

// Compiled once per environment; its pool's threads get the compiled module.
let compiled = null;
function compiledModule() {
  if (compiled === null) {
    const bytes = fs.readFileSync(MODULE_PATH);
    compiled = { module: new WebAssembly.Module(bytes), limits: memoryLimits(bytes) };
  }
  return compiled;
}

// emnapi's context destroys its environments at the process's first
// beforeExit, after which no call could settle, and listens for it through
// process.once, which a process frozen later (or before) refuses when the
// event comes. The module's context never destroys, and is made behind a
// stand-in process, so that no listener is left on the real one.
function makeContext() {
  const descriptor = Object.getOwnPropertyDescriptor(globalThis, 'process');
  const standIn = descriptor?.configurable === true;
  if (standIn) {
    Object.defineProperty(globalThis, 'process', { value: { once() {} }, configurable: true, writable: true });
  }
  try {
    const context = createContext();
    context.suppressDestroy();
    return context;
  } finally {
    if (standIn) Object.defineProperty(globalThis, 'process', descriptor);
  }
}

// The host services the module imports ("bcrypt_native"). None throws: an
// exception would unwind the module's frames without restoring its stack.
function hostImports(state) {
  const bytes = () => new Uint8Array(state.memory.buffer);
  return {
    environment_variable: environmentVariable(state.memory),
    // The module has found it an unsigned 8-bit typed array (of any realm).
    copy_array_bytes(_env, value, offset, out, length) {
      const array = state.context.handleStore.get(value)?.value;
      if (!ArrayBuffer.isView(array) || offset + length > array.byteLength) return -1;
      bytes().set(new Uint8Array(array.buffer, array.byteOffset + offset, length), out);
      return 0;
    },
    start_thread: () => state.pool.startThread(),
    keep_alive: (on) => state.pool.keepAlive(on !== 0),
    wake_main: () => state.pool.wakeSoon(),
  };
}

// Node-API's string conversion as Node.js gives it: at most size - 1 bytes
// of whole characters, lone surrogates as U+FFFD. emnapi's would convert the
// whole string first (a gigabyte of text for one password) and write lone
// surrogates otherwise. Only the first `size` code units can reach the
// buffer, so only they are converted.
function stringConversion(state, original) {
  return function napi_get_value_string_utf8(env, value, buffer, size, resultPointer) {
    if (!buffer) return original(env, value, buffer, size, resultPointer);
    const string = state.context.handleStore.get(value)?.value;
    if (typeof string !== 'string') return original(env, value, buffer, size, resultPointer);
    const memory = new Uint8Array(state.memory.buffer);
    let written = 0;
    if (size > 0) {
      const head = string.length > size ? string.slice(0, size) : string;
      written = utf8Encoder.encodeInto(head, memory.subarray(buffer, buffer + size - 1)).written;
      memory[buffer + written] = 0;
    }
    if (resultPointer) new DataView(state.memory.buffer).setUint32(resultPointer, written, true);
    return 0;
  };
}

function readText(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer);
  const end = bytes.indexOf(0, pointer);
  return Buffer.from(bytes.slice(pointer, end)).toString('latin1');
}

// A trap is the module's internal fault (a failed allocation for what it
// needs, a broken rule, an access out of bounds; its report, if any, is on
// standard error): its memory, which every thread of the environment shares,
// is no longer sound. On the main thread the process ends, as it does when
// the native add-on aborts. A worker thread cannot end it: there the
// environment's module is never entered again. Its pool stops, its memory is
// wiped (it held passwords), its pending Promises reject and every later call
// throws with the module's coded error, whose text it read while sound.
class TrapWatch {
  constructor(state) {
    this.state = state;
    this.cause = null;
    this.text = null;
  }

  remember(exports) {
    const { memory } = this.state;
    this.text = { code: readText(memory, exports.bn_trapped_error_code()), message: readText(memory, exports.bn_trapped_error_message()) };
  }

  error(cause) {
    const error = new Error(this.text.message);
    error.code = this.text.code;
    error.cause = cause;
    return error;
  }

  trapped(cause) {
    if (isMainThread) {
      process._rawDebug(`bcrypt-native: the WebAssembly module trapped: ${cause?.stack ?? cause}`);
      process.abort();
    }
    if (this.cause === null) {
      this.cause = cause;
      this.discard();
    }
    return this.error(this.cause);
  }

  discard() {
    const { context, memory, pool } = this.state;
    pool.stop().then(() => new Uint8Array(memory.buffer).fill(0));
    const deferreds = context.deferredStore;
    for (let id = 1; id < deferreds._size; id += 1) {
      deferreds.get(id)?.reject(this.error(this.cause));
    }
  }

  // Calls into the module through `run`, unless it trapped before.
  enter(run) {
    if (this.cause !== null) throw this.error(this.cause);
    try {
      return run();
    } catch (error) {
      if (error instanceof WebAssembly.RuntimeError) throw this.trapped(error);
      throw error;
    }
  }

  // The exported function as callers see it, each call and construction
  // entering the module through enter(). A function of the native add-on is
  // a sloppy-mode one (own `arguments` and `caller`, a `prototype` whose
  // `constructor` is itself, length 0): so is this one, made by the Function
  // constructor, the only maker of sloppy functions here, from the export's
  // own name (an identifier of the module's export table).
  guard(name, exported) {
    if (typeof exported !== 'function') return exported;
    if (!/^[A-Za-z_$][\w$]*$/.test(name)) throw new Error(`bcrypt-native: unexpected export name ${name}`);
    const enter = (self, args, newTarget) => this.enter(() => (newTarget === undefined
      ? Reflect.apply(exported, self, args)
      : Reflect.construct(exported, args, newTarget)));
    // eslint-disable-next-line no-new-func
    return new Function('enter', `return function ${name}() { return enter(this, arguments, new.target); };`)(enter);
  }
}

function createBinding() {
  const { module, limits } = compiledModule();
  const memory = new WebAssembly.Memory({ initial: limits.initial, maximum: limits.maximum, shared: true });
  const state = { memory, context: makeContext(), pool: null };
  const watch = new TrapWatch(state);
  state.pool = new AsyncWorkHost(module, memory, watch);
  const { napiModule } = instantiateNapiModuleSync(module, {
    context: state.context,
    filename: MODULE_PATH,
    overwriteImports(importObject) {
      importObject.env.memory = memory;
      importObject.wasi_snapshot_preview1 = wasiImports(memory);
      importObject.bcrypt_native = hostImports(state);
      importObject.napi.napi_get_value_string_utf8 = stringConversion(
        state, importObject.napi.napi_get_value_string_utf8);
      return importObject;
    },
    beforeInit({ instance }) {
      if (instance.exports.bn_main_thread_enter() !== 0) {
        throw new Error('bcrypt-native: the WebAssembly module outgrows its thread-local block');
      }
      instance.exports._initialize();
      watch.remember(instance.exports);
      state.pool.start(instance.exports);
    },
  });
  const binding = {};
  for (const [name, value] of Object.entries(napiModule.exports)) binding[name] = watch.guard(name, value);
  return binding;
}

module.exports = { createBinding };
