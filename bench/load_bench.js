'use strict';
// Latency under load, lanes on and off on the same schedule, and the
// saturation throughput beside the native `bcrypt` package. Open-loop: the
// requests arrive at seeded Poisson times whatever the answers do, and each
// latency runs from the request's planned arrival to its settling (so a late
// timer counts against the module, not for it). Every figure is a median over
// runs, each run a child process; nothing here passes or fails.
//   node bench/load_bench.js [--quick] [--runs N] [--cores LIST] [--json]
// --cores pins the saturation rows' children with taskset: by default 4 CPUs
// of the set this process was given (bench/cpu_set.js); no pinned row where
// that set has fewer than 4 or is unknown.
// Children (one JSON line each; BCRYPT_NATIVE_LANES=1 turns lanes off):
//   node bench/load_bench.js schedule <seed> <rate> <costs> <seconds>
//   node bench/load_bench.js pbkdf2
//   node bench/load_bench.js saturation <ours|peer> <jobs> [cost]
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const path = require('node:path');
const { pinnedCores } = require('./cpu_set');

const password = 'correct horse battery staple';
const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
// Nearest rank.
const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
};

// mulberry32: the same arrivals and costs for the same seed.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function plan(seed, rate, costs, seconds) {
  const next = random(seed);
  const requests = [];
  for (let at = 0; ; ) {
    at += (-Math.log(1 - next()) / rate) * 1000;
    if (at > seconds * 1000) return requests;
    requests.push({ at, cost: costs[Math.floor(next() * costs.length)] });
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

// Each request fires at its planned time (all that are due at once, in
// order); the latencies are grouped by cost.
async function schedule(seed, rate, costs, seconds) {
  const bcrypt = require('..');
  await Promise.all(Array.from({ length: 8 }, () => bcrypt.hash(password, 4))); // pool started
  const requests = plan(seed, rate, costs, seconds);
  const latencies = Object.fromEntries(costs.map((c) => [c, []]));
  const pending = [];
  const start = nowMs() + 20;
  for (const request of requests) {
    const due = start + request.at;
    if (due > nowMs()) await sleep(due - nowMs());
    pending.push(bcrypt.hash(password, request.cost).then(() => latencies[request.cost].push(nowMs() - due)));
  }
  await Promise.all(pending);
  const result = {};
  for (const [cost, xs] of Object.entries(latencies)) {
    result[cost] = { count: xs.length, p50: percentile(xs, 50), p99: percentile(xs, 99) };
  }
  return result;
}

// Pool 2: one crypto.pbkdf2 of about 1.4 cost-12 hashes' time, then 8
// cost-12 hashes (A1-A8), then 6 of cost 10 (B1-B6); when each settles.
async function pbkdf2() {
  const bcrypt = require('..');
  await Promise.all([bcrypt.hash(password, 4), bcrypt.hash(password, 4)]);
  let start = nowMs();
  bcrypt.hashSync(password, 12);
  const hashMs = nowMs() - start;
  start = nowMs();
  crypto.pbkdf2Sync(password, 'salt', 100000, 32, 'sha256');
  const iterations = Math.round((100000 * 1.4 * hashMs) / (nowMs() - start));
  const names = ['pbkdf2', ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => `A${i}`), ...[1, 2, 3, 4, 5, 6].map((i) => `B${i}`)];
  const settled = Object.fromEntries(names.map((name) => [name, null]));
  const note = (name) => () => {
    settled[name] = Math.round(nowMs() - start);
  };
  start = nowMs();
  const calls = [new Promise((resolve) => crypto.pbkdf2(password, 'salt', iterations, 32, 'sha256', resolve)).then(note('pbkdf2'))];
  for (let i = 1; i <= 8; i += 1) calls.push(bcrypt.hash(`${password} A${i}`, 12).then(note(`A${i}`)));
  for (let i = 1; i <= 6; i += 1) calls.push(bcrypt.hash(`${password} B${i}`, 10).then(note(`B${i}`)));
  await Promise.all(calls);
  return { hashMs: Math.round(hashMs), settled };
}

