'use strict';
// The package's entry points: the ES module beside the CommonJS one, the type
// declarations (checked with tsc), and the loader's messages when no binary
// can be used.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const bcrypt = require('../..');
const { root, addonPath, KEYS, namesOf, onWasm, nativeOnly } = require('./helpers');

test('the ES module entry names every export and its default is the add-on object', async () => {
  const esm = await import('bcrypt-native');
  assert.strictEqual(esm.default, bcrypt);
  assert.deepStrictEqual(Object.keys(esm).sort(), [...KEYS, 'default'].sort());
  for (const key of KEYS) assert.strictEqual(esm[key], bcrypt[key], key);
});

test('by package name, require and import resolve to the entries of the exports map', () => {
  assert.strictEqual(require.resolve('bcrypt-native'), path.join(root, 'index.js'));
  assert.strictEqual(require('bcrypt-native'), onWasm ? bcrypt : require(addonPath));
  const printed = execFileSync(process.execPath, ['--input-type=module', '-e',
    "console.log(import.meta.resolve('bcrypt-native'))"], { cwd: root, encoding: 'utf8' });
  assert.strictEqual(printed.trim(), `file://${path.join(root, 'index.mjs')}`);
});

test('the type declarations check against the CommonJS and ES module usage files', () => {
  const tsc = require.resolve('typescript/bin/tsc');
  const result = spawnSync(process.execPath, [tsc, '-p', path.join(root, 'tests', 'types')], {
    cwd: root, encoding: 'utf8',
  });
  assert.strictEqual(result.status, 0, result.stdout + result.stderr);
});

test('every JavaScript and TypeScript snippet of the README and docs/ type-checks under --strict', () => {
  const result = spawnSync(process.execPath, [path.join(root, 'tests', 'types', 'readme-snippets.js')], {
    cwd: root, encoding: 'utf8',
  });
  assert.strictEqual(result.status, 0, result.stdout + result.stderr);
});

test('the declarations name every export of the add-on', () => {
  const declarations = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  for (const key of KEYS) {
    assert.match(declarations, new RegExp(`^export (function|const|class) ${key}\\b`, 'm'), key);
  }
});

test('the ES module entry and the declarations name exactly the export list, by kind', () => {
  const esm = fs.readFileSync(path.join(root, 'index.mjs'), 'utf8');
  const named = esm.match(/export const \{([^}]*)\}/)[1].split(',').map((name) => name.trim()).filter(Boolean);
  assert.deepStrictEqual(named, KEYS);
  const declarations = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
  const declared = (word) => [...declarations.matchAll(new RegExp(`^export ${word} (\\w+)`, 'gm'))].map((m) => m[1]);
  assert.deepStrictEqual(declared('function'), namesOf('function'));
  assert.deepStrictEqual(declared('const'), namesOf('number'));
  assert.deepStrictEqual(declared('class'), namesOf('class'));
});

// Where node-gyp-build finds this platform's prebuilt binary in a package.
const PREBUILT = path.join('prebuilds', `${process.platform}-${process.arch}`,
  process.platform === 'linux' ? 'node.napi.glibc.node' : 'node.napi.node');
const RELEASE = path.join('build', 'Release', 'bcrypt_native.node');

// A package directory holding the entries with their loaders and the
// WebAssembly build and, where given, a binary at build/Release (`release`)
// and a prebuilt one (`prebuilt`).
function packageWith(release, prebuilt = null) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'bcrypt-native-load-'));
  for (const file of ['index.js', 'inspect.js']) fs.copyFileSync(path.join(root, file), path.join(directory, file));
  fs.cpSync(path.join(root, 'lib'), path.join(directory, 'lib'), { recursive: true });
  fs.cpSync(path.join(root, 'wasm'), path.join(directory, 'wasm'), { recursive: true });
  fs.writeFileSync(path.join(directory, 'package.json'), '{"name":"bcrypt-native-load-check"}');
  // The package's dependencies (the loader, emnapi's runtime), linked.
  for (const name of Object.keys(require(path.join(root, 'package.json')).dependencies)) {
    const link = path.join(directory, 'node_modules', name);
    fs.mkdirSync(path.dirname(link), { recursive: true });
    fs.symlinkSync(path.join(root, 'node_modules', name), link);
  }
  for (const [where, binary] of [[RELEASE, release], [PREBUILT, prebuilt]]) {
    if (!binary) continue;
    fs.mkdirSync(path.dirname(path.join(directory, where)), { recursive: true });
    fs.writeFileSync(path.join(directory, where), binary);
  }
  return directory;
}

