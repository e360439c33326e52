'use strict';
// Writes the benchmark figures that the README and the pages under docs/
// show, all from bench/results/results.json (bench/run.js and
// bench/wasm_bench.js record them there, with the date and the machine), so
// that no page retypes a figure. Each place is a block of its page between
//   <!-- figures:NAME -->
//   <!-- /figures -->
// whose content this script replaces.
//   node bench/figures.js           rewrite the blocks
//   node bench/figures.js --check   only say which blocks are not up to date (exit status 1)
const fs = require('node:fs');
const path = require('node:path');
const { table, fmtMs } = require('./tables');

const root = path.join(__dirname, '..');
const RESULTS = path.join(__dirname, 'results', 'results.json');

const twoPlaces = (x) => x.toFixed(2);
const range = (values) => {
  const [low, high] = [Math.min(...values), Math.max(...values)].map(twoPlaces);
  return low === high ? low : `${low} to ${high}`;
};
const versions = (r) => Object.keys(r.wasm).sort((a, b) => Number.parseInt(b, 10) - Number.parseInt(a, 10));

function intro(r) {
  const { measured, module: { hashSync }, lanes: { latency } } = r;
  return [
    `One \`hashSync\` at cost 10 takes ${fmtMs(hashSync[10].ours)} against ${fmtMs(hashSync[10].bcryptjs)} in`,
    `\`bcryptjs\`, and a lone Promise \`hash\` ${fmtMs(latency['lanes on'].lone)} against`,
    `${fmtMs(latency['bcrypt (native peer)'].lone)} in \`bcrypt\`; a \`hashSync\` at cost 12, which blocks`,
    `the event loop throughout, takes ${fmtMs(hashSync[12].ours)} (measured ${measured.date} on ${measured.machine};`,
    '[Performance](docs/performance.md)).',
  ].join('\n');
}

function performanceTable(r) {
  return table(r, { targets: true, measured: r.measured }).trimEnd();
}

function wasmTable(r) {
  const lines = [
    '| Node.js | Measurement | WebAssembly | native | bcryptjs | WebAssembly / native | bcryptjs / native |',
    '|---|---|---|---|---|---|---|',
  ];
  const row = (version, what, { wasm, native, bcryptjs }, ratios = true) => lines.push(
    `| ${version} | ${what} | ${wasm.toFixed(1)} | ${native.toFixed(1)} | ${bcryptjs.toFixed(1)} | ` +
    `${ratios ? `${twoPlaces(wasm / native)} | ${twoPlaces(bcryptjs / native)}` : ' | '} |`);
  for (const version of versions(r)) {
    const w = r.wasm[version];
    for (const [cost, sides] of Object.entries(w.hashSync)) row(version, `hashSync, cost ${cost} (ms per hash)`, sides);
    row(version, 'hash, 16 at once, cost 10, 4 pool threads (hashes/s)', w.queued);
    row(version, 'worst timer lag meanwhile (ms)', w.worstLagMs, false);
  }
  const measured = versions(r).map((version) => `${version}: ${r.wasm[version].date}, ${r.wasm[version].machine}, medians of ${r.wasm[version].runs}`);
  return [`Measured with \`node bench/wasm_bench.js --node PATH\` (${measured.join('; ')}).`, '', ...lines].join('\n');
}

function wasmSpeed(r) {
  const perVersion = versions(r).map((version) => {
    const ratios = Object.values(r.wasm[version].hashSync).map(({ wasm, native }) => wasm / native);
    return `${range(ratios)} times on Node.js ${version}`;
  });
  const bcryptjs = versions(r).flatMap((version) => Object.values(r.wasm[version].hashSync)
    .map(({ bcryptjs: js, native }) => js / native));
  const queued = versions(r).map((version) => r.wasm[version].queued.wasm / r.wasm[version].queued.native);
  return [
    `Against the native build's time, a hash takes ${perVersion.join(' and ')},`,
    `and in bcryptjs ${range(bcryptjs)} times; with 16 Promise calls queued on 4 pool threads, the WebAssembly build settles`,
    `${range(queued)} times as many hashes per second as the native one, which computes them in lanes`,
    '([Performance](performance.md)).',
  ].join('\n');
}

function lanesThroughput(r) {
  const [pool] = r.lanes.throughput;
  const on = pool['lanes on'];
  const off = pool['lanes off'];
  return [
    `With ${pool.jobs} cost-10 calls queued on ${pool.threads} pool threads, this settled ${on.toFixed(1)} hashes per`,
    `second against ${off.toFixed(1)} without lanes (${twoPlaces(on / off)} times as many; the \`bcrypt\``,
    `package: ${pool['bcrypt (native peer)'].toFixed(1)}), measured ${r.measured.date} ([Performance](performance.md)).`,
  ].join('\n');
}

// page -> { block name -> its content }.
const BLOCKS = {
  'README.md': { intro },
  'docs/performance.md': { table: performanceTable, load: (r) => r.load.tables.trimEnd(), wasm: wasmTable },
  'docs/webassembly.md': { 'wasm-speed': wasmSpeed },
  'docs/production.md': { 'lanes-throughput': lanesThroughput },
};

// The page with its blocks filled in; throws for a block the page lacks.
function filled(page, text, blocks, results) {
  let out = text;
  for (const [name, render] of Object.entries(blocks)) {
    const pattern = new RegExp(`(<!-- figures:${name} -->\\n)[\\s\\S]*?(<!-- /figures -->)`);
    if (!pattern.test(out)) throw new Error(`${page} has no block "${name}"`);
    out = out.replace(pattern, (whole, open, close) => `${open}${render(results)}\n${close}`);
  }
  return out;
}

function main(args) {
  const check = args.includes('--check');
  const results = JSON.parse(fs.readFileSync(RESULTS, 'utf8'));
  const stale = [];
  for (const [page, blocks] of Object.entries(BLOCKS)) {
    const file = path.join(root, page);
    const text = fs.readFileSync(file, 'utf8');
    const updated = filled(page, text, blocks, results);
    if (updated === text) continue;
    stale.push(page);
    if (!check) fs.writeFileSync(file, updated);
  }
  if (check && stale.length > 0) {
    process.stderr.write(`not the figures of bench/results/results.json: ${stale.join(', ')} (run node bench/figures.js)\n`);
    process.exitCode = 1;
  }
}

main(process.argv.slice(2));
