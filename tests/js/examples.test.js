'use strict';
// Every program in examples/ runs to the end from the checkout and prints what
// it says it shows (tests/js/package.test.js runs them again copied into an
// app that installed the packed package).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const http = require('node:http');
const { spawn, spawnSync } = require('node:child_process');
const { root, HASH, EXAMPLE_OUTPUT: EXPECTED } = require('./helpers');

// The server runs until it is told to stop; it has its own test below.
const SERVED = ['server.js'];

test('every example is listed here', () => {
  assert.deepStrictEqual(fs.readdirSync(path.join(root, 'examples')).sort(), [...Object.keys(EXPECTED), ...SERVED].sort());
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

// One JSON request to the example server: [status, parsed body].
function post(port, route, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: route, method: 'POST', agent: false }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve([response.statusCode, JSON.parse(Buffer.concat(chunks).toString('utf8'))]));
    });
    request.on('error', reject);
    request.end(JSON.stringify(body));
  });
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    let text = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.slice(0, text.indexOf('\n')));
    });
    child.once('exit', (code) => reject(new Error(`server exited (${code}) before listening`)));
  });
}

test('examples/server.js signs up, logs in, refuses wrong and unknown users, and stops on SIGTERM', { timeout: 60000 }, async () => {
  const child = spawn(process.execPath, [path.join(root, 'examples', 'server.js')], {
    cwd: root, env: { ...process.env, PORT: '0' }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  try {
    const line = await firstLine(child);
    const [, port] = line.match(/^listening on http:\/\/127\.0\.0\.1:(\d+)$/) || assert.fail(line);
    const ann = { username: 'ann', password: 'correct horse battery staple' };
    assert.deepStrictEqual(await post(port, '/signup', ann), [201, { ok: true }]);
    assert.deepStrictEqual(await post(port, '/signup', ann), [409, { error: 'username taken' }]);
    assert.deepStrictEqual(await post(port, '/login', ann), [200, { ok: true }]);
    const refused = [401, { error: 'wrong username or password' }];
    assert.deepStrictEqual(await post(port, '/login', { ...ann, password: 'Tr0ub4dor&3' }), refused);
    assert.deepStrictEqual(await post(port, '/login', { ...ann, username: 'bob' }), refused);
    const [status] = await post(port, '/signup', { username: 'cy', password: 'x'.repeat(73) });
    assert.strictEqual(status, 400);
  } finally {
    child.kill('SIGTERM');
  }
  assert.deepStrictEqual(await exited, { code: 0, signal: null });
});
