'use strict';
// The side-by-side benchmark suite: builds the core harness (and the add-on if
// it is missing), runs every comparison in this one run, alternating the two
// sides, and writes bench/results/results.md (with the Target column the
// project set itself), results.json (with the date and the machine, which
// bench/figures.js writes into the README and docs/) and chart.svg. It prints
// the table without targets, then the timing figures of
// checks/timing.js (constant-time comparison, cost of rejecting malformed
// hashes). Figures are medians; nothing here passes or fails on timing.
//   npm run bench               full run (medians of 5 or more)
//   npm run bench -- --quick    smoke run, under a minute
//   node bench/run.js --table   reprint the table from results.json, no run
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writeChart } = require('./chart');
const { table } = require('./tables');

const root = path.join(__dirname, '..');
const quick = process.argv.includes('--quick');
const tableOnly = process.argv.includes('--table');
const runs = quick ? 3 : 7;
const jobs = Math.min(4, os.availableParallelism ? os.availableParallelism() : os.cpus().length);
const cores = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const harness = path.join(root, 'build-bench', 'bench', 'core_bench');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const run = (cmd, args, env = {}) =>
  execFileSync(cmd, args, { cwd: root, env: { ...process.env, ...env }, encoding: 'utf8' });
const jsonLines = (text) =>
  text
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l));
const log = (text) => process.stderr.write(`${text}\n`);

function build() {
  log('building the core harness (build-bench/)');
  run('cmake', ['-S', '.', '-B', 'build-bench', '-DBCRYPT_NATIVE_BENCH=ON', '-DBCRYPT_NATIVE_ADDON=OFF']);
  run('cmake', ['--build', 'build-bench', '--target', 'core_bench', '-j', String(jobs)]);
  if (!fs.existsSync(path.join(root, 'build', 'Release', 'bcrypt_native.node'))) {
    log('building the add-on (build/)');
    run(process.execPath, [path.join(root, 'scripts', 'build-addon.js'), 'build']);
  }
}

// Blowfish rounds in one bcrypt: (1 + 2^(cost+1)) expansions of 521 blocks and
// 64 x 3 blocks of the magic text, 16 rounds a block.
const roundsAt = (cost) => 16 * (521 * (1 + 2 ** (cost + 1)) + 192);

