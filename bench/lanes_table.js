'use strict';
// The lanes table in CONTRIBUTING.md ("Lanes"): for each Blowfish
// implementation and 1..6 lanes, cycles per round per lane
// (bench/lanes_bench at cost 10, medians, in core cycles: lanes_bench times
// the core's clock) on one core alone and with every
// core of a 4-core set running a copy, beside what the compiled round code
// allows: its instructions and loads per round per lane, counted in the
// largest straight run of the key expansion (objdump), and the bound those
// give on a core that issues `--issue-width` instructions, `--load-ports`
// loads and `--alus` integer operations a cycle (Zen 4: 6, 3 and 4; a move
// between registers takes no ALU, and a load into a register none either). arm64 has no timing here (qemu gives none): its column is
// the instruction count of the portable code from the cross compiler, when
// aarch64-linux-gnu-g++ is installed. Nothing here passes or fails.
//   node bench/lanes_table.js [--cores LIST] [--runs N] [--issue-width 6] [--load-ports 3] [--alus 4]
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pinnedCores, parseCpuList } = require('./cpu_set');

const root = path.join(__dirname, '..');
const argument = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const runs = argument('--runs', '5');
const issueWidth = Number(argument('--issue-width', '6'));
const loadPorts = Number(argument('--load-ports', '3'));
const alus = Number(argument('--alus', '4'));
const log = (text) => process.stderr.write(`${text}\n`);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const bench = path.join(root, 'build-bench', 'bench', 'lanes_bench');
const objects = {
  portable: path.join(root, 'build-bench', 'src', 'password', 'CMakeFiles', 'bcrypt_password.dir', 'blowfish_portable.cpp.o'),
  bmi: path.join(root, 'build-bench', 'src', 'password', 'CMakeFiles', 'bcrypt_blowfish_bmi.dir', 'blowfish_bmi.cpp.o'),
};

function build() {
  log('building lanes_bench (build-bench/)');
  const run = (args) => execFileSync('cmake', args, { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] });
  run(['-S', '.', '-B', 'build-bench', '-DBCRYPT_NATIVE_BENCH=ON', '-DBCRYPT_NATIVE_ADDON=OFF', '-DCMAKE_BUILD_TYPE=Release']);
  run(['--build', 'build-bench', '--target', 'lanes_bench', '-j', String(Math.min(4, os.cpus().length))]);
}

// One lanes_bench per CPU at once; the JSON lines of each.
function timeOn(cpus) {
  return Promise.all(cpus.map((cpu) => new Promise((resolve, reject) => {
    const child = spawn('taskset', ['-c', String(cpu), bench, '10', '--runs', runs], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    child.stdout.on('data', (chunk) => { text += chunk; });
    child.on('error', reject);
    child.on('close', () => resolve(text.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))));
  })));
}

