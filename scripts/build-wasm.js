'use strict';
// Builds the WebAssembly module (the binding, src/wasm/CMakeLists.txt) with
// Debian's clang for wasm32 with threads (cmake/toolchains/wasm32-wasi.cmake),
// mimalloc from Debian's source package, Debian's wasi-libc source built with
// atomics (scripts/build-wasi-libc.sh) and emnapi's Node-API headers (an npm
// dev dependency), in build-wasm/, checks what it imports, and copies it to
// wasm/bcrypt_native.wasm, where lib/wasm/ loads it. Run by
// scripts/prebuild.js (npm pack) and CI; wasm/ is not kept in git.
// BCRYPT_NATIVE_WASM_CLANG picks another clang.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { parallelJobs } = require('./build-addon');

const root = path.resolve(__dirname, '..');
const OUTPUT = path.join(root, 'wasm', 'bcrypt_native.wasm');

function cmake(args, stdio) {
  const result = spawnSync('cmake', args, { cwd: root, stdio });
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`build-wasm: cmake ${args[0]} ${args[1]} failed`);
}

// The folder a script prints last.
function scriptOutput(script) {
  return execFileSync('bash', [path.join(root, 'scripts', script)], {
    cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 2],
  }).trim().split('\n').pop();
}

// The module's imports are declared with the module that serves them
// (Node-API's and emnapi's headers, WASI's, the host's "bcrypt_native"); a
// symbol the link left undefined is imported from "env" instead, where the
// only import is the memory.
function checkImports(file) {
  const module = new WebAssembly.Module(fs.readFileSync(file));
  const stray = WebAssembly.Module.imports(module).filter(({ module: from, name }) => from === 'env' && name !== 'memory');
  if (stray.length > 0) {
    throw new Error(`build-wasm: the link left undefined: ${stray.map(({ name }) => name).join(', ')}`);
  }
}

function buildWasm({ mimallocSource, stdio = 'inherit' } = {}) {
  const source = mimallocSource || scriptOutput('fetch-mimalloc.sh');
  const libc = scriptOutput('build-wasi-libc.sh');
  const buildDir = path.join(root, 'build-wasm');
  const configure = [
    '-S', root, '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', 'wasm32-wasi.cmake')}`,
    '-DBCRYPT_NATIVE_WASM=ON',
    '-DBCRYPT_NATIVE_ADDON=OFF',
    `-DBCRYPT_NATIVE_MIMALLOC_SOURCE=${path.resolve(source)}`,
    `-DBCRYPT_NATIVE_WASI_LIBC=${path.resolve(libc)}`,
  ];
  if (process.env.BCRYPT_NATIVE_WASM_CLANG) configure.push(`-DBCRYPT_NATIVE_WASM_CLANG=${process.env.BCRYPT_NATIVE_WASM_CLANG}`);
  cmake(configure, stdio);
  cmake(['--build', buildDir, '--target', 'bcrypt_native_wasm', '--parallel', parallelJobs()], stdio);
  const built = path.join(buildDir, 'src', 'wasm', 'bcrypt_native.wasm');
  if (!fs.existsSync(built)) throw new Error(`build-wasm: the build made no ${built}`);
  checkImports(built);
  fs.mkdirSync(path.dirname(OUTPUT), { recursive: true });
  fs.copyFileSync(built, OUTPUT);
  return OUTPUT;
}

module.exports = { buildWasm };

if (require.main === module) {
  try {
    console.error(`build-wasm: ${path.relative(root, buildWasm({ stdio: ['ignore', 2, 2] }))}`);
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}
