'use strict';
// Configures and builds the add-on with the system's cmake (no build tool from
// npm): <out>/Release/bcrypt_native.node. Shared by the install step (a source
// build), the prebuilt binaries and the benchmarks.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');

function parallelJobs() {
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  return String(Math.max(1, Math.min(4, cores)));
}

function cmake(args, stdio) {
  const result = spawnSync('cmake', args, { cwd: root, stdio });
  if (result.error && result.error.code === 'ENOENT') {
    throw new Error('bcrypt-native: cmake (3.20 or newer) is needed to build the add-on from source');
  }
  if (result.error) throw result.error;
  if (result.status !== 0) throw new Error(`bcrypt-native: cmake ${args[0]} ${args[1]} failed`);
}

// options.out: build folder under the package root; options.toolchain: a
// CMake toolchain file for a cross build; options.mimallocSource: a mimalloc
// source tree to link statically (otherwise the system's mimalloc);
// options.defines: more -D settings; options.stdio: the children's stdio.
function buildAddon({ out, toolchain, mimallocSource, defines = [], stdio = 'inherit' }) {
  const buildDir = path.join(root, out);
  const release = path.join(buildDir, 'Release');
  const headers = path.dirname(require.resolve('node-api-headers/package.json'));
  const configure = [
    '-S', root, '-B', buildDir,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_API_HEADERS_DIR=${headers}`,
    `-DCMAKE_LIBRARY_OUTPUT_DIRECTORY=${release}`,
    `-DCMAKE_LIBRARY_OUTPUT_DIRECTORY_RELEASE=${release}`,
    ...defines,
  ];
  if (toolchain) configure.push(`-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'toolchains', toolchain)}`);
  const bundled = mimallocSource || process.env.BCRYPT_NATIVE_MIMALLOC_SOURCE;
  if (bundled) configure.push(`-DBCRYPT_NATIVE_MIMALLOC_SOURCE=${path.resolve(bundled)}`);
  cmake(configure, stdio);
  cmake(['--build', buildDir, '--config', 'Release', '--target', 'bcrypt_native', '--parallel', parallelJobs()], stdio);
  const built = path.join(release, 'bcrypt_native.node');
  if (!fs.existsSync(built)) throw new Error(`bcrypt-native: the build made no ${built}`);
  return built;
}

module.exports = { buildAddon, parallelJobs };

if (require.main === module) {
  try {
    buildAddon({ out: process.argv[2] || 'build' });
  } catch (error) {
    console.error(error.message);
    process.exit(1);
  }
}