// Instructions, loads and stores per round per lane of expand_lanes<K, false>
// in `object`: its largest run without a branch or a branch target is one
// encipher of 16 rounds in each of the K lanes. (One lane's may be inlined
// into expand_state_zero_salt, the same step.)
function counts(object, objdump) {
  const text = execFileSync(objdump, ['-d', '-C', '--no-show-raw-insn', object], { encoding: 'utf8', maxBuffer: 1 << 28 });
  const result = {};
  let lanes = null;
  let body = [];
  const finish = () => {
    if (lanes === null) return;
    const targets = new Set();
    for (const { args } of body) {
      const m = args.match(/\b([0-9a-f]+) </);
      if (m) targets.add(parseInt(m[1], 16));
    }
    let best = [];
    let run = [];
    for (const ins of body) {
      if (targets.has(ins.at) && run.length) { if (run.length > best.length) best = run; run = []; }
      run.push(ins);
      if (/^(j|b\.|b$|cb|tb|ret)/.test(ins.op)) { if (run.length > best.length) best = run; run = []; }
    }
    if (run.length > best.length) best = run;
    const rounds = 16 * lanes;
    const arm = objdump.includes('aarch64');
    const isStore = ({ op, args }) => (arm ? /^st/.test(op) : /^mov/.test(op) && /,.*\(/.test(args));
    const isLoad = ({ op, args }) => (arm ? /^ld/.test(op) : args.includes('(') && !/^lea/.test(op) && !isStore({ op, args }));
    if (result[lanes]) return;
    result[lanes] = {
      instructions: best.length / rounds,
      loads: best.filter(isLoad).length / rounds,
      stores: best.filter(isStore).length / rounds,
      alu: best.filter(({ op }) => !/^(mov[lq]?|ldr|str|ldp|stp)$/.test(op)).length / rounds,
    };
  };
  for (const line of text.split('\n')) {
    const head = line.match(/^[0-9a-f]+ <(.*)>:$/);
    if (head) {
      finish();
      const m = head[1].match(/expand_lanes<(\d+)u?l?, false>|::expand_state_zero_salt\(/);
      lanes = m ? Number(m[1] || 1) : null;
      body = [];
      continue;
    }
    const ins = line.match(/^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$/);
    if (ins && lanes !== null) body.push({ at: parseInt(ins[1], 16), op: ins[2], args: ins[3] });
  }
  finish();
  return result;
}

function arm64Counts() {
  const compiler = 'aarch64-linux-gnu-g++';
  const object = path.join(os.tmpdir(), `blowfish_portable_arm64_${process.pid}.o`);
  try {
    execFileSync(compiler, ['-std=c++20', '-O3', '-fno-exceptions', '-I', path.join(root, 'src'), '-c',
      path.join(root, 'src', 'password', 'blowfish_portable.cpp'), '-o', object], { stdio: 'ignore' });
    return counts(object, 'aarch64-linux-gnu-objdump');
  } catch {
    log(`no ${compiler}: no arm64 column`);
    return null;
  } finally {
    fs.rmSync(object, { force: true });
  }
}

async function main() {
  build();
  const cores = pinnedCores(4, argument('--cores', null));
  const cpus = cores ? parseCpuList(cores) : [];
  log(`lanes_bench at cost 10 on CPU ${cpus[0] ?? 'any'} alone${cores ? `, then on ${cores} at once` : ''}`);
  const alone = (await timeOn(cpus.length ? [cpus[0]] : [0]))[0];
  const busy = cores ? await timeOn(cpus) : [];
  const arm = arm64Counts();
  const loadAverage = os.loadavg()[0].toFixed(1);
  const lines = [
    `Cost 10, g++, ${os.cpus()[0].model.trim()}; core cycles per round per lane (medians of ${runs}; the core's clock`,
    `timed on dependent adds: ${alone[0].core_ghz.toFixed(2)} GHz alone, time-stamp counter ${alone[0].tsc_ghz.toFixed(2)} GHz),`,
    `alone and with ${cpus.length || 'no'} cores each running a copy (${cores ? `\`taskset -c ${cores}\`` : 'not pinned'}; load average ${loadAverage});`,
    'instructions, integer operations and loads per round per lane in the compiled rounds;',
    `bound = max(loads / ${loadPorts}, instructions / ${issueWidth}, operations / ${alus}) cycles.`,
    '',
    `| Implementation | Lanes | Cycles alone | Cycles, ${cpus.length} busy | Instructions | Operations | Loads | Bound | arm64 instructions |`,
    '|---|---|---|---|---|---|---|---|---|',
  ];
  const sixteenths = [];
  for (const [name, object] of Object.entries(objects)) {
    const rows = alone.filter((r) => r.implementation === name && r.lanes);
    const cycles = (r) => r.core_cycles_per_round_per_lane;
    if (!rows.length) continue;
    const compiled = counts(object, 'objdump');
    for (const row of rows) {
      const busyCycles = busy.map((b) => cycles(b.find((r) => r.implementation === name && r.lanes === row.lanes)));
      const c = compiled[row.lanes];
      const bound = c ? Math.max(c.loads / loadPorts, c.instructions / issueWidth, c.alu / alus) : NaN;
      const armCell = name === 'portable' && arm && arm[row.lanes] ? arm[row.lanes].instructions.toFixed(1) : '';
      lines.push(`| ${name} | ${row.lanes} | ${cycles(row).toFixed(2)} | ${busyCycles.length ? median(busyCycles).toFixed(2) : 'n/a'} | ${c ? c.instructions.toFixed(1) : 'n/a'} | ${c ? c.alu.toFixed(1) : 'n/a'} | ${c ? c.loads.toFixed(1) : 'n/a'} | ${Number.isNaN(bound) ? 'n/a' : bound.toFixed(2)} | ${armCell} |`);
    }
    const source = busy.length ? busy.flat() : alone;
    const tables = source.filter((r) => r.implementation === name && r.lane_sixteenths).map((r) => r.lane_sixteenths);
    sixteenths.push(`${name}: {${tables[0].map((_, k) => Math.round(median(tables.map((t) => t[k])))).join(', ')}}`);
  }
  lines.push('', `lane_sixteenths (${busy.length ? 'all cores busy' : 'alone'}): ${sixteenths.join('; ')}`);
  process.stdout.write(`${lines.join('\n')}\n`);
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