// Hashes per second with `jobs` calls of `cost` queued at once, best of 3.
async function saturation(side, jobs, cost) {
  let lib;
  try {
    lib = side === 'peer' ? require('bcrypt') : require('..');
  } catch {
    return { missing: true };
  }
  await Promise.all(Array.from({ length: 8 }, () => lib.hash(password, 4)));
  let best = 0;
  for (let run = 0; run < 3; run += 1) {
    const start = nowMs();
    await Promise.all(Array.from({ length: jobs }, (_, i) => lib.hash(`${password} ${i}`, cost)));
    best = Math.max(best, jobs / ((nowMs() - start) / 1000));
  }
  return { hashesPerSecond: best };
}

// ---- the parent: runs the children and prints the tables ----

const argument = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};

function child(args, env, cores) {
  const command = cores ? 'taskset' : process.execPath;
  const list = cores ? ['-c', cores, process.execPath, __filename, ...args] : [__filename, ...args];
  const output = execFileSync(command, list, {
    encoding: 'utf8',
    env: { ...process.env, UV_THREADPOOL_SIZE: '4', ...env },
  });
  return JSON.parse(output.trim().split('\n').pop());
}

const loads = [
  { name: '25 requests/s, costs 4, 10, 12 mixed', rate: 25, costs: [4, 10, 12] },
  { name: '30 requests/s, cost 10', rate: 30, costs: [10] },
  { name: '9 requests/s, cost 12', rate: 9, costs: [12] },
];
const sides = { on: {}, off: { BCRYPT_NATIVE_LANES: '1' } };
const saturationCosts = [10, 12];

function measure({ quick, runs, cores }) {
  const seconds = quick ? 6 : 20;
  const log = (text) => process.stderr.write(`${text}\n`);
  const result = { seconds, runs, cores, loads: [], pbkdf2: {}, saturation: [] };
  for (const load of loads) {
    log(`load: ${load.name}, ${seconds} s, ${runs} runs, lanes on and off`);
    const samples = { on: [], off: [] };
    for (let run = 0; run < runs; run += 1) {
      for (const [side, env] of Object.entries(sides)) {
        samples[side].push(child(['schedule', String(1000 + run), String(load.rate), load.costs.join(','), String(seconds)], env));
      }
    }
    const row = { ...load, on: {}, off: {} };
    for (const side of Object.keys(sides)) {
      for (const cost of load.costs) {
        row[side][cost] = {
          count: samples[side][0][cost].count,
          p50: median(samples[side].map((s) => s[cost].p50)),
          p99: median(samples[side].map((s) => s[cost].p99)),
        };
      }
    }
    result.loads.push(row);
  }
  log('pbkdf2 scenario, pool 2');
  for (const [side, env] of Object.entries(sides)) {
    result.pbkdf2[side] = child(['pbkdf2'], { ...env, UV_THREADPOOL_SIZE: '2' });
  }
  if (!cores) log('saturation: fewer than 4 CPUs in this process\'s set, no pinned row');
  for (const cost of saturationCosts) {
    for (const pin of [null, cores]) {
      if (pin === null && cost !== saturationCosts[0] && cores) continue; // one unpinned row
      log(`saturation: 64 queued cost-${cost} hashes, pool 4${pin ? `, taskset -c ${pin}` : ''}`);
      const row = { cost, cores: pin };
      // The three sides take turns within each run, so that load changes hit them alike.
      const rates = { on: [], off: [], peer: [] };
      for (let run = 0; run < runs; run += 1) {
        for (const [label, side, env] of [['on', 'ours', {}], ['off', 'ours', sides.off], ['peer', 'peer', {}]]) {
          let line;
          try {
            line = child(['saturation', side, '64', String(cost)], env, pin);
          } catch {
            line = { missing: true }; // no taskset here
          }
          if (!line.missing) rates[label].push(line.hashesPerSecond);
        }
      }
      for (const [label, xs] of Object.entries(rates)) if (xs.length > 0) row[label] = median(xs);
      result.saturation.push(row);
    }
  }
  return result;
}

