'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ABORT_ERROR = { message: 'AbortError', name: 'AbortError', code: 'Cancelled' };

function scenario(name) {
  const output = execFileSync(process.execPath, [path.join(__dirname, 'fixtures', 'queue_scenarios.js'), name], {
    env: { ...process.env, UV_THREADPOOL_SIZE: '1' },
    encoding: 'utf8',
  });
  return JSON.parse(output);
}

test('one signal shared by three queued calls cancels all three, in call order', () => {
  const { outcomes, order } = scenario('sharedSignal');
  const [blocker, ...queued] = outcomes;
  assert.match(blocker.value, /^\$2b\$13\$/);
  for (const outcome of queued) assert.deepStrictEqual(outcome.error, ABORT_ERROR, outcome.label);
  assert.deepStrictEqual(order, ['hash', 'verify', 'genSalt', 'blocker']);
});

test('a signal that fires while the task computes has no effect', () => {
  const { outcomes: [running], expected } = scenario('abortWhileComputing');
  assert.strictEqual(running.value, expected);
});

test('a plain object works as a signal when its onabort is called', () => {
  const { outcomes: [blocker, queued], returned } = scenario('plainObjectSignal');
  assert.match(blocker.value, /^\$2b\$13\$/);
  assert.deepStrictEqual(queued.error, ABORT_ERROR);
  assert.strictEqual(returned, 'undefined');
});

test('after a settled task on a shared signal, later queued tasks are still cancelled', () => {
  const { outcomes: [first, blocker, second] } = scenario('completedThenQueued');
  assert.match(first.value, /^\$2b\$04\$/);
  assert.match(blocker.value, /^\$2b\$13\$/);
  assert.deepStrictEqual(second.error, ABORT_ERROR);
});

test('buffers changed or detached right after the call do not change the result', () => {
  const { detachedLength, outcomes, expected } = scenario('changedBuffers');
  const byLabel = Object.fromEntries(outcomes.map((o) => [o.label, o]));
  assert.strictEqual(detachedLength, 0, 'the buffer really was detached');
  assert.strictEqual(byLabel.changed.value, expected.changed);
  assert.strictEqual(byLabel.detached.value, expected.detached);
  assert.strictEqual(byLabel.verify.value, true);
});