function perfWorks() {
  try {
    execFileSync('perf', ['stat', '-x,', '-e', 'cycles', 'true'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

function perfCycles(side, cost, repeats) {
  const { spawnSync } = require('node:child_process');
  const r = spawnSync('perf', ['stat', '-x,', '-e', 'cycles', harness, 'only', side, String(cost), String(repeats)], {
    encoding: 'utf8',
  });
  const line = r.stderr.split('\n').find((l) => l.includes(',cycles,'));
  return line ? Number(line.split(',')[0]) / repeats : NaN;
}

function core() {
  const costs = quick ? [4, 10] : [4, 10, 12];
  log(`core: bcrypt_digest vs libxcrypt at costs ${costs.join(', ')}`);
  const lines = jsonLines(run(harness, ['compare', ...costs.map(String), '--runs', String(runs)]));
  const result = {};
  for (const line of lines) {
    const active = line.implementations[line.active];
    result[line.cost] = {
      active: line.active,
      identical: line.identical,
      ours: median(active),
      libxcrypt: median(line.libxcrypt),
      implementations: Object.fromEntries(
        Object.entries(line.implementations).map(([k, v]) => [k, median(v)]),
      ),
    };
  }
  if (perfWorks()) {
    const cost = quick ? 10 : 12;
    const samples = { ours: [], libxcrypt: [] };
    for (let i = 0; i < (quick ? 3 : 5); i += 1) {
      for (const side of Object.keys(samples)) samples[side].push(perfCycles(side, cost, 1));
    }
    result.cycles = {
      cost,
      ours: median(samples.ours),
      libxcrypt: median(samples.libxcrypt),
      oursPerRound: median(samples.ours) / roundsAt(cost),
      libxcryptPerRound: median(samples.libxcrypt) / roundsAt(cost),
    };
  }
  return result;
}

function moduleSync() {
  const costs = quick ? '4,10' : '4,10,12';
  log(`module: hashSync at costs ${costs}, verifySync, genSaltSync vs bcryptjs`);
  return jsonLines(run(process.execPath, ['bench/module_bench.js', 'sync', String(runs), costs]))[0];
}

function throughput() {
  const sizes = [...new Set([1, 2, 4, cores].filter((n) => n <= cores))].sort((a, b) => a - b);
  // The pool's scaling on its own: lanes off here (they have rows of their own).
  log(`throughput: hash at cost 10 with UV_THREADPOOL_SIZE = ${sizes.join(', ')}, lanes off`);
  const result = [];
  for (const threads of sizes) {
    const perRun = [];
    const callNs = [];
    const jobsPerThread = quick ? 2 : 8;
    for (let i = 0; i < (quick ? 1 : 5); i += 1) {
      const line = jsonLines(
        run(process.execPath, ['bench/module_bench.js', 'throughput', String(threads * jobsPerThread)], {
          UV_THREADPOOL_SIZE: String(threads),
          BCRYPT_NATIVE_LANES: '1',
        }),
      )[0];
      perRun.push(line.hashesPerSecond);
      callNs.push(line.jsThreadNsPerCall);
    }
    result.push({ threads, hashesPerSecond: median(perRun), jsThreadNsPerCall: median(callNs) });
  }
  for (const row of result) {
    row.efficiency = row.hashesPerSecond / (row.threads * result[0].hashesPerSecond);
  }
  return result;
}

// Lanes: a loaded server's throughput (pool 4 with 64 queued cost-10 calls,
// and a pool as large as the cores) with lanes on and off beside the native
// peer, and what lanes cost one call: a lone call's latency, and the first
// of 4 calls queued on one pool thread.
function lanes() {
  const sides = [
    ['lanes on', 'ours', {}],
    ['lanes off', 'ours', { BCRYPT_NATIVE_LANES: '1' }],
    ['bcrypt (native peer)', 'peer', {}],
  ];
  const pools = [...new Set([4, cores])];
  log(`lanes: 16 queued cost-10 hash calls per pool thread, pools ${pools.join(', ')}; latency`);
  const result = { throughput: [], latency: {} };
  for (const threads of pools) {
    const row = { threads, jobs: 16 * threads };
    for (const [label, side, env] of sides) {
      const samples = [];
      for (let i = 0; i < (quick ? 1 : 3); i += 1) {
        const line = jsonLines(run(process.execPath, ['bench/module_bench.js', 'queued', side, String(row.jobs)],
          { ...env, UV_THREADPOOL_SIZE: String(threads) }))[0];
        if (line.missing) break;
        samples.push(line.hashesPerSecond);
      }
      if (samples.length > 0) row[label] = median(samples);
    }
    result.throughput.push(row);
  }
  for (const [label, side, env] of sides) {
    const line = jsonLines(run(process.execPath, ['bench/module_bench.js', 'latency', side],
      { ...env, UV_THREADPOOL_SIZE: '1' }))[0];
    if (!line.missing) result.latency[label] = line;
  }
  return result;
}

// Latency under load with lanes on and off, the pbkdf2 scenario, and the
// saturation throughput beside the native peer (bench/load_bench.js), also
// pinned to 4 cores: BCRYPT_NATIVE_BENCH_CORES, or by default 4 of the CPUs
// this run was given (bench/cpu_set.js).
function load() {
  const cores = process.env.BCRYPT_NATIVE_BENCH_CORES;
  const args = ['bench/load_bench.js', '--json', ...(cores ? ['--cores', cores] : [])];
  return jsonLines(run(process.execPath, quick ? [...args, '--quick'] : args)).pop();
}

function memory() {
  log('memory: 10 000 queued hash calls at cost 4');
  const samples = [];
  for (let i = 0; i < (quick ? 1 : 5); i += 1) {
    samples.push(
      jsonLines(run(process.execPath, ['--expose-gc', 'bench/module_bench.js', 'memory', '10000']))[0],
    );
  }
  const pick = (key) => median(samples.map((s) => s[key]));
  return {
    rssBefore: pick('rssBefore'),
    rssPeak: pick('rssPeak'),
    rssAfter: pick('rssAfter'),
    bytesPerTask: pick('bytesPerTask'),
  };
}

function machine() {
  const cpu = os.cpus()[0];
  return `${cpu ? cpu.model.trim() : 'unknown CPU'}, ${cores} cores, ${os.type()} ${os.release()}, Node.js ${process.version}`;
}

function main() {
  const dir = path.join(__dirname, 'results');
  const suffix = quick ? '-quick' : '';
  if (tableOnly) {
    const saved = JSON.parse(fs.readFileSync(path.join(dir, `results${suffix}.json`), 'utf8'));
    process.stdout.write(table(saved, { targets: false, measured: saved.measured }));
    return;
  }
  build();
  const results = {
    core: core(), module: moduleSync(), throughput: throughput(), lanes: lanes(), load: load(), memory: memory(),
    measured: { date: new Date().toISOString().slice(0, 10), machine: machine(), runs, quick },
  };
  fs.mkdirSync(dir, { recursive: true });
  // The WebAssembly build's figures come from bench/wasm_bench.js, run apart.
  const previous = path.join(dir, `results${suffix}.json`);
  if (fs.existsSync(previous)) results.wasm = JSON.parse(fs.readFileSync(previous, 'utf8')).wasm;
  fs.writeFileSync(path.join(dir, `results${suffix}.md`), table(results, { targets: true, measured: results.measured }));
  fs.writeFileSync(path.join(dir, `results${suffix}.json`), `${JSON.stringify(results, null, 2)}\n`);
  fs.writeFileSync(path.join(dir, `load${suffix}.md`), results.load.tables);
  writeChart(path.join(dir, `chart${suffix}.svg`), results, machine());
  process.stdout.write(table(results, { targets: false, measured: results.measured }));
  process.stdout.write(`\nUnder load (bench/load_bench.js):\n${results.load.tables}`);
  process.stdout.write(`\nTiming figures (checks/timing.js):\n${timingFigures()}`);
}

function timingFigures() {
  return run(process.execPath, [path.join(root, 'checks', 'timing.js'), quick ? '2000' : '4000']);
}

main();
