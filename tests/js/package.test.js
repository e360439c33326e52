'use strict';
// The published package: `npm pack` makes a tarball with the prebuilt
// binaries of linux-x64 and linux-arm64 (glibc and musl) and win32-x64, which installs into a
// fresh project and works there, with install scripts skipped, with them run,
// and when built from the tarball's own sources. The binaries themselves are
// checked here for what they link; checks/test-prebuilds.sh runs each on its
// own platform's Node.js.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const { root, EXAMPLE_OUTPUT, nativeOnly } = require('./helpers');
const linkage = require('./binary_linkage');

// Children get the environment without the npm_* variables of the npm that
// runs this suite, so the nested npm behaves as a user's would.
const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/^npm_/i.test(key)));
const run = (command, args, options = {}) =>
  execFileSync(command, args, { encoding: 'utf8', env, stdio: ['pipe', 'pipe', 'pipe'], ...options });

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bcrypt-native-pack-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The tarball and its native binaries are the same whichever build the
// suite runs on: checked once, in the native run.
let packed;
test.before(() => {
  if (nativeOnly) return;
  const [result] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', scratch], { cwd: root }));
  const tarball = path.join(scratch, result.filename);
  const unpacked = path.join(scratch, 'unpacked');
  fs.mkdirSync(unpacked);
  run('tar', ['xzf', tarball, '-C', unpacked, '--strip-components=1']);
  packed = { tarball, unpacked, size: result.size, files: result.files.map((file) => file.path) };
});

const PREBUILT = {
  'linux-x64': 'prebuilds/linux-x64/node.napi.glibc.node',
  'linux-x64-musl': 'prebuilds/linux-x64/node.napi.musl.node',
  'linux-arm64': 'prebuilds/linux-arm64/node.napi.glibc.node',
  'linux-arm64-musl': 'prebuilds/linux-arm64/node.napi.musl.node',
  'win32-x64': 'prebuilds/win32-x64/node.napi.node',
};
const prebuilt = (target) => path.join(packed.unpacked, PREBUILT[target]);

// `wrapper`: a command that runs npm, as `wrapper... npm install ...`.
function freshProject(name, installFlags, wrapper = []) {
  const project = path.join(scratch, name);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  const install = ['npm', 'install', '--prefer-offline', '--no-audit', '--no-fund', ...installFlags, packed.tarball];
  const [command, ...args] = [...wrapper, ...install];
  const output = run(command, args, { cwd: project });
  return { project, installed: path.join(project, 'node_modules', 'bcrypt-native'), output };
}

const ZERO_SALT_HASH = require('../..').hashSync('installed', 4, new Uint8Array(16));

// Hashes in the project through both entries and reports which binary loaded.
function useFrom(project) {
  const common = run(process.execPath, ['-e', `
    const bcrypt = require('bcrypt-native');
    const stored = bcrypt.hashSync('installed', 4, new Uint8Array(16));
    const dir = require('path').dirname(require.resolve('bcrypt-native/package.json'));
    const where = require(require('path').join(dir, 'lib', 'native_binary.js')).binaryPath(dir);
    console.log(JSON.stringify({ stored, ok: bcrypt.verifySync('installed', stored), where }));`], { cwd: project });
  const esm = run(process.execPath, ['--input-type=module', '-e', `
    import bcrypt, { hashSync, verifySync } from 'bcrypt-native';
    import compat from 'bcrypt-native/compat';
    import { getCost } from 'bcrypt-native/inspect';
    const stored = hashSync('installed', 4, new Uint8Array(16));
    const extras = compat.compareSync('installed', stored) && getCost(stored) === 4;
    console.log(JSON.stringify({ stored, ok: verifySync('installed', stored), same: bcrypt.hashSync === hashSync, extras }));`], { cwd: project });
  const cli = run(path.join(project, 'node_modules', '.bin', 'bcrypt-native'), ['hash', '--cost', '4'], {
    cwd: project, input: 'installed\n',
  }).trim();
  return { common: JSON.parse(common), esm: JSON.parse(esm), cli };
}

function assertWorks(project, binary) {
  const { common, esm, cli } = useFrom(project);
  assert.deepStrictEqual(common, { stored: ZERO_SALT_HASH, ok: true, where: binary });
  assert.deepStrictEqual(esm, { stored: ZERO_SALT_HASH, ok: true, same: true, extras: true });
  assert.match(cli, /^\$2b\$04\$[./A-Za-z0-9]{53}$/);
  assert.strictEqual(require('../..').verifySync('installed', cli), true);
}

