'use strict';
// The side-by-side benchmark suite: builds the core harness (and the add-on if
// it is missing), runs every comparison in this one run, alternating the two
// sides, and writes bench/results/results.md (with the Target column the
// project set itself), results.json and chart.svg. It prints the table the
// README copies, without targets, then the timing figures of
// checks/timing.js (constant-time comparison, cost of rejecting malformed
// hashes). Figures are medians; nothing here passes or fails on timing.
//   npm run bench               full run (medians of 5 or more)
//   npm run bench -- --quick    smoke run, under a minute
//   node bench/run.js --table   reprint the README table from results.json, no run
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writeChart } = require('./chart');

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
// pinned to 4 cores (BCRYPT_NATIVE_BENCH_CORES, default 0-3).
function load() {
  const args = ['bench/load_bench.js', '--json', '--cores', process.env.BCRYPT_NATIVE_BENCH_CORES || '0-3'];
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

const fmtMs = (s) => `${(s * 1e3).toFixed(s < 0.01 ? 3 : 1)} ms`;
const fmtNs = (s) => `${(s * 1e9).toFixed(0)} ns`;
const fmtRatio = (x) => x.toFixed(3);
const mib = (b) => `${(b / 2 ** 20).toFixed(1)} MiB`;

function machine() {
  const cpu = os.cpus()[0];
  return `${cpu ? cpu.model.trim() : 'unknown CPU'}, ${cores} cores, ${os.type()} ${os.release()}, Node.js ${process.version}`;
}

// The measurements as rows of { what, ours, peer, ratio, target }.
function tableRows(r) {
  const rows = [];
  const add = (what, ours, peer, ratio, target) => rows.push({ what, ours, peer, ratio, target });
  for (const cost of Object.keys(r.core).filter((k) => /^\d+$/.test(k))) {
    const c = r.core[cost];
    add(
      `bcrypt_digest, cost ${cost} (${c.active}${c.identical ? ', identical output' : ', OUTPUT DIFFERS'}) vs libxcrypt crypt_rn`,
      fmtMs(c.ours), fmtMs(c.libxcrypt), fmtRatio(c.ours / c.libxcrypt), cost === '12' ? '≤ 0.93' : '',
    );
  }
  if (r.core.cycles && Number.isFinite(r.core.cycles.oursPerRound)) {
    const c = r.core.cycles;
    add(`cycles per Blowfish round, cost ${c.cost} (perf stat)`, c.oursPerRound.toFixed(2), c.libxcryptPerRound.toFixed(2),
      fmtRatio(c.ours / c.libxcrypt), '');
  }
  for (const [cost, h] of Object.entries(r.module.hashSync)) {
    add(`hashSync, cost ${cost} vs bcryptjs`, fmtMs(h.ours), fmtMs(h.bcryptjs), fmtRatio(h.ours / h.bcryptjs), cost === '12' ? '≤ 0.65' : '');
    if (r.core[cost]) {
      add(`hashSync, cost ${cost} vs our core (binding overhead)`, fmtMs(h.ours), fmtMs(r.core[cost].ours),
        fmtRatio(h.ours / r.core[cost].ours), cost === '4' ? '≤ 1.03' : '');
    }
  }
  const v = r.module.verifySyncMalformed;
  add('verifySync, malformed hash, per call vs bcryptjs compareSync', fmtNs(v.ours), fmtNs(v.bcryptjs), fmtRatio(v.ours / v.bcryptjs), '< 200 ns');
  const g = r.module.genSaltSync;
  add('genSaltSync, per call vs bcryptjs', fmtNs(g.ours), fmtNs(g.bcryptjs), fmtRatio(g.ours / g.bcryptjs), '≤ 0.15');
  for (const t of r.throughput) {
    add(`hash, cost 10, UV_THREADPOOL_SIZE=${t.threads}, lanes off: hashes/s (efficiency vs 1 thread)`,
      t.hashesPerSecond.toFixed(1), '', fmtRatio(t.efficiency), t.threads === cores ? '≥ 0.9' : '');
  }
  const last = r.throughput[r.throughput.length - 1];
  add('JavaScript thread time inside one hash call', `${(last.jsThreadNsPerCall / 1e3).toFixed(1)} µs`, '', '', '< 5 µs');
  const peerName = 'bcrypt (native peer)';
  for (const t of r.lanes.throughput) {
    for (const label of ['lanes on', 'lanes off']) {
      const peerRate = t[peerName];
      add(`hash, cost 10, ${t.jobs} queued, UV_THREADPOOL_SIZE=${t.threads}, ${label}: hashes/s vs ${peerName}`,
        t[label].toFixed(1), peerRate ? peerRate.toFixed(1) : 'n/a', peerRate ? fmtRatio(peerRate / t[label]) : '',
        label === 'lanes on' && t.threads === 4 ? '≤ 0.5' : '');
    }
  }
  const lat = r.lanes.latency;
  add('lone hash call latency, cost 10: lanes on vs lanes off', fmtMs(lat['lanes on'].lone),
    fmtMs(lat['lanes off'].lone), fmtRatio(lat['lanes on'].lone / lat['lanes off'].lone), '≤ 1.03');
  add('first of 4 calls queued on 1 pool thread settles: lanes on vs lanes off', fmtMs(lat['lanes on'].firstOfFour),
    fmtMs(lat['lanes off'].firstOfFour), fmtRatio(lat['lanes on'].firstOfFour / lat['lanes off'].firstOfFour), '');
  const m = r.memory;
  add('RSS per queued hash task (10 000 at cost 4)', `${m.bytesPerTask.toFixed(0)} B`, '', '', '< 2 KiB');
  add('RSS before / peak / after settling', `${mib(m.rssBefore)} / ${mib(m.rssPeak)} / ${mib(m.rssAfter)}`, '', '', 'after ≈ before');
  return rows;
}

// The Markdown table; the Target column only where `targets` is set (the
// contributors' results.md). `measured` says when, where and how often.
function table(r, { targets, measured }) {
  const columns = ['Measurement', 'Ours', 'Peer', 'Ratio', ...(targets ? ['Target'] : [])];
  const line = (cells) => `| ${cells.join(' | ')} |`;
  const rows = tableRows(r).map((row) =>
    line([row.what, row.ours, row.peer, row.ratio, ...(targets ? [row.target] : [])]));
  const header = measured
    ? [`Measured ${measured.date} on ${measured.machine}${measured.quick ? ' (quick run)' : ''}.`]
    : [];
  return [
    ...header,
    `Medians of ${measured ? measured.runs : runs} alternating runs; ratio = ours / peer in time per hash (lower is faster).`,
    '',
    line(columns),
    `|${columns.map(() => '---').join('|')}|`,
    ...rows,
    '',
  ].join('\n');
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
