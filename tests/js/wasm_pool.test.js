'use strict';
// The WebAssembly build's thread pool (lib/wasm/pool.js over the module's own
// queue): its size is UV_THREADPOOL_SIZE read as libuv reads it, capped at
// the machine's parallelism (each thread is an engine of its own); threads
// start when queued work needs them and end after a second idle.
const test = require('node:test');
const assert = require('node:assert');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { root, onWasm } = require('./helpers');

const skip = !onWasm && 'about the WebAssembly build; runs in the suite pass on it';
const fixture = path.join(__dirname, 'fixtures', 'wasm_pool.js');
const parallelism = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;

function run(scenario, size) {
  const env = { ...process.env, BCRYPT_NATIVE_BACKEND: 'wasm' };
  if (size === undefined) delete env.UV_THREADPOOL_SIZE;
  else env.UV_THREADPOOL_SIZE = size;
  return JSON.parse(execFileSync(process.execPath, [fixture, scenario], { env, encoding: 'utf8' }));
}

test('UV_THREADPOOL_SIZE is read as libuv reads it', () => {
  const { libuvPoolSize } = require(path.join(root, 'lib', 'wasm', 'pool.js'));
  const cases = [[undefined, 4], ['1', 1], ['8', 8], ['0', 1], ['', 1], ['abc', 1], [' 3', 3], ['3 threads', 3],
    ['1024', 1024], ['2000', 1024], ['-1', 1024]];
  const saved = process.env.UV_THREADPOOL_SIZE;
  try {
    const read = cases.map(([text]) => {
      if (text === undefined) delete process.env.UV_THREADPOOL_SIZE;
      else process.env.UV_THREADPOOL_SIZE = text;
      return libuvPoolSize();
    });
    assert.deepStrictEqual(read, cases.map(([, size]) => size));
  } finally {
    if (saved === undefined) delete process.env.UV_THREADPOOL_SIZE;
    else process.env.UV_THREADPOOL_SIZE = saved;
  }
});

test('pool threads start as queued work needs them, up to the size, end when idle and start again', { skip }, () => {
  const size = Math.min(2, parallelism);
  assert.deepStrictEqual(run('lifecycle', '2'), {
    first: 12, afterFirst: { started: size, mostLive: size }, liveWhenIdle: 0, second: 12, startedInAll: 2 * size,
  });
});

test('UV_THREADPOOL_SIZE=-1 is the most threads, capped at the machine\'s parallelism', { skip }, () => {
  assert.deepStrictEqual(run('size', '-1'), { right: 16, mostLive: Math.min(16, parallelism) });
});
