'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
// The suite normally loads the package entry, which finds build/Release. A
// run against another build of the add-on (the sanitizer build, say) names
// that binary in BCRYPT_NATIVE_ADDON_PATH; the tests then load it directly.
// Only the test suite reads this variable; the package entry reads none.
const addonOverride = process.env.BCRYPT_NATIVE_ADDON_PATH;
const addonPath = addonOverride
  ? path.resolve(addonOverride)
  : path.join(root, 'build', 'Release', 'bcrypt_native.node');
// What the tests require: the package entry, or the overriding add-on itself.
const entryPath = addonOverride ? addonPath : root;
// The repository's reference vectors, made from libxcrypt by the program
// beside them (tests/vectors/make_reference_vectors.cpp).
const vectorsPath = path.join(root, 'tests', 'vectors', 'bcrypt-reference.jsonl');

function referenceVectors(file = vectorsPath) {
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => {
      const record = JSON.parse(line);
      return {
        password: Buffer.from(record.password_hex, 'hex'),
        salt: Buffer.from(record.salt_hex, 'hex'),
        cost: record.cost,
        hash: record.hash,
      };
    });
}

// Asserts that fn throws an Error with the given code and message.
function throwsWith(assert, fn, code, message) {
  assert.throws(fn, (error) => {
    assert.ok(error instanceof Error, 'an Error');
    assert.strictEqual(error.code, code);
    if (message instanceof RegExp) {
      assert.match(error.message, message);
    } else if (message !== undefined) {
      assert.strictEqual(error.message, message);
    }
    return true;
  });
}

// The module's export list (src/exports/export_list.inc, the one place it is
// written): each entry's JavaScript name and kind, in the order of the
// exports object.
function exportList() {
  const text = fs.readFileSync(path.join(root, 'src', 'exports', 'export_list.inc'), 'utf8');
  const kinds = { FUNCTION: 'function', NUMBER: 'number', CLASS: 'class' };
  return [...text.matchAll(/^BCRYPT_EXPORT_(FUNCTION|NUMBER|CLASS)\("(\w+)"/gm)].map(
    ([, kind, name]) => ({ name, kind: kinds[kind] }),
  );
}
const EXPORTS = exportList();
const KEYS = EXPORTS.map((entry) => entry.name);
const namesOf = (kind) => EXPORTS.filter((entry) => entry.kind === kind).map((entry) => entry.name);

// .ci/run runs the suite on both builds: the native add-on, and the
// WebAssembly build with BCRYPT_NATIVE_BACKEND=wasm. A test about the native
// binary itself (its symbols, its allocator, its loading, its Node-API wraps) passes
// `{ skip: nativeOnly }`.
const onWasm = process.env.BCRYPT_NATIVE_BACKEND === 'wasm';
const nativeOnly = onWasm && 'about the native binary; the WebAssembly build runs without one';

const ALPHABET = './ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

// What each program in examples/ (but the server, which runs until stopped)
// prints, wherever it runs.
const HASH = String.raw`\$2b\$\d\d\$[./A-Za-z0-9]{53}`;
const EXAMPLE_OUTPUT = {
  'demo.js': [new RegExp(`^hash: +${HASH}$`, 'm'), /^verifies: +true$/m, /^wrong one: +false$/m, /^salt: +\$2b\$12\$.{22}==$/m],
  'esm.mjs': [new RegExp(`^hash: +${HASH}$`, 'm'), /^verifies: +true$/m, /^same module object: true$/m],
  'raw-salt.js': [/same salt bytes, same hash: true/, /salt string used as its first 16 bytes: true/,
    /salt field copied from the salt string: false/, /72-byte limit: true/],
  'worker-threads.js': ['alpha', 'bravo', 'charlie'].map((name) => new RegExp(`^${name}: ${HASH} true$`, 'm')),
  'async-abort.js': [/^right one: +true$/m, /^wrong one: +false$/m, /^garbage: +false$/m,
    /^cost 3: +GenericFailure - Cost needs to be between 4 and 31, got 3$/m,
    /^deadline: +\d+ hashed, \d+ cancelled of 12$/m],
};

module.exports = {
  root, addonPath, entryPath, referenceVectors, throwsWith, ALPHABET, KEYS, namesOf, HASH, EXAMPLE_OUTPUT, onWasm, nativeOnly,
};
