'use strict';
// Every program in examples/ runs to the end and prints what it says it shows.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./helpers');

const HASH = String.raw`\$2b\$\d\d\$[./A-Za-z0-9]{53}`;
const EXPECTED = {
  'demo.js': [new RegExp(`^hash: +${HASH}$`, 'm'), /^verifies: +true$/m, /^wrong one: +false$/m, /^salt: +\$2b\$12\$.{22}==$/m],
  'esm.mjs': [new RegExp(`^hash: +${HASH}$`, 'm'), /^verifies: +true$/m, /^same module object: true$/m],
  'raw-salt.js': [/same salt bytes, same hash: true/, /salt string used as its first 16 bytes: true/,
    /salt field copied from the salt string: false/, /72-byte limit: true/],
  'worker-threads.js': ['alpha', 'bravo', 'charlie'].map((name) => new RegExp(`^${name}: ${HASH} true$`, 'm')),
  'async-abort.js': [/^right one: +true$/m, /^wrong one: +false$/m, /^garbage: +false$/m,
    /^cost 3: +GenericFailure - Cost needs to be between 4 and 31, got 3$/m,
    /^deadline: +\d+ hashed, \d+ cancelled of 12$/m],
};

test('every example is listed here', () => {
  assert.deepStrictEqual(fs.readdirSync(path.join(root, 'examples')).sort(), Object.keys(EXPECTED).sort());
});

for (const [file, patterns] of Object.entries(EXPECTED)) {
  test(`examples/${file}`, () => {
    const result = spawnSync(process.execPath, [path.join(root, 'examples', file)], { cwd: root, encoding: 'utf8' });
    assert.strictEqual(result.status, 0, result.stderr);
    for (const pattern of patterns) assert.match(result.stdout, pattern);
  });
}

test('npm run demo runs the demo', () => {
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/^npm_/i.test(key)));
  const result = spawnSync('npm', ['run', '--silent', 'demo'], { cwd: root, encoding: 'utf8', env });
  assert.strictEqual(result.status, 0, result.stderr);
  assert.match(result.stdout, new RegExp(`^hash: +${HASH}$`, 'm'));
});
