'use strict';
// The published package: `npm pack` makes a tarball with a prebuilt binary,
// which installs into a fresh project and works there, with install scripts
// skipped, with them run, and when built from the tarball's own sources.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { root } = require('./helpers');

// Children get the environment without the npm_* variables of the npm that
// runs this suite, so the nested npm behaves as a user's would.
const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/^npm_/i.test(key)));
const run = (command, args, options = {}) =>
  execFileSync(command, args, { encoding: 'utf8', env, stdio: ['pipe', 'pipe', 'pipe'], ...options });

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'bcrypt-native-pack-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let packed;
test.before(() => {
  const [result] = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', scratch], { cwd: root }));
  packed = { tarball: path.join(scratch, result.filename), files: result.files.map((file) => file.path) };
});

function freshProject(name, installFlags) {
  const project = path.join(scratch, name);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  const output = run('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', ...installFlags, packed.tarball], {
    cwd: project,
  });
  return { project, installed: path.join(project, 'node_modules', 'bcrypt-native'), output };
}

const ZERO_SALT_HASH = require('../..').hashSync('installed', 4, new Uint8Array(16));

// Hashes in the project through both entries and reports which binary loaded.
function useFrom(project) {
  const common = run(process.execPath, ['-e', `
    const bcrypt = require('bcrypt-native');
    const stored = bcrypt.hashSync('installed', 4, new Uint8Array(16));
    const where = require('node-gyp-build').path(require('path').dirname(require.resolve('bcrypt-native/package.json')));
    console.log(JSON.stringify({ stored, ok: bcrypt.verifySync('installed', stored), where }));`], { cwd: project });
  const esm = run(process.execPath, ['--input-type=module', '-e', `
    import bcrypt, { hashSync, verifySync } from 'bcrypt-native';
    const stored = hashSync('installed', 4, new Uint8Array(16));
    console.log(JSON.stringify({ stored, ok: verifySync('installed', stored), same: bcrypt.hashSync === hashSync }));`], { cwd: project });
  const cli = run(path.join(project, 'node_modules', '.bin', 'bcrypt-native'), ['hash', '--cost', '4'], {
    cwd: project, input: 'installed\n',
  }).trim();
  return { common: JSON.parse(common), esm: JSON.parse(esm), cli };
}

function assertWorks(project, binary) {
  const { common, esm, cli } = useFrom(project);
  assert.deepStrictEqual(common, { stored: ZERO_SALT_HASH, ok: true, where: binary });
  assert.deepStrictEqual(esm, { stored: ZERO_SALT_HASH, ok: true, same: true });
  assert.match(cli, /^\$2b\$04\$[./A-Za-z0-9]{53}$/);
  assert.strictEqual(require('../..').verifySync('installed', cli), true);
}

test('the tarball carries the prebuilt binary, the entries, types, CLI, docs and sources, and no tests', () => {
  for (const file of [
    'prebuilds/linux-x64/node.napi.glibc.node', 'index.js', 'index.mjs', 'index.d.ts', 'index.d.mts',
    'bin/bcrypt-native.js', 'README.md', 'LICENSE', 'package.json', 'CMakeLists.txt', 'scripts/install.js',
  ]) {
    assert.ok(packed.files.includes(file), `${file} is packed`);
  }
  assert.ok(packed.files.some((file) => file.startsWith('src/')), 'sources for a fallback build');
  const unwanted = packed.files.filter((file) => /^(tests|build[^/]*|node_modules|\.ci|\.git)\//.test(file));
  assert.deepStrictEqual(unwanted, []);
});

test('with install scripts skipped, the installed package hashes with the prebuilt binary', () => {
  const { project, installed } = freshProject('scripts-skipped', ['--ignore-scripts']);
  assert.strictEqual(fs.existsSync(path.join(installed, 'build')), false, 'nothing was compiled');
  assertWorks(project, path.join(installed, 'prebuilds', 'linux-x64', 'node.napi.glibc.node'));
});

test('with install scripts run, the prebuilt binary fits and nothing is compiled', () => {
  const { project, installed, output } = freshProject('scripts-run', ['--foreground-scripts']);
  assert.match(output, /using the prebuilt binary prebuilds\/linux-x64\/node\.napi\.glibc\.node/);
  assert.strictEqual(fs.existsSync(path.join(installed, 'build')), false, 'nothing was compiled');
  assertWorks(project, path.join(installed, 'prebuilds', 'linux-x64', 'node.napi.glibc.node'));
});

test('--build-from-source compiles the tarball\'s sources with cmake-js and loads that build', () => {
  const { project, installed } = freshProject('from-source', ['--foreground-scripts', '--build-from-source']);
  const built = path.join(installed, 'build', 'Release', 'bcrypt_native.node');
  assert.ok(fs.existsSync(built), 'build/Release/bcrypt_native.node was compiled');
  assertWorks(project, built);
});
