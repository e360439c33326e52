'use strict';
// The JavaScript thread's time in the finalizers of many signal objects
// dropped at once: each signal is passed to one cheap genSalt, so it carries
// a registration list of the module, freed when the object is collected.
// Prints the time from a forced collection until the finalizers have run.
//   node --expose-gc bench/signal_drop.js [signals=50000] [rounds=3]
const bcrypt = require('..');

const signals = Number(process.argv[2] || 50000);
const rounds = Number(process.argv[3] || 3);
const batch = 10000;
if (typeof global.gc !== 'function') {
  console.error('run with node --expose-gc');
  process.exit(2);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

// Keeps the signals alive until every call has settled, then lets them go.
async function makeSignals() {
  const kept = [];
  for (let made = 0; made < signals; made += batch) {
    const calls = [];
    for (let i = 0; i < batch && made + i < signals; ++i) {
      const { signal } = new AbortController();
      kept.push(signal);
      calls.push(bcrypt.genSalt(4, null, signal));
    }
    await Promise.all(calls);
  }
  return kept.length;
}

// Node.js runs the finalizers of wrapped objects after the collection, from
// the event loop; a few turns of the loop see them all through.
async function timeDrop() {
  const made = await makeSignals();
  const start = process.hrtime.bigint();
  for (let pass = 0; pass < 2; ++pass) {
    global.gc();
    for (let turn = 0; turn < 4; ++turn) {
      await nextTurn();
    }
  }
  return { made, ms: Number(process.hrtime.bigint() - start) / 1e6 };
}

(async () => {
  for (let round = 0; round < rounds; ++round) {
    const { made, ms } = await timeDrop();
    console.log(`${made} signals dropped: ${ms.toFixed(1)} ms from gc() to the finalizers' end`);
  }
})();
