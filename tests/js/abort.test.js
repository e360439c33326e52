'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { nativeOnly } = require('./helpers');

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

// Another add-on's wrap or tag on the signal object: the module recognises a
// wrap as its own only when it made it, so it never reads another add-on's
// pointer as its own, never replaces that add-on's wrap, and answers the
// same way on every call.
// Native by nature: the WebAssembly build has no Node-API wrap of its own, so
// it neither sees another add-on's wrap nor competes with it.
test('signals that another add-on wrapped or tagged give the same outcome on every call and keep its wrap', { skip: nativeOnly }, (t) => {
  const { entryPath } = require('./helpers');
  const fs = require('node:fs');
  const os = require('node:os');
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'foreign-addon-'));
  t.after(() => fs.rmSync(directory, { recursive: true, force: true }));
  const addon = path.join(directory, 'foreign.node');
  const headers = require('node-api-headers').include_dir;
  execFileSync('cc', ['-shared', '-fPIC', '-O1', `-I${headers}`, '-o', addon,
    path.join(__dirname, 'fixtures', 'foreign_addon.c')]);
  const report = JSON.parse(execFileSync(process.execPath,
    [path.join(__dirname, 'fixtures', 'foreign_signals.js'), require.resolve(entryPath), addon], { encoding: 'utf8' }));

  const refused = 'Error InvalidArg: Wrap AbortSignal failed';
  const notOurs = 'Error InvalidArg: Unwrap async_task from AbortSignal failed';
  for (const [label, { outcomes, intact }] of Object.entries(report)) {
    const kind = label.split(', ')[0];
    const expected = kind === 'tagged' ? ['settled', 'settled', 'settled', 'settled'] : [refused, refused, refused, notOurs];
    assert.deepStrictEqual(outcomes, expected, label);
    assert.strictEqual(intact, true, `${label}: the other add-on's wrap is unchanged`);
  }
  const kinds = ['wrapped', 'tagged', 'wrapped and tagged', 'AbortSignal wrapped', 'taken over'];
  const expectedLabels = kinds.flatMap((kind) => ['hash', 'verify', 'genSalt'].map((fn) => `${kind}, ${fn}`));
  assert.deepStrictEqual(Object.keys(report), expectedLabels, 'every case ran');
});
