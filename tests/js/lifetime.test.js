'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { once } = require('node:events');
const { entryPath } = require('./helpers');

test('buffers and signals are released once their tasks end', () => {
  const output = execFileSync(process.execPath,
    ['--expose-gc', path.join(__dirname, 'fixtures', 'collect_after_tasks.js')], { encoding: 'utf8' });
  const { count, matches, hashes, collected } = JSON.parse(output);
  assert.strictEqual(matches, count);
  assert.strictEqual(hashes, count);
  for (let i = 0; i < count; i += 1) {
    for (const kind of ['password', 'stored', 'signal']) {
      assert.ok(collected.includes(`${kind} ${i}`), `${kind} ${i} was collected`);
    }
  }
});

test('tasks from several worker threads each settle once', async () => {
  const source = `
    const { parentPort } = require('node:worker_threads');
    const bcrypt = require(${JSON.stringify(require.resolve(entryPath))});
    (async () => {
      const salt = Buffer.alloc(16, 9);
      const expected = bcrypt.hashSync('worker pw', 4, salt);
      const controller = new AbortController();
      const calls = [];
      for (let i = 0; i < 100; i += 1) {
        calls.push(bcrypt.hash('worker pw', 4, salt, controller.signal));
        calls.push(bcrypt.verify('worker pw', expected));
        calls.push(bcrypt.genSalt(4, '2y', controller.signal));
      }
      const results = await Promise.all(calls);
      parentPort.postMessage(results.every((r, i) =>
        i % 3 === 0 ? r === expected : i % 3 === 1 ? r === true : /^\\$2y\\$04\\$/.test(r)));
    })();`;
  const workers = Array.from({ length: 4 }, () => new Worker(source, { eval: true }));
  const answers = await Promise.all(workers.map((w) => once(w, 'message').then(([m]) => m)));
  assert.deepStrictEqual(answers, [true, true, true, true]);
});
