'use strict';
// How the loader picks a binary (lib/native_binary.js): the C library read off
// an executable's ELF program headers, and the musl binary beside the glibc one.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { binaryPath, libcOf, programInterpreter } = require('../../lib/native_binary');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bcrypt-native-loader-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// A 64-bit little-endian ELF header with program headers of the given types;
// the PT_INTERP one (type 3) points at `interpreter`.
function elfExecutable(name, { interpreter = '', types = [1, 3], byteClass = 2 } = {}) {
  const headerSize = 64;
  const entrySize = 56;
  const stringOffset = headerSize + types.length * entrySize;
  const file = Buffer.alloc(stringOffset + interpreter.length + 1);
  file.write('\x7fELF', 0, 'latin1');
  file[4] = byteClass;
  file[5] = 1;
  file.writeBigUInt64LE(BigInt(headerSize), 32);
  file.writeUInt16LE(entrySize, 54);
  file.writeUInt16LE(types.length, 56);
  types.forEach((type, index) => {
    const entry = headerSize + index * entrySize;
    file.writeUInt32LE(type, entry);
    if (type !== 3) return;
    file.writeBigUInt64LE(BigInt(stringOffset), entry + 8);
    file.writeBigUInt64LE(BigInt(interpreter.length + 1), entry + 32);
  });
  file.write(interpreter, stringOffset, 'latin1');
  const where = path.join(scratch, name);
  fs.writeFileSync(where, file);
  return where;
}

test('the C library is read off the executable\'s program interpreter', () => {
  const cases = [
    ['musl x64', { interpreter: '/lib/ld-musl-x86_64.so.1' }, 'musl'],
    ['musl arm64', { interpreter: '/lib/ld-musl-aarch64.so.1' }, 'musl'],
    ['glibc x64', { interpreter: '/lib64/ld-linux-x86-64.so.2' }, 'glibc'],
    ['no interpreter (static or a library)', { types: [1, 1] }, 'glibc'],
    ['32-bit ELF', { interpreter: '/lib/ld-musl-i386.so.1', byteClass: 1 }, 'glibc'],
  ];
  for (const [name, shape, libc] of cases) {
    assert.strictEqual(libcOf(elfExecutable(name.replace(/\W+/g, '-'), shape)), libc, name);
  }
  assert.strictEqual(programInterpreter(elfExecutable('named', { interpreter: '/lib/ld-musl-x86_64.so.1' })),
    '/lib/ld-musl-x86_64.so.1');
});

test('an executable that is no ELF file, cut short or unreadable counts as glibc', () => {
  const text = path.join(scratch, 'script');
  fs.writeFileSync(text, '#!/bin/sh\n');
  const whole = fs.readFileSync(elfExecutable('whole', { interpreter: '/lib/ld-musl-x86_64.so.1' }));
  const cut = path.join(scratch, 'cut');
  fs.writeFileSync(cut, whole.subarray(0, 100));
  for (const file of [text, cut, path.join(scratch, 'missing')]) assert.strictEqual(libcOf(file), 'glibc', file);
});

test('this process\'s own executable is read as the libc it was linked against', () => {
  if (process.platform !== 'linux') return;
  assert.match(programInterpreter(process.execPath), /\/ld-(linux|musl)-/);
});

test('on musl the musl binary beside the glibc one is picked; a source build comes first either way', () => {
  const dir = path.join(scratch, 'package');
  const prebuilds = path.join(dir, 'prebuilds', `${process.platform}-${process.arch}`);
  fs.mkdirSync(prebuilds, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'loader-fixture' }));
  for (const file of ['node.napi.glibc.node', 'node.napi.musl.node']) fs.writeFileSync(path.join(prebuilds, file), '');
  if (process.platform === 'linux' && !process.env.LIBC && !fs.existsSync('/etc/alpine-release')) {
    assert.strictEqual(binaryPath(dir, 'glibc'), path.join(prebuilds, 'node.napi.glibc.node'));
  }
  assert.strictEqual(binaryPath(dir, 'musl'), path.join(prebuilds, 'node.napi.musl.node'));
  const release = path.join(dir, 'build', 'Release');
  fs.mkdirSync(release, { recursive: true });
  fs.writeFileSync(path.join(release, 'bcrypt_native.node'), '');
  assert.strictEqual(binaryPath(dir, 'musl'), path.join(release, 'bcrypt_native.node'));
});