// The add-on with its mimalloc dependency renamed to a library that does not
// exist: what a machine without the mimalloc runtime sees.
function withoutMimalloc() {
  const binary = fs.readFileSync(addonPath);
  const needed = Buffer.from('libmimalloc.so.2\0');
  let at = binary.indexOf(needed);
  assert.notStrictEqual(at, -1, 'the add-on names libmimalloc.so.2');
  for (; at !== -1; at = binary.indexOf(needed, at + 1)) binary.write('libmimalloc.so.9', at, 'latin1');
  return binary;
}

// Loads the package in `directory` in a child with BCRYPT_NATIVE_BACKEND set
// to `backend` (unset when undefined) and reports what happened, with the
// reason that bcrypt-native/inspect gives for the build in use.
function loadIn(directory, backend) {
  const env = { ...process.env };
  delete env.BCRYPT_NATIVE_BACKEND;
  if (backend !== undefined) env.BCRYPT_NATIVE_BACKEND = backend;
  const result = spawnSync(process.execPath, ['-e', `
    try {
      const bcrypt = require(${JSON.stringify(directory)});
      const hash = bcrypt.hashSync('loaded', 4, new Uint8Array(16));
      const inspect = require(${JSON.stringify(path.join(directory, 'inspect.js'))});
      console.log(JSON.stringify({ backend: inspect.backend(), hash, reason: inspect.backendReason() }));
    } catch (e) { console.log(JSON.stringify({ message: e.message, code: e.code, cause: e.cause && e.cause.message })); }`],
  { encoding: 'utf8', env });
  assert.strictEqual(result.signal, null, `the child was killed by ${result.signal}`);
  return { ...JSON.parse(result.stdout), stderr: result.stderr };
}

