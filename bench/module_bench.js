'use strict';
// One child process of bench/run.js; prints one JSON line.
//   node bench/module_bench.js sync <runs>          hashSync, verifySync, genSaltSync
//   node bench/module_bench.js throughput <jobs>    hash at cost 10 (set UV_THREADPOOL_SIZE)
//   node --expose-gc bench/module_bench.js memory <tasks>
//   node bench/module_bench.js queued <ours|peer> <jobs>   hashes/s of <jobs> queued cost-10 calls
//   node bench/module_bench.js latency <ours|peer>       one call alone, and the first of 4 queued
// (BCRYPT_NATIVE_LANES=1 turns our lanes off; the peer is the native `bcrypt` package.)
const ours = require('..');
const bcryptjs = require('bcryptjs');

function peer() {
  try {
    return require('bcrypt');
  } catch {
    return null;
  }
}
const sideOf = (name) => (name === 'peer' ? peer() : ours);

const password = 'correct horse battery staple';
const nowNs = () => process.hrtime.bigint();
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

// Seconds for `reps` calls of fn, in `runs` samples, the two sides alternating.
function alternate(sides, reps, runs) {
  const samples = Object.fromEntries(Object.keys(sides).map((k) => [k, []]));
  for (let run = 0; run <= runs; run += 1) {
    for (const [name, fn] of Object.entries(sides)) {
      const start = nowNs();
      for (let i = 0; i < reps; i += 1) fn();
      const seconds = Number(nowNs() - start) / 1e9 / reps;
      if (run > 0) samples[name].push(seconds); // the first round warms up
    }
  }
  return Object.fromEntries(Object.entries(samples).map(([k, v]) => [k, median(v)]));
}

function sync(runs, costs) {
  const result = { hashSync: {} };
  for (const cost of costs) {
    const reps = cost <= 4 ? 50 : 1;
    const salt = bcryptjs.genSaltSync(cost);
    result.hashSync[cost] = alternate(
      {
        ours: () => ours.hashSync(password, cost),
        bcryptjs: () => bcryptjs.hashSync(password, salt),
      },
      reps,
      runs,
    );
  }
  const calls = 200000;
  result.verifySyncMalformed = alternate(
    {
      ours: () => ours.verifySync(password, 'not a bcrypt hash'),
      bcryptjs: () => bcryptjs.compareSync(password, 'not a bcrypt hash'),
    },
    calls,
    runs,
  );
  result.genSaltSync = alternate(
    { ours: () => ours.genSaltSync(10), bcryptjs: () => bcryptjs.genSaltSync(10) },
    calls / 4,
    runs,
  );
  return result;
}

async function throughput(jobs) {
  await Promise.all(Array.from({ length: 4 }, () => ours.hash(password, 4))); // pool warm
  const callNs = [];
  const start = nowNs();
  const pending = [];
  for (let i = 0; i < jobs; i += 1) {
    const before = nowNs();
    pending.push(ours.hash(password, 10));
    callNs.push(Number(nowNs() - before));
  }
  await Promise.all(pending);
  const seconds = Number(nowNs() - start) / 1e9;
  return {
    threads: Number(process.env.UV_THREADPOOL_SIZE || 4),
    jobs,
    hashesPerSecond: jobs / seconds,
    jsThreadNsPerCall: median(callNs),
  };
}

// Hashes per second with `jobs` cost-10 calls queued at once, best of 3.
async function queued(side, jobs) {
  const lib = sideOf(side);
  if (lib === null) return { side, missing: true };
  await Promise.all(Array.from({ length: 8 }, () => lib.hash(password, 4)));
  let best = 0;
  for (let run = 0; run < 3; run += 1) {
    const start = nowNs();
    await Promise.all(Array.from({ length: jobs }, (_, i) => lib.hash(`${password} ${i}`, 10)));
    best = Math.max(best, jobs / (Number(nowNs() - start) / 1e9));
  }
  return { side, jobs, threads: Number(process.env.UV_THREADPOOL_SIZE || 4), hashesPerSecond: best };
}

// Seconds until a lone cost-10 call settles, and until the first of 4 calls
// queued at once settles (on one pool thread these 4 share a lane), medians.
async function latency(side) {
  const lib = sideOf(side);
  if (lib === null) return { side, missing: true };
  await lib.hash(password, 4);
  const lone = [];
  const firstOfFour = [];
  for (let run = 0; run < 9; run += 1) {
    let start = nowNs();
    await lib.hash(password, 10);
    lone.push(Number(nowNs() - start) / 1e9);
    start = nowNs();
    const calls = Array.from({ length: 4 }, () => lib.hash(password, 10));
    await Promise.race(calls);
    firstOfFour.push(Number(nowNs() - start) / 1e9);
    await Promise.all(calls);
  }
  return { side, lone: median(lone), firstOfFour: median(firstOfFour) };
}

async function memory(tasks) {
  const rss = () => process.memoryUsage().rss;
  global.gc();
  await ours.hash(password, 4);
  const before = rss();
  let peak = before;
  const pending = [];
  for (let i = 0; i < tasks; i += 1) pending.push(ours.hash(password, 4));
  peak = Math.max(peak, rss());
  const sampler = setInterval(() => {
    peak = Math.max(peak, rss());
  }, 5);
  await Promise.all(pending);
  clearInterval(sampler);
  pending.length = 0;
  global.gc();
  await new Promise((resolve) => setTimeout(resolve, 200));
  global.gc();
  return {
    tasks,
    rssBefore: before,
    rssPeak: peak,
    rssAfter: rss(),
    bytesPerTask: (peak - before) / tasks,
  };
}

async function main() {
  const [mode, count] = process.argv.slice(2);
  const n = Number(count);
  let result;
  if (mode === 'sync') result = sync(n, (process.argv[4] || '4,10,12').split(',').map(Number));
  else if (mode === 'throughput') result = await throughput(n);
  else if (mode === 'memory') result = await memory(n);
  else if (mode === 'queued') result = await queued(count, Number(process.argv[4]));
  else if (mode === 'latency') result = await latency(count);
  else throw new Error(`unknown mode ${mode}`);
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
