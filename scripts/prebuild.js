'use strict';
// Builds the add-on from source in its own release tree (build-prebuild/,
// apart from the development build) and copies it to where node-gyp-build looks
// for a prebuilt binary of this platform: prebuilds/<platform>-<arch>/node.napi.<libc>.node.
// Run by `npm pack` (prepack), so the tarball carries the binary; prebuilds/
// itself is not kept in git.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..');

function libcTag() {
  if (os.platform() !== 'linux') return null;
  return process.report.getReport().header.glibcVersionRuntime ? 'glibc' : 'musl';
}

function build() {
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
  const jobs = Math.max(1, Math.min(4, cores));
  const result = spawnSync(
    process.execPath,
    [cmakeJs, 'compile', '--out', 'build-prebuild', '--parallel', String(jobs)],
    { cwd: root, stdio: ['ignore', 2, 2] },
  );
  if (result.status !== 0) {
    console.error('prebuild: building the add-on failed');
    process.exit(result.status || 1);
  }
}

build();
const libc = libcTag();
const name = ['node', 'napi', libc, 'node'].filter(Boolean).join('.');
const directory = path.join(root, 'prebuilds', `${os.platform()}-${os.arch()}`);
fs.rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
fs.mkdirSync(directory, { recursive: true });
const target = path.join(directory, name);
fs.copyFileSync(path.join(root, 'build-prebuild', 'Release', 'bcrypt_native.node'), target);
console.error(`prebuild: ${path.relative(root, target)}`);
