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

// A package directory holding the entry with its loaders and the WebAssembly
// build and, if given, a binary at build/Release.
function packageWith(binary) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'bcrypt-native-load-'));
  fs.copyFileSync(path.join(root, 'index.js'), path.join(directory, 'index.js'));
  fs.cpSync(path.join(root, 'lib'), path.join(directory, 'lib'), { recursive: true });
  fs.cpSync(path.join(root, 'wasm'), path.join(directory, 'wasm'), { recursive: true });
  fs.writeFileSync(path.join(directory, 'package.json'), '{"name":"bcrypt-native-load-check"}');
  fs.mkdirSync(path.join(directory, 'node_modules'));
  fs.symlinkSync(path.join(root, 'node_modules', 'node-gyp-build'), path.join(directory, 'node_modules', 'node-gyp-build'));
  if (binary) {
    fs.mkdirSync(path.join(directory, 'build', 'Release'), { recursive: true });
    fs.writeFileSync(path.join(directory, 'build', 'Release', 'bcrypt_native.node'), binary);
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
// to `backend` (unset when undefined) and reports what happened.
function loadIn(directory, backend) {
  const env = { ...process.env };
  delete env.BCRYPT_NATIVE_BACKEND;
  if (backend !== undefined) env.BCRYPT_NATIVE_BACKEND = backend;
  const result = spawnSync(process.execPath, ['-e', `
    try {
      const bcrypt = require(${JSON.stringify(directory)});
      const hash = bcrypt.hashSync('loaded', 4, new Uint8Array(16));
      console.log(JSON.stringify({ backend: require(${JSON.stringify(path.join(directory, 'lib', 'backend.js'))}).backend(), hash }));
    } catch (e) { console.log(JSON.stringify({ message: e.message, code: e.code, cause: e.cause && e.cause.message })); }`],
  { encoding: 'utf8', env });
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
  for (const binary of [null, withoutMimalloc()]) {
    const directory = packageWith(binary);
    try {
      assert.deepStrictEqual(loadIn(directory), { backend: 'wasm', hash: expected, stderr: '' });
      assert.deepStrictEqual(loadIn(directory, 'wasm'), { backend: 'wasm', hash: expected, stderr: '' });
    } finally {
      fs.rmSync(directory, { recursive: true, force: true });
    }
  }
  const directory = packageWith(fs.readFileSync(addonPath));
  try {
    assert.deepStrictEqual(loadIn(directory), { backend: 'native', hash: expected, stderr: '' });
    assert.deepStrictEqual(loadIn(directory, 'wasm'), { backend: 'wasm', hash: expected, stderr: '' });
    const refused = loadIn(directory, 'webassembly');
    assert.strictEqual(refused.code, 'ERR_BCRYPT_NATIVE_BACKEND');
    assert.match(refused.message, /BCRYPT_NATIVE_BACKEND must be "native" or "wasm", not "webassembly"/);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
});
