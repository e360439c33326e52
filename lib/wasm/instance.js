'use strict';

// One instance of the WebAssembly module (src/wasm/module_exports.cpp) and
// the byte moves in and out of its memory. Each thread that computes, the
// JavaScript thread and every pool worker, has an instance of its own.
//
// The module is a WASI reactor. Of WASI it needs the random source, standard
// error for fault reports and a few calls that the C library links in but the
// core never makes; this file serves them itself, so no runtime's WASI
// implementation (experimental, with a warning, in Node.js) is involved.

const fs = require('node:fs');
const path = require('node:path');
const { randomFillSync } = require('node:crypto');
const { AddonError, toJavaScriptError } = require('./conversions');

const MODULE_PATH = path.join(__dirname, '..', '..', 'wasm', 'bcrypt_native.wasm');

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_NOSYS = 52;
const STDERR = 2;

function moduleBytes() {
  return fs.readFileSync(MODULE_PATH);
}

function compileModule(bytes = moduleBytes()) {
  return new WebAssembly.Module(bytes);
}

// The WASI calls, over the instance's memory (read through `memory()`, since
// the memory's buffer changes whenever it grows).
function wasiImports(memory) {
  const view = () => new DataView(memory().buffer);
  const bytes = () => new Uint8Array(memory().buffer);
  return {
    // The runtime's cryptographic generator (the module asks for 256 bytes
    // at most a call).
    random_get(pointer, length) {
      randomFillSync(bytes(), pointer, length);
      return ERRNO_SUCCESS;
    },
    // Only standard error is written to: the fault report before an abort.
    fd_write(fd, iovs, count, writtenPointer) {
      if (fd !== STDERR) {
        return ERRNO_BADF;
      }
      const data = view();
      let written = 0;
      for (let i = 0; i < count; i += 1) {
        const base = data.getUint32(iovs + i * 8, true);
        const length = data.getUint32(iovs + i * 8 + 4, true);
        fs.writeSync(STDERR, bytes().subarray(base, base + length));
        written += length;
      }
      data.setUint32(writtenPointer, written, true);
      return ERRNO_SUCCESS;
    },
    // No environment: the module reads none (its allocator's options keep
    // their defaults).
    environ_sizes_get(countPointer, sizePointer) {
      const data = view();
      data.setUint32(countPointer, 0, true);
      data.setUint32(sizePointer, 0, true);
      return ERRNO_SUCCESS;
    },
    environ_get() {
      return ERRNO_SUCCESS;
    },
    clock_time_get(_clock, _precision, timePointer) {
      const nanoseconds = BigInt(Date.now()) * 1000000n;
      view().setBigUint64(timePointer, nanoseconds, true);
      return ERRNO_SUCCESS;
    },
    sched_yield() {
      return ERRNO_SUCCESS;
    },
    fd_close() {
      return ERRNO_BADF;
    },
    fd_fdstat_get() {
      return ERRNO_BADF;
    },
    fd_seek() {
      return ERRNO_NOSYS;
    },
    // abort() and fatal faults end in a trap, not here; an exit request is a
    // fault all the same.
    proc_exit(code) {
      throw new WebAssembly.RuntimeError(`bcrypt-native: the WebAssembly module exited with ${code}`);
    },
  };
}

// What a call gets when the module trapped (its internal fault: a failed
// allocation for what it needs, a broken rule, an access out of bounds; the
// module's report, if any, is on standard error). The process ends where it
// can, as it does when the native add-on aborts; a worker thread cannot end
// it, so there the call fails with this error instead, and the thread's next
// call instantiates the module afresh. A pool thread's trap reaches the
// thread that made the call, which decides the same way.
const TRAPPED_TEXT = 'The WebAssembly module trapped; its instance was discarded';
const trapErrors = new WeakSet();

function trapOutcome(trap) {
  try {
    process.abort();
  } catch {
    // Refused: this is a worker thread.
  }
  const error = toJavaScriptError(new AddonError('GenericFailure', TRAPPED_TEXT));
  error.cause = trap;
  trapErrors.add(error);
  return error;
}

function isTrapError(value) {
  return trapErrors.has(value);
}

// A call that unwound through the module: a trap, or anything else thrown
// inside it (a stack overflow's RangeError), which the caller sees as thrown.
function unwound(error) {
  if (error instanceof WebAssembly.RuntimeError) {
    throw trapOutcome(error);
  }
  throw error;
}

// One instantiation of the module and the block its outputs go to.
function instantiate(module, threadId) {
  let exports = null;
  const instance = new WebAssembly.Instance(module, {
    wasi_snapshot_preview1: wasiImports(() => exports.memory),
  });
  exports = instance.exports;
  exports._initialize();
  exports.bn_set_thread_id(threadId);
  return { exports, output: exports.bn_allocate(exports.bn_output_capacity()) };
}

