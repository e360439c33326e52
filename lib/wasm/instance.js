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

// A trap is the module's internal fault (its report is on standard error):
// the process ends, as it does when the native add-on aborts.
function abortOnTrap(error) {
  if (error instanceof WebAssembly.RuntimeError && typeof process.abort === 'function') {
    process.abort();
  }
  throw error;
}

const VERIFY_ANSWERS = ['no match', 'match', 'not utf8'];

// A long text checked for UTF-8 enters the module's memory this much at a time.
const UTF8_PIECE_BYTES = 64 * 1024;

class CoreInstance {
  constructor(module, threadId = 0) {
    let exports = null;
    const instance = new WebAssembly.Instance(module, {
      wasi_snapshot_preview1: wasiImports(() => exports.memory),
    });
    exports = instance.exports;
    this.exports = exports;
    exports._initialize();
    exports.bn_set_thread_id(threadId);
    this.outputCapacity = exports.bn_output_capacity();
    this.output = exports.bn_allocate(this.outputCapacity);
    // How many bytes of each argument the computations read.
    this.limits = {
      key: exports.bn_key_bytes(),
      salt: exports.bn_salt_bytes(),
      hash: exports.bn_hash_string_length(),
    };
  }

  // Runs `use` with the bytes copied into a block of the module's memory,
  // and wipes and frees the block afterwards.
  withBytes(bytes, use) {
    const size = bytes.length;
    const pointer = this.exports.bn_allocate(size);
    try {
      if (size > 0) {
        new Uint8Array(this.exports.memory.buffer, pointer, size).set(bytes);
      }
      return use(pointer, size);
    } finally {
      this.exports.bn_release(pointer, size);
    }
  }

  outputText(length) {
    return Buffer.from(this.exports.memory.buffer, this.output, length).toString('latin1');
  }

  // { hash } or { costMessage }.
  hash(password, cost, salt) {
    try {
      const length = this.withBytes(password, (passwordPointer, passwordLength) =>
        this.withBytes(salt, (saltPointer, saltLength) =>
          this.exports.bn_hash(passwordPointer, passwordLength, cost >>> 0, saltPointer, saltLength, this.output),
        ),
      );
      return length > 0 ? { hash: this.outputText(length) } : { costMessage: this.outputText(-length) };
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  // 'match', 'no match' or 'not utf8'.
  verify(password, hash) {
    try {
      const answer = this.withBytes(password, (passwordPointer, passwordLength) =>
        this.withBytes(hash, (hashPointer, hashLength) =>
          this.exports.bn_verify(passwordPointer, passwordLength, hashPointer, hashLength),
        ),
      );
      return VERIFY_ANSWERS[answer];
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  // Whether the bytes are valid UTF-8, read a piece at a time: however long
  // they are, no more than one piece is in the module's memory.
  isValidUtf8(bytes) {
    const size = Math.min(bytes.length, UTF8_PIECE_BYTES);
    try {
      const pointer = this.exports.bn_allocate(size);
      try {
        for (let offset = 0; ; ) {
          const piece = bytes.subarray(offset, offset + size);
          new Uint8Array(this.exports.memory.buffer, pointer, piece.length).set(piece);
          const complete = this.exports.bn_complete_utf8_prefix(pointer, piece.length);
          if (complete < 0 || offset + piece.length === bytes.length) {
            return complete === piece.length;
          }
          offset += complete; // an unfinished sequence is read again with the next piece
        }
      } finally {
        this.exports.bn_release(pointer, size);
      }
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  // The bytes that bn_verify takes for a hash argument longer than a hash string.
  overlongHashStandIn(validUtf8) {
    try {
      const length = this.exports.bn_overlong_hash_stand_in(validUtf8 ? 1 : 0, this.output);
      return new Uint8Array(this.exports.memory.buffer.slice(this.output, this.output + length));
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  freshSalt() {
    try {
      this.exports.bn_fresh_salt(this.output);
      return new Uint8Array(this.exports.memory.buffer.slice(this.output, this.output + 16));
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  // The version's number, or -1; null text is the default version.
  parseVersion(text) {
    try {
      if (text === null) {
        return this.exports.bn_parse_version(0, 0);
      }
      return this.withBytes(text, (pointer, length) => this.exports.bn_parse_version(pointer, length));
    } catch (error) {
      return abortOnTrap(error);
    }
  }

  saltString(cost, version, salt) {
    try {
      const length = this.withBytes(salt, (pointer) =>
        this.exports.bn_salt_string(cost >>> 0, version, pointer, this.output),
      );
      return this.outputText(length);
    } catch (error) {
      return abortOnTrap(error);
    }
  }
}

module.exports = { CoreInstance, compileModule, moduleBytes, MODULE_PATH };