const ms = (x) => `${Math.round(x)}`;

function tables(r) {
  const lines = [
    `Pool 4, seeded Poisson arrivals for ${r.seconds} s, the same schedule with lanes on and off`,
    `(\`BCRYPT_NATIVE_LANES=1\`); medians of ${r.runs} runs; latency in ms from each request's`,
    'planned arrival to its settling.',
    '',
    '| Load | Cost | Requests | p50 on | p50 off | p99 on | p99 off | p99 on / off |',
    '|---|---|---|---|---|---|---|---|',
  ];
  for (const row of r.loads) {
    for (const cost of row.costs) {
      const on = row.on[cost];
      const off = row.off[cost];
      lines.push(`| ${row.name} | ${cost} | ${on.count} | ${ms(on.p50)} | ${ms(off.p50)} | ${ms(on.p99)} | ${ms(off.p99)} | ${(on.p99 / off.p99).toFixed(2)} |`);
    }
  }
  lines.push('', 'Saturation: 64 `hash` calls queued at once, pool 4, hashes/s (best of 3 in a process, median of the processes):', '');
  lines.push('| Cost | Pinned | Lanes on | Lanes off | `bcrypt` package | on / `bcrypt` |', '|---|---|---|---|---|---|');
  for (const row of r.saturation) {
    const ratio = row.peer ? (row.on / row.peer).toFixed(2) : 'n/a';
    if (!row.on || !row.off) continue;
    lines.push(`| ${row.cost ?? 10} | ${row.cores ? `\`taskset -c ${row.cores}\`` : 'no further'} | ${row.on.toFixed(1)} | ${row.off.toFixed(1)} | ${row.peer ? row.peer.toFixed(1) : 'n/a'} | ${ratio} |`);
  }
  const names = Object.keys(r.pbkdf2.on.settled);
  lines.push('', `Pool 2: one \`crypto.pbkdf2\` of about 1.4 cost-12 hashes (${r.pbkdf2.on.hashMs} ms each), then 8 cost-12 hashes A1–A8, then 6 cost-10 B1–B6; ms until each settles:`, '');
  lines.push(`| Lanes | ${names.join(' | ')} |`, `|---|${names.map(() => '---').join('|')}|`);
  for (const side of Object.keys(sides)) {
    lines.push(`| ${side} | ${names.map((n) => r.pbkdf2[side].settled[n]).join(' | ')} |`);
  }
  return `${lines.join('\n')}\n`;
}

async function main() {
  const [mode, ...rest] = process.argv.slice(2);
  if (mode === 'schedule') {
    const [seed, rate, costs, seconds] = rest;
    return schedule(Number(seed), Number(rate), costs.split(',').map(Number), Number(seconds));
  }
  if (mode === 'pbkdf2') return pbkdf2();
  if (mode === 'saturation') return saturation(rest[0], Number(rest[1]), Number(rest[2] || 10));
  const quick = process.argv.includes('--quick');
  const result = measure({
    quick,
    runs: Number(argument('--runs', quick ? 1 : 3)),
    cores: pinnedCores(4, argument('--cores', null)),
  });
  result.tables = tables(result);
  if (process.argv.includes('--json')) return result;
  process.stdout.write(result.tables);
  return null;
}

if (require.main === module) {
  main().then(
    (result) => result && process.stdout.write(`${JSON.stringify(result)}\n`),
    (error) => {
      process.stderr.write(`${error.stack}\n`);
      process.exit(1);
    },
  );
}

module.exports = { tables, path: path.join(__dirname, 'load_bench.js') };
