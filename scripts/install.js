'use strict';
// The package's install step (npm, and Bun once the package is trusted).
//
// Installed as a package (from the registry or a tarball), the add-on is used
// as it ships when its prebuilt binary loads on this machine; otherwise it is
// compiled from source with the system's cmake (scripts/build-addon.js),
// against the system's mimalloc or, where there is none, the mimalloc source
// the package carries. In a git checkout of the project, and with
// `npm install --build-from-source`, it is always compiled from source, so the
// tests run against what the tree holds.
// When neither a prebuilt binary nor a source build is to be had, the install
// still succeeds: the package then runs on its WebAssembly build.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');
const platform = `${process.platform}-${process.arch}`;

function wantsSourceBuild() {
  return fs.existsSync(path.join(root, '.git')) ||
    process.env.npm_config_build_from_source === 'true';
}

// Loads the prebuilt binary in a child process (build/ left out of the
// search) and hashes once with it. The child prints what happened as JSON:
// { binary } on success, { code, message, tried } otherwise, `tried` saying
// what became of the binary the loader tried (damaged, another CPU's, failed
// to load), '' when there was none.
function probePrebuilt() {
  const here = JSON.stringify(root);
  const probe = `
    const path = require('path');
    const attempts = [];
    try {
      require(path.join(${here}, 'lib', 'native.js')).loadNative(${here}, attempts);
      const binary = require(path.join(${here}, 'lib', 'native_binary.js')).binaryPath(${here});
      require(${here}).hashSync('probe', 4, new Uint8Array(16));
      console.log(JSON.stringify({ binary }));
    } catch (error) {
      const message = String(error && error.message).split('\\n')[0];
      console.log(JSON.stringify({ code: error && error.code, message, tried: attempts.join('; ') }));
    }`;
  const result = spawnSync(process.execPath, ['-e', probe], {
    cwd: root,
    env: { ...process.env, PREBUILDS_ONLY: '1', BCRYPT_NATIVE_BACKEND: 'native' },
    encoding: 'utf8',
  });
  try {
    return JSON.parse(result.stdout.trim().split('\n').pop());
  } catch {
    return { message: (result.stderr || '').trim().split('\n')[0] || `exit status ${result.status}` };
  }
}

function prebuiltLoads() {
  const probe = probePrebuilt();
  if (!probe.code && !probe.message) {
    console.log(`bcrypt-native: using the prebuilt binary ${path.relative(root, probe.binary)}`);
    return true;
  }
  if (probe.code === 'ERR_BCRYPT_NATIVE_NO_BINARY' && !probe.tried) {
    console.error(`bcrypt-native: no prebuilt binary for ${platform}; building from source now.`);
  } else {
    console.error(`bcrypt-native: the prebuilt binary does not load here (${probe.tried || probe.message}); ` +
      'building from source now.');
  }
  return false;
}

const NATIVE_BUILD_HELP = 'install cmake 3.20 or newer and a C++20 compiler (GCC 12 or clang 14 and newer; ' +
  'mimalloc\'s source comes with the package), then run this script again: with npm, npm rebuild bcrypt-native; ' +
  'with Bun, remove node_modules/bcrypt-native and run bun install.';

function compile() {
  const { buildAddon } = require('./build-addon');
  console.error('bcrypt-native: compiling with cmake (3.20 or newer) and the C++20 compiler it finds');
  try {
    buildAddon({ out: 'build' });
    return 0;
  } catch (error) {
    console.error(error.message);
    return 1;
  }
}

if (wantsSourceBuild()) {
  const status = compile();
  if (status !== 0) console.error(`bcrypt-native: the source build failed. ${NATIVE_BUILD_HELP}`);
  process.exit(status);
}
if (prebuiltLoads()) process.exit(0);
if (compile() !== 0) {
  console.error('bcrypt-native: the source build failed, so the package will use its WebAssembly build. ' +
    `For the native build: ${NATIVE_BUILD_HELP}`);
}
process.exit(0);
