'use strict';
// A representative workload for the leak check of checks/sanitize.sh: every
// export on its success and failure paths, captured exceptions, aborted and
// completed tasks, byte arrays held by tasks, workers terminated with tasks
// queued. Run with --expose-gc.
const { Worker } = require('node:worker_threads');
const { entryPath } = require('../tests/js/helpers');
const bcrypt = require(entryPath);

const salt = Buffer.alloc(16, 3);

function failures() {
  const attempts = [
    () => bcrypt.hashSync(5),
    () => bcrypt.hashSync('pw', 3),
    () => bcrypt.hashSync('pw', 'x'),
    () => bcrypt.genSaltSync(),
    () => bcrypt.genSaltSync(4, '3x'),
    () => bcrypt.genSaltSync(4, { toJSON() { throw new Error('thrown', { cause: new Error('inner') }); } }),
    () => bcrypt.verifySync('pw', Buffer.from([0xff])),
    () => bcrypt.hash(Symbol('s')),
    () => bcrypt.genSalt(4, 7),
    () => bcrypt.genSalt(4, '2b', 5),
    () => bcrypt.genSalt(4, '2b', { set onabort(f) { throw new Error('setter'); } }),
  ];
  for (const attempt of attempts) {
    try {
      attempt();
    } catch {
      // expected
    }
  }
}

// What an environment that ends leaves behind must be freed with it.
async function terminatedWorkers() {
  const source = `
    const b = require(${JSON.stringify(require.resolve(entryPath))});
    const shared = new AbortController();
    for (let i = 0; i < 100; i += 1) {
      b.hash(Buffer.from('pw'), 4, undefined, i % 2 ? shared.signal : new AbortController().signal)
        .catch(() => {});
      b.verify('pw', Buffer.from('$2b$04$' + '.'.repeat(53))).catch(() => {});
    }
    require('node:worker_threads').parentPort.postMessage('queued');`;
  for (let i = 0; i < 10; i += 1) {
    const worker = new Worker(source, { eval: true });
    await new Promise((resolve) => worker.once('message', resolve));
    await worker.terminate();
  }
}

async function main() {
  await terminatedWorkers();
  for (let round = 0; round < 20; round += 1) {
    const stored = bcrypt.hashSync(`pw ${round}`, 4, salt);
    bcrypt.verifySync(`pw ${round}`, stored);
    bcrypt.verifySync('pw', '$2b$99$' + stored.slice(7));
    bcrypt.genSaltSync(4, '2a');
    failures();
    const controller = new AbortController();
    const tasks = [];
    for (let i = 0; i < 8; i += 1) {
      tasks.push(bcrypt.hash(Buffer.from(`pw ${i}`), 4, undefined, controller.signal));
      tasks.push(bcrypt.verify(`pw ${round}`, Buffer.from(stored), controller.signal));
      tasks.push(bcrypt.genSalt(4, '2y', controller.signal));
      tasks.push(bcrypt.hash('pw', 40));
      tasks.push(bcrypt.verify('pw', Buffer.from([0xff])));
    }
    controller.abort();
    await Promise.allSettled(tasks);
    global.gc();
  }
  await new Promise((resolve) => setImmediate(resolve));
  global.gc();
}

main().then(() => console.log('leak workload done'));