test('a forced native load names the missing mimalloc runtime or the missing build, with what to install', { skip: nativeOnly }, () => {
  const table = [
    {
      binary: withoutMimalloc(),
      code: 'ERR_DLOPEN_FAILED',
      patterns: [/mimalloc runtime library/, /apt-get install libmimalloc2\.0/, /libmimalloc-dev/],
      cause: /libmimalloc\.so\.9/,
    },
    {
      binary: null,
      code: 'ERR_BCRYPT_NATIVE_NO_BINARY',
      patterns: [/no native binary fits this platform/, /npm install-scripts approve bcrypt-native/,
        /npm rebuild bcrypt-native/, /bun pm trust bcrypt-native/, /cmake 3\.20 or newer and a C\+\+20 compiler/],
      cause: /No native build was found/,
    },
  ];
  for (const { binary, code, patterns, cause } of table) {
    const directory = packageWith(binary);
    try {
      const error = loadIn(directory, 'native');
      assert.strictEqual(error.code, code);
      for (const pattern of patterns) assert.match(error.message, pattern);
      assert.match(error.cause, cause);
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  }
});

test('without a binary that loads, the package runs on the WebAssembly build, silently', { skip: nativeOnly }, () => {
  const expected = bcrypt.hashSync('loaded', 4, new Uint8Array(16));
  const table = [
    [null, /^bcrypt-native: no native binary fits this platform/],
    [withoutMimalloc(), /^build[/\\]Release[/\\]bcrypt_native\.node: failed to load: libmimalloc\.so\.9: cannot open/],
  ];
  for (const [binary, why] of table) {
    const directory = packageWith(binary);
    try {
      const { reason, ...outcome } = loadIn(directory);
      assert.deepStrictEqual(outcome, { backend: 'wasm', hash: expected, stderr: '' });
      assert.match(reason, why);
      assert.deepStrictEqual(loadIn(directory, 'wasm'), { backend: 'wasm', hash: expected, reason: 'BCRYPT_NATIVE_BACKEND=wasm', stderr: '' });
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  }
  const directory = packageWith(fs.readFileSync(addonPath));
  try {
    assert.deepStrictEqual(loadIn(directory), { backend: 'native', hash: expected, reason: `${RELEASE}: loaded`, stderr: '' });
    assert.deepStrictEqual(loadIn(directory, 'wasm'), { backend: 'wasm', hash: expected, reason: 'BCRYPT_NATIVE_BACKEND=wasm', stderr: '' });
    const refused = loadIn(directory, 'webassembly');
    assert.strictEqual(refused.code, 'ERR_BCRYPT_NATIVE_BACKEND');
    assert.match(refused.message, /BCRYPT_NATIVE_BACKEND must be "native" or "wasm", not "webassembly"/);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
});

// The add-on cut at half its size: what an interrupted copy or a full disk
// leaves. Loading it would map pages past the end of the file.
function cutShort() {
  const binary = fs.readFileSync(addonPath);
  return binary.subarray(0, binary.length >> 1);
}

// The add-on marked as built for another CPU: arm64 (EM_AARCH64), or x64
// (EM_X86_64) on arm64.
function ofAnotherCpu() {
  const binary = fs.readFileSync(addonPath);
  binary.writeUInt16LE(process.arch === 'arm64' ? 62 : 183, 18);
  return binary;
}

const DAMAGED = 'damaged: a loadable segment runs past the end of the file';
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

test('a damaged binary, or one that does not fit or load, gives way to the next one, then to the WebAssembly build', { skip: nativeOnly }, (t) => {
  if (process.platform !== 'linux') return t.skip('the fixtures are made from the Linux add-on');
  const expected = bcrypt.hashSync('loaded', 4, new Uint8Array(16));
  const sound = fs.readFileSync(addonPath);
  const other = process.arch === 'arm64' ? 'x64' : 'arm64';
  const table = [
    ['a source build cut short', [cutShort(), null], 'wasm', [`${RELEASE}: ${DAMAGED}`]],
    ['a prebuilt binary cut short', [null, cutShort()], 'wasm', [`${PREBUILT}: ${DAMAGED}`]],
    ['both cut short', [cutShort(), cutShort()], 'wasm', [`${RELEASE}: ${DAMAGED}`, `${PREBUILT}: ${DAMAGED}`]],
    ['a source build cut short beside a sound prebuilt one', [cutShort(), sound], 'native', [`${RELEASE}: ${DAMAGED}`, `${PREBUILT}: loaded`]],
    ['a source build missing a library beside a sound prebuilt one', [withoutMimalloc(), sound], 'native',
      [`${RELEASE}: failed to load: libmimalloc.so.9: cannot open shared object file`, `${PREBUILT}: loaded`]],
    ['another CPU\'s source build beside a sound prebuilt one', [ofAnotherCpu(), sound], 'native',
      [`${RELEASE}: does not fit: built for ${other} (64-bit)`, `${PREBUILT}: loaded`]],
  ];
  for (const [name, [release, prebuilt], backend, tried] of table) {
    const directory = packageWith(release, prebuilt);
    try {
      const { reason, ...outcome } = loadIn(directory);
      assert.deepStrictEqual(outcome, { backend, hash: expected, stderr: '' }, name);
      assert.match(reason, new RegExp(`^${tried.map(escaped).join('.*; ')}`), name);
      assert.doesNotMatch(reason, new RegExp(escaped(directory)), `${name}: the package's own folder is left out`);
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  }
});

test('a forced native load skips a damaged binary for the next one, and without one names what it skipped', { skip: nativeOnly }, (t) => {
  if (process.platform !== 'linux') return t.skip('the fixtures are made from the Linux add-on');
  const expected = bcrypt.hashSync('loaded', 4, new Uint8Array(16));
  let directory = packageWith(cutShort(), fs.readFileSync(addonPath));
  try {
    const { reason, ...outcome } = loadIn(directory, 'native');
    assert.deepStrictEqual(outcome, { backend: 'native', hash: expected, stderr: '' });
    assert.match(reason, new RegExp(`^${escaped(`${RELEASE}: ${DAMAGED}`)}.*; ${escaped(`${PREBUILT}: loaded`)}$`));
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
  directory = packageWith(cutShort());
  try {
    const error = loadIn(directory, 'native');
    assert.strictEqual(error.code, 'ERR_BCRYPT_NATIVE_NO_BINARY');
    assert.match(error.message, new RegExp(`no native binary of this package can be used here \\(${escaped(`${RELEASE}: ${DAMAGED}`)}`));
    assert.match(error.message, /npm rebuild bcrypt-native/);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
});

test('the install script says why it passes over a prebuilt binary before it builds from source', { skip: nativeOnly }, (t) => {
  if (process.platform !== 'linux') return t.skip('the fixtures are made from the Linux add-on');
  const table = [
    [cutShort(), new RegExp(`the prebuilt binary does not load here \\(${escaped(`${PREBUILT}: ${DAMAGED}`)}`)],
    [ofAnotherCpu(), new RegExp(`the prebuilt binary does not load here \\(${escaped(`${PREBUILT}: does not fit: built for`)}`)],
    [null, new RegExp(`no prebuilt binary for ${process.platform}-${process.arch}; building from source now`)],
  ];
  for (const [prebuilt, said] of table) {
    // No sources beside it: the source build that follows fails at once.
    const directory = packageWith(null, prebuilt);
    try {
      fs.cpSync(path.join(root, 'scripts'), path.join(directory, 'scripts'), { recursive: true });
      const result = spawnSync(process.execPath, [path.join(directory, 'scripts', 'install.js')], { cwd: directory, encoding: 'utf8' });
      assert.match(result.stderr.split('\n')[0], said);
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  }
});
