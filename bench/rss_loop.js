'use strict';
// Leak check: many cheap genSalt/verify calls, with and without signals, in
// batches; prints the RSS after each phase. A flat line means nothing leaks.
//   node bench/rss_loop.js [total=100000]
const bcrypt = require('..');

const total = Number(process.argv[2] || 100000);
const batch = 1000;
const stored = bcrypt.hashSync('pw', 4);
const mib = () => {
  const { rss, heapUsed } = process.memoryUsage();
  return `${(rss / 2 ** 20).toFixed(1)} MiB (V8 heap in use ${(heapUsed / 2 ** 20).toFixed(1)} MiB)`;
};

async function phase(label, withSignal) {
  for (let done = 0; done < total; done += batch) {
    const controller = withSignal ? new AbortController() : null;
    const calls = [];
    for (let i = 0; i < batch; i += 2) {
      const signal = controller ? controller.signal : undefined;
      calls.push(bcrypt.genSalt(4, null, signal));
      calls.push(bcrypt.verify(i % 4 ? 'pw' : Buffer.from('pw'), i % 8 ? stored : 'malformed', signal));
    }
    if (controller && done % (batch * 4) === 0) controller.abort();
    await Promise.allSettled(calls);
  }
  if (global.gc) global.gc();
  console.log(`${label.padEnd(28)} rss ${mib()}`);
}

(async () => {
  console.log(`${'start'.padEnd(28)} rss ${mib()}`);
  await phase('without signals (1)', false);
  await phase('with signals (1)', true);
  await phase('without signals (2)', false);
  await phase('with signals (2)', true);
  await phase('with signals (3)', true);
  await phase('with signals (4)', true);
})();
