'use strict';

// What the WebAssembly module needs of WASI, served over its shared memory:
// the random source, the clocks, standard error for fault reports and the
// few calls the C library links in but the module never makes. No runtime's
// WASI implementation (experimental, with a warning, in Node.js) is used.
// Also the environment as the module reads it, and the memory limits that
// the module's import of its memory declares.

// Loaded at first use: a pool thread that only hashes never needs them, and
// each costs an engine's thread a few hundred kB.
const lazily = (name) => {
  let loaded = null;
  return () => (loaded = loaded || require(name));
};
const fs = lazily('node:fs');
const crypto = lazily('node:crypto');
const { readEnvironment } = require('../environment');

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_INVAL = 28;
const ERRNO_NOSYS = 52;
const STDERR = 2;
const CLOCK_REALTIME = 0;
const CLOCK_MONOTONIC = 1;

const utf8Encoder = new TextEncoder();

function wasiImports(memory) {
  const view = () => new DataView(memory.buffer);
  const bytes = () => new Uint8Array(memory.buffer);
  return {
    // The runtime's cryptographic generator, which refuses shared memory:
    // filled in a private buffer, then copied.
    random_get(pointer, length) {
      const fresh = crypto().randomFillSync(Buffer.alloc(length));
      bytes().set(fresh, pointer);
      fresh.fill(0);
      return ERRNO_SUCCESS;
    },
    // Only standard error is written to: the fault report before an abort.
    fd_write(fd, iovs, count, writtenPointer) {
      if (fd !== STDERR) return ERRNO_BADF;
      const data = view();
      let written = 0;
      for (let i = 0; i < count; i += 1) {
        const base = data.getUint32(iovs + i * 8, true);
        const length = data.getUint32(iovs + i * 8 + 4, true);
        try {
          fs().writeSync(STDERR, Buffer.from(bytes().slice(base, base + length)));
        } catch {
          return ERRNO_BADF;
        }
        written += length;
      }
      data.setUint32(writtenPointer, written, true);
      return ERRNO_SUCCESS;
    },
    clock_time_get(clock, _precision, timePointer) {
      let nanoseconds;
      if (clock === CLOCK_MONOTONIC) nanoseconds = process.hrtime.bigint();
      else if (clock === CLOCK_REALTIME) nanoseconds = BigInt(Date.now()) * 1000000n;
      else return ERRNO_INVAL;
      view().setBigUint64(timePointer, nanoseconds, true);
      return ERRNO_SUCCESS;
    },
    // No environment through WASI: the module asks the host for the
    // variables it reads, as they are at each read.
    environ_sizes_get(countPointer, sizePointer) {
      view().setUint32(countPointer, 0, true);
      view().setUint32(sizePointer, 0, true);
      return ERRNO_SUCCESS;
    },
    environ_get: () => ERRNO_SUCCESS,
    sched_yield: () => ERRNO_SUCCESS,
    fd_close: () => ERRNO_BADF,
    fd_fdstat_get: () => ERRNO_BADF,
    fd_seek: () => ERRNO_NOSYS,
    // abort() and fatal faults end in a trap, not here; an exit request is a
    // fault all the same.
    proc_exit(code) {
      throw new WebAssembly.RuntimeError(`bcrypt-native: the WebAssembly module exited with ${code}`);
    },
  };
}

// The host's reading of an environment variable for the module (on any of
// its threads): process.env as it is at the call, copied NUL-terminated into
// the module's buffer; its length, or -1 where it is unset or does not fit.
function environmentVariable(memory) {
  return (name, nameLength, buffer, size) => {
    const key = Buffer.from(memory.buffer, name, nameLength).toString('latin1');
    const value = readEnvironment(key);
    if (value === undefined) return -1;
    const bytes = new Uint8Array(memory.buffer);
    const { read, written } = utf8Encoder.encodeInto(value, bytes.subarray(buffer, buffer + size - 1));
    if (read !== value.length) return -1;
    bytes[buffer + written] = 0;
    return written;
  };
}

// The limits (in 64 KiB pages) of the memory the module imports, read from
// its import section: a shared memory must be made with them.
function memoryLimits(bytes) {
  let at = 8; // magic and version
  const byte = () => bytes[at++];
  const leb = () => {
    let result = 0;
    let shift = 0;
    for (;;) {
      const next = byte();
      result += (next & 0x7f) * 2 ** shift;
      shift += 7;
      if ((next & 0x80) === 0) return result;
    }
  };
  const skipName = () => {
    const length = leb();
    at += length;
  };
  const limits = () => {
    const flags = byte();
    const initial = leb();
    return { initial, maximum: flags & 1 ? leb() : undefined, shared: (flags & 2) !== 0 };
  };
  while (at < bytes.length) {
    const id = byte();
    const size = leb();
    const end = at + size;
    if (id === 2) {
      for (let count = leb(); count > 0; count -= 1) {
        skipName();
        skipName();
        const kind = byte();
        if (kind === 0) leb();
        else if (kind === 1) {
          byte();
          limits();
        } else if (kind === 2) return limits();
        else at += 2;
      }
    }
    at = end;
  }
  throw new Error('bcrypt-native: the WebAssembly module imports no memory');
}

module.exports = { wasiImports, environmentVariable, memoryLimits, utf8Encoder };
