'use strict';
// The WebAssembly build beside the native add-on and bcryptjs: time per hash
// (hashSync, on the calling thread) at costs 10 and 12, and Promise
// throughput with a pool of 4 threads (UV_THREADPOOL_SIZE=4: 16 hashes of
// cost 10 queued at once, hashes per second and the worst timer lag on the
// JavaScript thread meanwhile). Each build runs in a child process of its own
// (BCRYPT_NATIVE_BACKEND), the sides alternating; figures are medians. It
// prints a Markdown table, writes it to bench/results/wasm.md (wasm-quick.md
// with --quick) and, after a full run, records the figures under "wasm" and
// the Node.js version in bench/results/results.json, where bench/figures.js
// takes them from. Nothing here passes or fails on timing.
// With --memory it measures memory instead: the resident set 3 s after a
// burst of 64 cost-10 Promise hashes with UV_THREADPOOL_SIZE=64 (and a
// garbage collection), and what a worker thread that loads the package and
// hashes once adds to it, for the WebAssembly build and the native add-on.
//   node bench/wasm_bench.js [--quick] [--memory] [--node PATH]   PATH: the Node.js to measure on
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.join(__dirname, '..');
const SIDES = ['wasm', 'native', 'bcryptjs'];
const COSTS = [10, 12];
const QUEUED = 16;
const POOL = 4;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};

function library(side) {
  if (side === 'bcryptjs') return require('bcryptjs');
  return require(root);
}

// In a child: the milliseconds of one hashSync at `cost`, after a warm-up.
function timeOneHash(side, cost) {
  const bcrypt = library(side);
  bcrypt.hashSync('warm up', 4);
  const start = process.hrtime.bigint();
  bcrypt.hashSync('correct horse battery staple', cost);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// In a child: QUEUED Promise hashes at once; wall time and the worst lag of a
// 5 ms interval timer while they run.
async function throughput(side, cost) {
  const bcrypt = library(side);
  // Every pool thread started and its code warm, as in a running server.
  await Promise.all(Array.from({ length: POOL * 2 }, () => bcrypt.hash('warm up', 6)));
  let last = performance.now();
  let worstLag = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    worstLag = Math.max(worstLag, now - last - 5);
    last = now;
  }, 5);
  const start = performance.now();
  await Promise.all(Array.from({ length: QUEUED }, (_, i) => bcrypt.hash(`password ${i}`, cost)));
  const seconds = (performance.now() - start) / 1000;
  clearInterval(timer);
  return { perSecond: QUEUED / seconds, worstLagMs: worstLag };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MIB = 1024 * 1024;

// In a child (--expose-gc): the resident set, in MiB, 3 s after the burst.
async function afterBurst() {
  const bcrypt = library('wasm');
  await Promise.all(Array.from({ length: 64 }, (_, i) => bcrypt.hash(`password ${i}`, 10)));
  global.gc();
  await sleep(3000);
  global.gc();
  return process.memoryUsage().rss / MIB;
}

// In a child (--expose-gc): what a worker thread that loads the package and
// hashes four times at once adds to the resident set, in MiB, when the
// hashes are done and once its pool has been idle for 1.5 s.
async function workerCost() {
  const { Worker } = require('node:worker_threads');
  library('wasm').hashSync('warm up', 4);
  global.gc();
  await sleep(500);
  const before = process.memoryUsage().rss;
  const source = `const bcrypt = require(${JSON.stringify(root)});
    Promise.all([1, 2, 3, 4].map((i) => bcrypt.hash('pw' + i, 10)))
      .then(() => require('node:worker_threads').parentPort.postMessage(0));`;
  const worker = new Worker(source, { eval: true });
  await new Promise((resolve) => worker.once('message', resolve));
  const done = (process.memoryUsage().rss - before) / MIB;
  await sleep(1500);
  global.gc();
  const idle = (process.memoryUsage().rss - before) / MIB;
  await worker.terminate();
  return { done, idle };
}

function child([mode, side, cost]) {
  const modes = {
    hash: () => Promise.resolve(timeOneHash(side, Number(cost))),
    throughput: () => throughput(side, Number(cost)),
    burst: afterBurst,
    worker: workerCost,
  };
  const run = modes[mode]();
  run.then((result) => process.stdout.write(`${JSON.stringify(result)}\n`));
}

function measure(node, mode, side, cost, pool = POOL) {
  const env = { ...process.env, UV_THREADPOOL_SIZE: String(pool) };
  if (side === 'bcryptjs') delete env.BCRYPT_NATIVE_BACKEND;
  else env.BCRYPT_NATIVE_BACKEND = side;
  const output = execFileSync(node, ['--expose-gc', __filename, '--child', mode, side, String(cost)], { cwd: root, env, encoding: 'utf8' });
  return JSON.parse(output.trim().split('\n').pop());
}

