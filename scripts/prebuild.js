'use strict';
// Builds the prebuilt binaries that the package ships, each in its own release
// tree (build-prebuild-<platform>-<arch>/, apart from the development build),
// and copies them to where node-gyp-build looks:
// prebuilds/<platform>-<arch>/node.napi[.glibc].node.
//
// All three link mimalloc statically, built from Debian's source package
// (scripts/fetch-mimalloc.sh), so they need no mimalloc on the user's machine;
// the Linux ones bind to nothing newer than glibc 2.28. linux-arm64 and
// win32-x64 are cross-compiled (cmake/toolchains/). Run by `npm pack`
// (prepack), so the tarball carries the binaries; prebuilds/ itself is not
// kept in git. BCRYPT_NATIVE_PREBUILDS=linux-x64,... limits the set. The
// WebAssembly module is built with them (scripts/build-wasm.js).
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { buildAddon } = require('./build-addon');
const { buildWasm } = require('./build-wasm');

const root = path.resolve(__dirname, '..');

const TARGETS = [
  { name: 'linux-x64', file: 'node.napi.glibc.node', toolchain: null, compiler: 'g++' },
  { name: 'linux-arm64', file: 'node.napi.glibc.node', toolchain: 'aarch64-linux-gnu.cmake', compiler: 'aarch64-linux-gnu-g++' },
  { name: 'win32-x64', file: 'node.napi.node', toolchain: 'x86_64-w64-mingw32.cmake', compiler: 'x86_64-w64-mingw32-g++-posix' },
];

function chosenTargets() {
  const wanted = process.env.BCRYPT_NATIVE_PREBUILDS;
  if (!wanted) return TARGETS;
  const names = wanted.split(',').map((name) => name.trim());
  const unknown = names.filter((name) => !TARGETS.some((target) => target.name === name));
  if (unknown.length > 0) throw new Error(`prebuild: unknown target ${unknown.join(', ')}`);
  return TARGETS.filter((target) => names.includes(target.name));
}

function requireCompiler(target) {
  try {
    execFileSync(target.compiler, ['--version'], { stdio: 'ignore' });
  } catch {
    throw new Error(`prebuild: ${target.compiler} is missing for ${target.name}; ` +
      'bash scripts/install-system-packages.sh installs it');
  }
}

function build(target, mimallocSource) {
  requireCompiler(target);
  console.error(`prebuild: ${target.name}`);
  return buildAddon({
    out: `build-prebuild-${target.name}`,
    toolchain: target.toolchain,
    mimallocSource,
    // Stripped: the symbol tables are of no use to a user and double the DLL.
    defines: ['-DCMAKE_SHARED_LINKER_FLAGS=-s'],
    stdio: ['ignore', 2, 2],
  });
}

function main() {
  const targets = chosenTargets();
  const mimallocSource = execFileSync('bash', [path.join(root, 'scripts', 'fetch-mimalloc.sh')], {
    cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 2],
  }).trim();
  const built = targets.map((target) => ({ target, binary: build(target, mimallocSource) }));
  fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
  for (const { target, binary } of built) {
    const directory = path.join(root, 'prebuilds', target.name);
    fs.mkdirSync(directory, { recursive: true });
    fs.copyFileSync(binary, path.join(directory, target.file));
    console.error(`prebuild: prebuilds/${target.name}/${target.file}`);
  }
  // The WebAssembly build, for every platform without a binary here.
  console.error('prebuild: wasm');
  buildWasm({ mimallocSource, stdio: ['ignore', 2, 2] });
  console.error('prebuild: wasm/bcrypt_native.wasm');
}

try {
  main();
} catch (error) {
  console.error(error.message);
  process.exit(1);
}
