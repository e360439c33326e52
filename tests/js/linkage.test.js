'use strict';
// Properties of the shared object itself, read with binutils.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { root, nativeOnly } = require('./helpers');
const { dynamicSymbols: symbolsOf, neededLibraries, buildMachineFolders, PROCESS_ALLOCATOR } = require('./binary_linkage');

// Always the shipped build: a sanitizer build given to the rest of the suite
// allocates through the sanitizer's allocator on purpose.
const addonPath = path.join(root, 'build', 'Release', 'bcrypt_native.node');

const run = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

const dynamicSymbols = (which) => symbolsOf(addonPath, which);

test('the only exported dynamic symbol is napi_register_module_v1', { skip: nativeOnly }, () => {
  assert.deepStrictEqual(dynamicSymbols('--defined-only'), ['napi_register_module_v1']);
});

test('the object is linked NODELETE and BIND_NOW', { skip: nativeOnly }, () => {
  const dynamic = run('readelf', ['-d', addonPath]);
  assert.match(dynamic, /\(FLAGS\)\s+BIND_NOW/);
  assert.match(dynamic, /\(FLAGS_1\)\s+Flags:.*\bNOW\b/);
  assert.match(dynamic, /\(FLAGS_1\)\s+Flags:.*\bNODELETE\b/);
});

test('native allocations go through mimalloc, never the process allocator', { skip: nativeOnly }, () => {
  // A source build links the system's mimalloc (the prebuilt binaries carry
  // their own: tests/js/package.test.js).
  assert.ok(neededLibraries(addonPath).some((name) => /^libmimalloc\.so/.test(name)), 'links libmimalloc');
  const imports = new Set(dynamicSymbols('--undefined-only'));
  for (const used of ['mi_malloc_aligned', 'mi_zalloc_aligned', 'mi_free']) {
    assert.ok(imports.has(used), `imports ${used}`);
  }
  // Neither the C allocator nor the global operator new/delete is referenced.
  assert.deepStrictEqual(PROCESS_ALLOCATOR.filter((name) => imports.has(name)), []);
});

// File names in fault messages are relative to the checkout.
test('the source build carries no folder of the machine that built it', { skip: nativeOnly }, () => {
  assert.deepStrictEqual(buildMachineFolders(addonPath), []);
});