function memory(node, runs) {
  const version = execFileSync(node, ['--version'], { encoding: 'utf8' }).trim();
  const figures = {};
  for (let round = 0; round < runs; round += 1) {
    for (const side of ['wasm', 'native']) {
      (figures[`burst ${side}`] ||= []).push(measure(node, 'burst', side, 10, 64));
      (figures[`worker ${side}`] ||= []).push(measure(node, 'worker', side, 10));
    }
  }
  const [burstWasm, burstNative] = ['burst wasm', 'burst native'].map((key) => median(figures[key]));
  const [doneWasm, doneNative, idleWasm, idleNative] = [['wasm', 'done'], ['native', 'done'], ['wasm', 'idle'], ['native', 'idle']]
    .map(([side, when]) => median(figures[`worker ${side}`].map((figure) => figure[when])));
  const table = [
    `Node.js ${version} on ${os.cpus()[0].model.trim()}, ${os.availableParallelism ? os.availableParallelism() : os.cpus().length} cores; medians of ${runs}.`,
    '',
    '| MiB | WebAssembly | native | WebAssembly / native |',
    '|---|---|---|---|',
    `| resident 3 s after 64 cost-10 hashes, UV_THREADPOOL_SIZE=64 | ${burstWasm.toFixed(1)} | ${burstNative.toFixed(1)} | ${(burstWasm / burstNative).toFixed(2)} |`,
    `| a worker thread that hashes 4 at once adds, when they are done | ${doneWasm.toFixed(1)} | ${doneNative.toFixed(1)} | ${(doneWasm / doneNative).toFixed(2)} |`,
    `| the same, its pool idle for 1.5 s | ${idleWasm.toFixed(1)} | ${idleNative.toFixed(1)} | ${(idleWasm / idleNative).toFixed(2)} |`,
    '',
  ].join('\n');
  process.stdout.write(table);
}

function main(args) {
  const quick = args.includes('--quick');
  const nodeAt = args.indexOf('--node');
  const node = nodeAt >= 0 ? path.resolve(args[nodeAt + 1]) : process.execPath;
  const runs = quick ? 1 : 5;
  if (args.includes('--memory')) {
    memory(node, runs);
    return;
  }
  const version = execFileSync(node, ['--version'], { encoding: 'utf8' }).trim();
  const perHash = {};
  const pools = {};
  for (let round = 0; round < runs; round += 1) {
    for (const cost of quick ? [10] : COSTS) {
      for (const side of SIDES) {
        (perHash[`${side} ${cost}`] ||= []).push(measure(node, 'hash', side, cost));
      }
    }
    for (const side of SIDES) {
      (pools[side] ||= []).push(measure(node, 'throughput', side, 10));
    }
  }
  const ms = (side, cost) => median(perHash[`${side} ${cost}`] || [NaN]);
  const lines = [
    `Node.js ${version} on ${os.cpus()[0].model.trim()}, ${os.availableParallelism ? os.availableParallelism() : os.cpus().length} cores; medians of ${runs}.`,
    '',
    '| | WebAssembly | native | bcryptjs | WebAssembly / native | bcryptjs / native |',
    '|---|---|---|---|---|---|',
  ];
  for (const cost of quick ? [10] : COSTS) {
    const [wasm, native, js] = SIDES.map((side) => ms(side, cost));
    lines.push(`| hashSync, cost ${cost} (ms per hash) | ${wasm.toFixed(1)} | ${native.toFixed(1)} | ${js.toFixed(1)} | ` +
      `${(wasm / native).toFixed(2)} | ${(js / native).toFixed(2)} |`);
  }
  const rate = (side) => median(pools[side].map((r) => r.perSecond));
  const lag = (side) => median(pools[side].map((r) => r.worstLagMs));
  lines.push(`| hash, ${QUEUED} at once, cost 10, ${POOL} pool threads (hashes/s) | ${rate('wasm').toFixed(1)} | ` +
    `${rate('native').toFixed(1)} | ${rate('bcryptjs').toFixed(1)} | ${(rate('wasm') / rate('native')).toFixed(2)} | ` +
    `${(rate('bcryptjs') / rate('native')).toFixed(2)} |`);
  lines.push(`| worst timer lag meanwhile (ms) | ${lag('wasm').toFixed(1)} | ${lag('native').toFixed(1)} | ` +
    `${lag('bcryptjs').toFixed(1)} | | |`);
  const table = `${lines.join('\n')}\n`;
  process.stdout.write(table);
  fs.mkdirSync(path.join(root, 'bench', 'results'), { recursive: true });
  fs.writeFileSync(path.join(root, 'bench', 'results', quick ? 'wasm-quick.md' : 'wasm.md'), table);
  if (!quick) {
    const bySide = (figure) => Object.fromEntries(SIDES.map((side) => [side, figure(side)]));
    record(version.replace(/^v/, ''), {
      date: new Date().toISOString().slice(0, 10),
      machine: `${os.cpus()[0].model.trim()}, ${os.availableParallelism ? os.availableParallelism() : os.cpus().length} cores`,
      runs,
      hashSync: Object.fromEntries(COSTS.map((cost) => [cost, bySide((side) => ms(side, cost))])),
      queued: bySide(rate),
      worstLagMs: bySide(lag),
    });
  }
}

// Sets results.wasm[version] in bench/results/results.json, leaving the rest.
function record(version, figures) {
  const file = path.join(root, 'bench', 'results', 'results.json');
  const results = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  results.wasm = { ...results.wasm, [version]: figures };
  fs.writeFileSync(file, `${JSON.stringify(results, null, 2)}\n`);
}

if (process.argv[2] === '--child') child(process.argv.slice(3));
else main(process.argv.slice(2));
