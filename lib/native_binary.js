'use strict';
// Which native binary the package loads. node-gyp-build picks build/Release
// (a source build) first, then the prebuilt binary under
// prebuilds/<platform>-<arch>/ whose tags fit; its `libc` tag says musl only
// where /etc/alpine-release exists (or LIBC=musl is set). Other musl systems,
// and a musl runtime on a glibc system (the musl build of Bun), would get the
// glibc binary, which cannot load there: this module asks the runtime's own
// executable which C library it was linked against instead.
const fs = require('node:fs');
const path = require('node:path');
const load = require('node-gyp-build');

const PT_INTERP = 3;
const HEAD_BYTES = 4096;

// The program interpreter (dynamic loader) named in a 64-bit little-endian ELF
// executable's PT_INTERP header, or '' if there is none to read.
function programInterpreter(file) {
  const head = Buffer.alloc(HEAD_BYTES);
  const fd = fs.openSync(file, 'r');
  let length;
  try {
    length = fs.readSync(fd, head, 0, HEAD_BYTES, 0);
  } finally {
    fs.closeSync(fd);
  }
  const isElf64LittleEndian = head.toString('latin1', 0, 4) === '\x7fELF' && head[4] === 2 && head[5] === 1;
  if (length < 64 || !isElf64LittleEndian) return '';
  const tableOffset = Number(head.readBigUInt64LE(32));
  const entrySize = head.readUInt16LE(54);
  const entries = head.readUInt16LE(56);
  for (let index = 0; index < entries; index += 1) {
    const entry = tableOffset + index * entrySize;
    if (entry + 56 > length) return '';
    if (head.readUInt32LE(entry) !== PT_INTERP) continue;
    const offset = Number(head.readBigUInt64LE(entry + 8));
    const size = Number(head.readBigUInt64LE(entry + 32));
    return offset + size <= length ? head.toString('latin1', offset, offset + size).replace(/\0+$/, '') : '';
  }
  return '';
}

// 'musl' when an executable's dynamic loader is musl's, else 'glibc'; an
// executable that cannot be read (a runtime's permission model) counts as
// glibc, node-gyp-build's answer off Alpine.
function libcOf(executable) {
  try {
    return /\/ld-musl-/.test(programInterpreter(executable)) ? 'musl' : 'glibc';
  } catch {
    return 'glibc';
  }
}

// The C library of this Linux process: LIBC when set (as node-gyp-build reads
// it), musl on Alpine, else the running executable's.
function linuxLibc() {
  if (process.env.LIBC) return process.env.LIBC;
  if (fs.existsSync('/etc/alpine-release')) return 'musl';
  return libcOf(process.execPath);
}

const processLibc = () => (process.platform === 'linux' ? linuxLibc() : null);

// The path of the binary to load from the package folder `dir`; throws
// node-gyp-build's "No native build was found" error when none fits. On musl,
// a glibc binary that node-gyp-build picked gives way to its musl sibling.
function binaryPath(dir, libc = processLibc()) {
  const found = load.resolve(dir);
  return libc === 'musl' ? found.replace(/\.glibc\.node$/, '.musl.node') : found;
}

// The binaries to try, in order: the one binaryPath picks (a source build
// first), then the prebuilt binary for this platform and C library (named as
// scripts/prebuild.js names them) when there is one besides: a source build
// that cannot load here (another CPU's, a library gone missing) must not
// hide it. Throws as binaryPath does when none fits.
function binaryCandidates(dir, libc = processLibc()) {
  const first = path.resolve(binaryPath(dir, libc));
  const file = libc ? `node.napi.${libc}.node` : 'node.napi.node';
  const prebuilt = path.resolve(dir, 'prebuilds', `${process.platform}-${process.arch}`, file);
  return prebuilt !== first && fs.existsSync(prebuilt) ? [first, prebuilt] : [first];
}

module.exports = { binaryPath, binaryCandidates, libcOf, linuxLibc, programInterpreter };
