'use strict';
// Builds the WebAssembly module (src/wasm/) with Debian's clang for
// wasm32-wasi (cmake/toolchains/wasm32-wasi.cmake) and mimalloc from Debian's
// source package, in build-wasm/, and copies it to wasm/bcrypt_native.wasm,
// where lib/wasm/ loads it. Run by scripts/prebuild.js (npm pack) and CI;
// wasm/ is not kept in git. BCRYPT_NATIVE_WASM_CLANG picks another clang.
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

function buildWasm({ mimallocSource, stdio = 'inherit' } = {}) {
  const source = mimallocSource || execFileSync('bash', [path.join(root, 'scripts', 'fetch-mimalloc.sh')], {
    cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 2],
  }).trim();
  const buildDir = path.join(root, 'build-wasm');
  const configure = [
    '-S', root, '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', 'wasm32-wasi.cmake')}`,
    '-DBCRYPT_NATIVE_WASM=ON',
    '-DBCRYPT_NATIVE_ADDON=OFF',
    `-DBCRYPT_NATIVE_MIMALLOC_SOURCE=${path.resolve(source)}`,
  ];
  if (process.env.BCRYPT_NATIVE_WASM_CLANG) configure.push(`-DBCRYPT_NATIVE_WASM_CLANG=${process.env.BCRYPT_NATIVE_WASM_CLANG}`);
  cmake(configure, stdio);
  cmake(['--build', buildDir, '--target', 'bcrypt_native_wasm', '--parallel', parallelJobs()], stdio);
  const built = path.join(buildDir, 'src', 'wasm', 'bcrypt_native.wasm');
  if (!fs.existsSync(built)) throw new Error(`build-wasm: the build made no ${built}`);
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
