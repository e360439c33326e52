'use strict';
// How the loader picks a binary (lib/native_binary.js): the C library read off
// an executable's ELF program headers, the musl binary beside the glibc one,
// and the header check that refuses a binary of another CPU or one cut short
// (lib/binary_headers.js).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { binaryPath, binaryCandidates, libcOf, programInterpreter } = require('../../lib/native_binary');
const { binaryProblem } = require('../../lib/binary_headers');
const { addonPath, nativeOnly } = require('./helpers');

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

test('on musl the musl binary beside the glibc one is picked; a source build comes first either way, that prebuilt one next', () => {
  const dir = path.join(scratch, 'package');
  const prebuilds = path.join(dir, 'prebuilds', `${process.platform}-${process.arch}`);
  fs.mkdirSync(prebuilds, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'loader-fixture' }));
  for (const file of ['node.napi.glibc.node', 'node.napi.musl.node']) fs.writeFileSync(path.join(prebuilds, file), '');
  if (process.platform === 'linux' && !process.env.LIBC && !fs.existsSync('/etc/alpine-release')) {
    assert.strictEqual(binaryPath(dir, 'glibc'), path.join(prebuilds, 'node.napi.glibc.node'));
  }
  assert.strictEqual(binaryPath(dir, 'musl'), path.join(prebuilds, 'node.napi.musl.node'));
  assert.deepStrictEqual(binaryCandidates(dir, 'musl'), [path.join(prebuilds, 'node.napi.musl.node')]);
  const release = path.join(dir, 'build', 'Release');
  fs.mkdirSync(release, { recursive: true });
  fs.writeFileSync(path.join(release, 'bcrypt_native.node'), '');
  assert.strictEqual(binaryPath(dir, 'musl'), path.join(release, 'bcrypt_native.node'));
  for (const libc of ['glibc', 'musl']) {
    assert.deepStrictEqual(binaryCandidates(dir, libc),
      [path.join(release, 'bcrypt_native.node'), path.join(prebuilds, `node.napi.${libc}.node`)], libc);
  }
});

// `bytes` at `name` in the scratch folder, checked as a binary for `target`.
function problemOf(name, bytes, target) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, bytes);
  return binaryProblem(file, target);
}

// Asserts a verdict: null for a sound binary, else its kind and a pattern of
// its text.
function assertVerdict(problem, expected, name) {
  if (expected === null) {
    assert.strictEqual(problem, null, name);
    return;
  }
  const [kind, text] = expected;
  assert.ok(problem !== null, `${name}: refused`);
  assert.strictEqual(problem.kind, kind, `${name}: ${problem.text}`);
  assert.match(problem.text, text, name);
}

const LINUX_X64 = { platform: 'linux', arch: 'x64' };
const WIN32_X64 = { platform: 'win32', arch: 'x64' };

test('an ELF binary cut short, of another CPU or not a shared object is refused by its headers', { skip: nativeOnly }, (t) => {
  if (process.platform !== 'linux' || process.arch !== 'x64') return t.skip('the built add-on is an x86-64 ELF object here');
  const whole = fs.readFileSync(addonPath);
  const otherCpu = Buffer.from(whole);
  otherCpu.writeUInt16LE(183, 18); // EM_AARCH64
  const cases = [
    ['whole', whole, LINUX_X64, null],
    ['cut at half', whole.subarray(0, whole.length >> 1), LINUX_X64, ['damaged', /a loadable segment runs past the end of the file/]],
    ['its last bytes lost', whole.subarray(0, whole.length - 16), LINUX_X64, ['damaged', /section header table runs past/]],
    ['only the first 40 bytes', whole.subarray(0, 40), LINUX_X64, ['damaged', /the ELF header runs past/]],
    ['empty', Buffer.alloc(0), LINUX_X64, ['damaged', /only 0 bytes/]],
    ['text', Buffer.from('not a binary at all\n'), LINUX_X64, ['damaged', /no ELF header/]],
    ['another CPU', otherCpu, LINUX_X64, ['unfit', /built for arm64/]],
    ['loaded on arm64', whole, { platform: 'linux', arch: 'arm64' }, ['unfit', /built for x64/]],
    ['loaded on Windows', whole, WIN32_X64, ['unfit', /ELF format, not PE/]],
    ['loaded on macOS', whole, { platform: 'darwin', arch: 'arm64' }, ['unfit', /ELF format, not Mach-O/]],
  ];
  for (const [name, bytes, target, expected] of cases) {
    assertVerdict(problemOf(`elf-${name.replace(/\W+/g, '-')}`, bytes, target), expected, name);
  }
  assertVerdict(binaryProblem(process.execPath, LINUX_X64), ['unfit', /not a shared object/], 'the node executable');
});

test('a PE DLL cut short or of another CPU is refused by its headers', (t) => {
  const dll = path.join(scratch, 'tiny.dll');
  const source = path.join(scratch, 'tiny.c');
  fs.writeFileSync(source, 'int __declspec(dllexport) answer(void) { return 42; }\n');
  try {
    execFileSync('x86_64-w64-mingw32-gcc', ['-shared', '-O1', '-o', dll, source], { stdio: 'pipe' });
  } catch (error) {
    if (error.code === 'ENOENT') return t.skip('no MinGW-w64 compiler (scripts/install-system-packages.sh installs it)');
    throw error;
  }
  const whole = fs.readFileSync(dll);
  const headersOnly = whole.subarray(0, 0x3c + 4).readUInt32LE(0x3c) + 24;
  const cases = [
    ['whole', whole, WIN32_X64, null],
    ['cut at half', whole.subarray(0, whole.length >> 1), WIN32_X64, ['damaged', /the section \S+ runs past the end of the file/]],
    ['its last byte lost', whole.subarray(0, whole.length - 1), WIN32_X64, ['damaged', /the COFF string table runs past/]],
    ['its headers only', whole.subarray(0, headersOnly), WIN32_X64, ['damaged', /the PE section table runs past/]],
    ['the DOS header only', whole.subarray(0, 64), WIN32_X64, ['damaged', /the PE header runs past/]],
    ['loaded on Windows on arm64', whole, { platform: 'win32', arch: 'arm64' }, ['unfit', /built for x64/]],
    ['loaded on Linux', whole, LINUX_X64, ['unfit', /PE format, not ELF/]],
  ];
  for (const [name, bytes, target, expected] of cases) {
    assertVerdict(problemOf(`pe-${name.replace(/\W+/g, '-')}`, bytes, target), expected, name);
  }
});