test('the tarball carries the five prebuilt binaries, the entries, types, CLI, docs and sources, and no tests', { skip: nativeOnly }, () => {
  for (const file of [
    ...Object.values(PREBUILT), 'cmake/AddonPlatform.cmake', 'scripts/build-addon.js', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts',
    'bin/bcrypt-native.js', 'README.md', 'LICENSE', 'package.json', 'CMakeLists.txt', 'scripts/install.js',
    'compat.js', 'compat/index.mjs', 'compat/index.d.ts', 'compat/index.d.mts', 'inspect.js', 'inspect/index.mjs', 'inspect/index.d.ts',
    'inspect/index.d.mts',
    'lib/hash_format.js', 'lib/password_bytes.js', 'lib/callback_or_promise.js', 'lib/native_binary.js',
    'lib/backend.js', 'lib/binary_headers.js', 'lib/environment.js', 'lib/native.js', 'lib/wasm/module.js', 'lib/wasm/wasi.js',
    'lib/wasm/pool.js', 'lib/wasm/pool_worker.js', 'wasm/bcrypt_native.wasm',
    'CHANGELOG.md', 'SECURITY.md', 'CONTRIBUTING.md', 'examples/demo.js', 'examples/server.js',
    'docs/migrating.md', 'docs/production.md', 'docs/performance.md', 'docs/platforms.md', 'docs/webassembly.md',
    'docs/typescript.md',
  ]) {
    assert.ok(packed.files.includes(file), `${file} is packed`);
  }
  assert.ok(packed.files.some((file) => file.startsWith('src/')), 'sources for a fallback build');
  const unwanted = packed.files.filter((file) => /^(tests|build[^/]*|node_modules|\.ci|\.git)\//.test(file));
  assert.deepStrictEqual(unwanted, []);
});

test('with install scripts skipped, the installed package hashes with the prebuilt binary', { skip: nativeOnly }, () => {
  const { project, installed } = freshProject('scripts-skipped', ['--ignore-scripts']);
  assert.strictEqual(fs.existsSync(path.join(installed, 'build')), false, 'nothing was compiled');
  assertWorks(project, path.join(installed, 'prebuilds', 'linux-x64', 'node.napi.glibc.node'));
});

test('with install scripts run, the prebuilt binary fits and nothing is compiled', { skip: nativeOnly }, () => {
  const { project, installed, output } = freshProject('scripts-run', ['--foreground-scripts']);
  assert.match(output, /using the prebuilt binary prebuilds\/linux-x64\/node\.napi\.glibc\.node/);
  assert.strictEqual(fs.existsSync(path.join(installed, 'build')), false, 'nothing was compiled');
  assertWorks(project, path.join(installed, 'prebuilds', 'linux-x64', 'node.napi.glibc.node'));
});

test('installed where no native binary fits, the package runs on its WebAssembly build without a word', { skip: nativeOnly }, () => {
  // What a platform without a prebuilt binary (macOS, FreeBSD, other CPUs)
  // gets when install scripts are not approved: no binary fits.
  const { project, installed } = freshProject('no-fitting-binary', ['--ignore-scripts']);
  fs.rmSync(path.join(installed, 'prebuilds'), { recursive: true, force: true });
  const silent = { ...env };
  delete silent.BCRYPT_NATIVE_BACKEND;
  const probe = `
    const bcrypt = require('bcrypt-native');
    const { backend } = require('bcrypt-native/inspect');
    const stored = bcrypt.hashSync('installed', 4, new Uint8Array(16));
    const controller = new AbortController();
    const queued = Array.from({ length: 8 }, () => bcrypt.hash('queued', 4, null, controller.signal).catch((e) => e.code));
    controller.abort();
    Promise.all([bcrypt.verify('installed', stored), ...queued]).then(([ok, ...outcomes]) =>
      console.log(JSON.stringify({ backend: backend(), stored, ok, aborted: outcomes.includes('Cancelled') })));`;
  const result = require('node:child_process').spawnSync(process.execPath, ['-e', probe], { cwd: project, env: silent, encoding: 'utf8' });
  assert.strictEqual(result.stderr, '', 'no warning');
  assert.deepStrictEqual(JSON.parse(result.stdout), { backend: 'wasm', stored: ZERO_SALT_HASH, ok: true, aborted: true });
  const cli = run(path.join(project, 'node_modules', '.bin', 'bcrypt-native'), ['--version'], { cwd: project, env: silent });
  assert.match(cli, /^backend: wasm \(WebAssembly build\)$/m);
  assert.throws(() => run(process.execPath, ['-e', "require('bcrypt-native')"], { cwd: project, env: { ...silent, BCRYPT_NATIVE_BACKEND: 'native' } }),
    /ERR_BCRYPT_NATIVE_NO_BINARY|no native binary fits this platform/);
});

test('--build-from-source compiles the tarball\'s sources with the system\'s cmake and loads that build', { skip: nativeOnly }, () => {
  const { project, installed } = freshProject('from-source', ['--foreground-scripts', '--build-from-source']);
  const built = path.join(installed, 'build', 'Release', 'bcrypt_native.node');
  assert.ok(fs.existsSync(built), 'build/Release/bcrypt_native.node was compiled');
  assertWorks(project, built);
});

test('the examples run copied into an app that installed the package', { skip: nativeOnly }, async () => {
  const { project } = freshProject('examples-copied', ['--ignore-scripts']);
  const examples = path.join(project, 'examples');
  fs.cpSync(path.join(root, 'examples'), examples, { recursive: true });
  for (const [file, patterns] of Object.entries(EXAMPLE_OUTPUT)) {
    const result = spawnSync(process.execPath, [path.join(examples, file)], { cwd: project, encoding: 'utf8', env });
    assert.strictEqual(result.status, 0, `${file}: ${result.stderr}`);
    for (const pattern of patterns) assert.match(result.stdout, pattern, file);
  }
  const server = spawn(process.execPath, [path.join(examples, 'server.js')], {
    cwd: project, env: { ...env, PORT: '0' }, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = once(server, 'exit');
  const [firstOutput] = await once(server.stdout, 'data');
  server.kill('SIGTERM');
  assert.match(String(firstOutput), /^listening on http:\/\/127\.0\.0\.1:\d+$/m);
  assert.deepStrictEqual(await exited, [0, null]);
});

test('where the system has no mimalloc, a source build links the mimalloc source the tarball carries', { skip: nativeOnly }, (t) => {
  if (process.getuid() !== 0) return t.skip('hiding the system\'s mimalloc takes a mount namespace (root)');
  assert.ok(packed.files.includes('deps/mimalloc/src/static.c') && packed.files.includes('deps/mimalloc/LICENSE'));
  const hidden = ['bash', path.join(root, 'checks', 'with-mimalloc-hidden.sh')];
  const { project, installed, output } = freshProject('bundled-mimalloc', ['--foreground-scripts', '--build-from-source'], hidden);
  assert.match(output, /the system has none; building the bundled source in deps\/mimalloc/);
  const built = path.join(installed, 'build', 'Release', 'bcrypt_native.node');
  assert.deepStrictEqual(linkage.neededLibraries(built).filter((name) => /mimalloc/.test(name)), []);
  assert.deepStrictEqual(linkage.dynamicSymbols(built, '--undefined-only').filter((name) => name.startsWith('mi_')), []);
  assertWorks(project, built);
});

// The Linux binaries carry the C++ runtime (zig's libc++, libc++abi and
// libunwind) and mimalloc inside, and export nothing but the entry point. The
// glibc ones need only glibc's own libraries, at version 2.28 or older (the
// oldest glibc that Node.js 20 supports); the musl ones only musl's libc.so.
const GLIBC_LIBRARIES = /^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux-(x86-64|aarch64)\.so\.[12])$/;
const NEWEST_GLIBC = '2.28';
// The C++ runtime inside calls the C allocator for its own needs (thread-exit
// destructors, the unwinder, the demangler of a terminate message); the
// module's own code calls none of the process allocator, which the source
// build's test sees (tests/js/linkage.test.js), where the runtime is apart.
const RUNTIME_ALLOCATOR = ['malloc', 'calloc', 'realloc', 'free', 'aligned_alloc'];

function assertSelfContained(binary) {
  assert.deepStrictEqual(linkage.dynamicSymbols(binary, '--defined-only'), ['napi_register_module_v1']);
  const imports = new Set(linkage.dynamicSymbols(binary, '--undefined-only'));
  assert.deepStrictEqual([...imports].filter((name) => name.startsWith('mi_')), [], 'mimalloc is linked in');
  assert.deepStrictEqual([...imports].filter((name) => /^_Z|^__cxa_(?!atexit|thread_atexit_impl|finalize)/.test(name)), [],
    'no C++ runtime symbol is imported');
  const unexpected = linkage.PROCESS_ALLOCATOR.filter((name) => !RUNTIME_ALLOCATOR.includes(name) && imports.has(name));
  assert.deepStrictEqual(unexpected, []);
}

for (const target of ['linux-x64', 'linux-arm64']) {
  test(`the ${target} glibc binary needs no C++ runtime library, no mimalloc, nothing newer than glibc 2.28`, { skip: nativeOnly }, () => {
    const binary = prebuilt(target);
    const needed = linkage.neededLibraries(binary);
    assert.ok(needed.includes('libc.so.6'), needed.join(' '));
    assert.deepStrictEqual(needed.filter((name) => !GLIBC_LIBRARIES.test(name)), []);
    const versions = linkage.requiredVersions(binary);
    assert.deepStrictEqual(Object.keys(versions), ['GLIBC'], 'no GLIBCXX or CXXABI version is asked for');
    const newer = versions.GLIBC.filter((version) => linkage.compareVersions(version, NEWEST_GLIBC) > 0);
    assert.deepStrictEqual(newer, [], `GLIBC versions newer than ${NEWEST_GLIBC}`);
    assertSelfContained(binary);
  });

  test(`the ${target} musl binary needs only musl's libc.so`, { skip: nativeOnly }, () => {
    const binary = prebuilt(`${target}-musl`);
    assert.deepStrictEqual(linkage.neededLibraries(binary), ['libc.so']);
    assert.deepStrictEqual(linkage.requiredVersions(binary), {}, 'no glibc symbol versions');
    assertSelfContained(binary);
  });
}

test('the arm64 binaries carry only the portable Blowfish code, the x64 ones the BMI variant too', { skip: nativeOnly }, () => {
  const texts = (target) => fs.readFileSync(prebuilt(target)).toString('latin1');
  for (const target of ['linux-arm64', 'linux-arm64-musl']) {
    assert.ok(texts(target).includes('plain C++ for any CPU'), target);
    assert.ok(!texts(target).includes('x86-64 with BMI1'), target);
  }
  for (const target of ['linux-x64', 'linux-x64-musl']) assert.ok(texts(target).includes('x86-64 with BMI1'), target);
});

// Node-API is bound to the host process when the DLL is attached, whatever
// the executable's name: the loader's import table names no node.exe, which
// would fail the load in a host named otherwise.
test('the win32-x64 DLL imports only system DLLs and exports only the entry point', { skip: nativeOnly }, () => {
  const { imports, exports } = linkage.portableExecutableLinkage(prebuilt('win32-x64'));
  const allowed = ['kernel32.dll', 'msvcrt.dll', 'advapi32.dll', 'bcrypt.dll', 'user32.dll', 'shell32.dll', 'psapi.dll'];
  assert.deepStrictEqual(imports.filter((name) => !allowed.includes(name)), [], 'no MinGW runtime DLLs, no node.exe');
  assert.deepStrictEqual(exports, ['napi_register_module_v1']);
});

test('no packed binary carries a folder of the machine that built it', { skip: nativeOnly }, () => {
  for (const file of [...Object.values(PREBUILT), 'wasm/bcrypt_native.wasm']) {
    assert.deepStrictEqual(linkage.buildMachineFolders(path.join(packed.unpacked, file)), [], file);
  }
});

// Every file under a folder, with its size in bytes.
function treeSize(folder) {
  let bytes = 0;
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) bytes += fs.statSync(path.join(entry.parentPath ?? entry.path, entry.name)).size;
  }
  return bytes;
}