// `use(pointer, size)` with the bytes copied into a block of the module's
// memory, which is wiped and freed afterwards (when `use` throws, the
// whole instance is).
function withBytes(exports, bytes, use) {
  const size = bytes.length;
  const pointer = exports.bn_allocate(size);
  if (size > 0) {
    new Uint8Array(exports.memory.buffer, pointer, size).set(bytes);
  }
  const result = use(pointer, size);
  exports.bn_release(pointer, size);
  return result;
}

function outputText(exports, output, length) {
  return Buffer.from(exports.memory.buffer, output, length).toString('latin1');
}

const VERIFY_ANSWERS = ['no match', 'match', 'not utf8'];

// A long text checked for UTF-8 enters the module's memory this much at a time.
const UTF8_PIECE_BYTES = 64 * 1024;

// The module as this thread uses it. Each call runs on a sound instance: an
// instance that a call unwound through is never used again, since the
// unwinding leaves whatever the call was changing half-way (the module's
// stack pointer, the allocator's lists, the random generator's state). It is
// wiped, for the password bytes in it, and dropped; the next call
// instantiates the same compiled module afresh. Nothing outside `live` points
// into an instance's memory between calls.
class CoreInstance {
  constructor(module, threadId = 0) {
    this.module = module;
    this.threadId = threadId;
    this.live = instantiate(module, threadId);
    // How many bytes of each argument the computations read.
    const { exports } = this.live;
    this.limits = {
      key: exports.bn_key_bytes(),
      salt: exports.bn_salt_bytes(),
      hash: exports.bn_hash_string_length(),
    };
  }

  // Runs `use(exports, output)` on a sound instance.
  call(use) {
    let { live } = this;
    try {
      if (live === null) {
        live = instantiate(this.module, this.threadId);
        this.live = live;
      }
      return use(live.exports, live.output);
    } catch (error) {
      this.live = null;
      if (live !== null) {
        new Uint8Array(live.exports.memory.buffer).fill(0);
      }
      return unwound(error);
    }
  }

  // { hash } or { costMessage }.
  hash(password, cost, salt) {
    return this.call((exports, output) => {
      const length = withBytes(exports, password, (passwordPointer, passwordLength) =>
        withBytes(exports, salt, (saltPointer, saltLength) =>
          exports.bn_hash(passwordPointer, passwordLength, cost >>> 0, saltPointer, saltLength, output),
        ),
      );
      const text = outputText(exports, output, Math.abs(length));
      return length > 0 ? { hash: text } : { costMessage: text };
    });
  }

  // 'match', 'no match' or 'not utf8'.
  verify(password, hash) {
    return this.call((exports) => {
      const answer = withBytes(exports, password, (passwordPointer, passwordLength) =>
        withBytes(exports, hash, (hashPointer, hashLength) =>
          exports.bn_verify(passwordPointer, passwordLength, hashPointer, hashLength),
        ),
      );
      return VERIFY_ANSWERS[answer];
    });
  }

  // Whether the bytes are valid UTF-8, read a piece at a time: however long
  // they are, no more than one piece is in the module's memory.
  isValidUtf8(bytes) {
    return this.call((exports) => {
      const size = Math.min(bytes.length, UTF8_PIECE_BYTES);
      const pointer = exports.bn_allocate(size);
      for (let offset = 0; ; ) {
        const piece = bytes.subarray(offset, offset + size);
        new Uint8Array(exports.memory.buffer, pointer, piece.length).set(piece);
        const complete = exports.bn_complete_utf8_prefix(pointer, piece.length);
        if (complete < 0 || offset + piece.length === bytes.length) {
          exports.bn_release(pointer, size);
          return complete === piece.length;
        }
        offset += complete; // an unfinished sequence is read again with the next piece
      }
    });
  }

  // The bytes that bn_verify takes for a hash argument longer than a hash string.
  overlongHashStandIn(validUtf8) {
    return this.call((exports, output) => {
      const length = exports.bn_overlong_hash_stand_in(validUtf8 ? 1 : 0, output);
      return new Uint8Array(exports.memory.buffer.slice(output, output + length));
    });
  }

  freshSalt() {
    return this.call((exports, output) => {
      exports.bn_fresh_salt(output);
      return new Uint8Array(exports.memory.buffer.slice(output, output + 16));
    });
  }

  // The version's number, or -1; null text is the default version.
  parseVersion(text) {
    return this.call((exports) => {
      if (text === null) {
        return exports.bn_parse_version(0, 0);
      }
      return withBytes(exports, text, (pointer, length) => exports.bn_parse_version(pointer, length));
    });
  }

  saltString(cost, version, salt) {
    return this.call((exports, output) => {
      const length = withBytes(exports, salt, (pointer) =>
        exports.bn_salt_string(cost >>> 0, version, pointer, output),
      );
      return outputText(exports, output, length);
    });
  }
}

module.exports = { CoreInstance, compileModule, moduleBytes, trapOutcome, isTrapError, MODULE_PATH };
