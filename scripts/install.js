'use strict';
// npm's install step for bcrypt-native.
//
// Installed as a package (from the registry or a tarball), the add-on is used
// as it ships when its prebuilt binary loads on this machine; otherwise it is
// compiled from source with the system's cmake (scripts/build-addon.js). In a
// git checkout of the project, and with `npm install --build-from-source`, it
// is always compiled from source, so the tests run against what the tree holds.
// When neither a prebuilt binary nor a source build is to be had, the install
// still succeeds: the package then runs on its WebAssembly build.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');

function wantsSourceBuild() {
  return fs.existsSync(path.join(root, '.git')) ||
    process.env.npm_config_build_from_source === 'true';
}

// Loads the prebuilt binary in a child process (build/ left out of the search)
// and hashes once with it; on success the child prints the binary's path.
function prebuildLoads() {
  const here = JSON.stringify(root);
  const probe = `require(${here}).hashSync('probe', 4, new Uint8Array(16));` +
    `console.log(require('node-gyp-build').path(${here}))`;
  const result = spawnSync(process.execPath, ['-e', probe], {
    cwd: root,
    env: { ...process.env, PREBUILDS_ONLY: '1', BCRYPT_NATIVE_BACKEND: 'native' },
    encoding: 'utf8',
  });
  if (result.status === 0) {
    console.log(`bcrypt-native: using the prebuilt binary ${path.relative(root, result.stdout.trim())}`);
    return true;
  }
  const reason = (result.stderr || '').split('\n').find((line) => line.startsWith('Error')) || '';
  console.error(`bcrypt-native: no prebuilt binary loads here, building from source. ${reason}`);
  return false;
}

function compile() {
  const { buildAddon } = require('./build-addon');
  try {
    buildAddon({ out: 'build' });
    return 0;
  } catch (error) {
    console.error(error.message);
    return 1;
  }
}

if (wantsSourceBuild()) process.exit(compile());
if (prebuildLoads()) process.exit(0);
if (compile() !== 0) {
  console.error('bcrypt-native: no native build; the package will use its WebAssembly build.');
}
process.exit(0);