// Most of the tree is the five prebuilt binaries (their six-lane kernels, 1
// to 6 lanes of each Blowfish implementation unrolled, take about 120 kB of
// each x86-64 binary) and emnapi's runtime, which serves the WebAssembly
// build Node-API (@emnapi/core with @emnapi/wasi-threads and tslib, and
// @emnapi/runtime: about 3 MB, most of it the same code in several module
// formats).
test('a default install pulls in only the loader, the headers for source builds and emnapi\'s runtime, under 9 MB', { skip: nativeOnly }, (t) => {
  const { project } = freshProject('default-install', []);
  const modules = path.join(project, 'node_modules');
  const packages = fs.readdirSync(modules).filter((name) => !name.startsWith('.'));
  assert.deepStrictEqual(packages.sort(), ['@emnapi', 'bcrypt-native', 'node-api-headers', 'node-gyp-build', 'tslib']);
  assert.deepStrictEqual(fs.readdirSync(path.join(modules, '@emnapi')).sort(), ['core', 'runtime', 'wasi-threads']);
  const bytes = treeSize(modules);
  assert.ok(bytes < 9 * 1024 * 1024, `${bytes} bytes installed`);
  t.diagnostic(`tarball ${packed.size} bytes; installed tree ${bytes} bytes in ${packages.length} packages`);
});
