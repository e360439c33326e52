'use strict';
// The benchmark results as Markdown: the table of bench/run.js (printed by
// it, written to bench/results/results.md and, by bench/figures.js, into
// docs/performance.md), from the object that bench/results/results.json
// holds.
const fmtMs = (s) => `${(s * 1e3).toFixed(s < 0.01 ? 3 : 1)} ms`;
const fmtNs = (s) => `${(s * 1e9).toFixed(0)} ns`;
const fmtRatio = (x) => x.toFixed(3);
const mib = (b) => `${(b / 2 ** 20).toFixed(1)} MiB`;


// The measurements as rows of { what, ours, peer, ratio, target }.
function tableRows(r) {
  const rows = [];
  const largestPool = Math.max(...r.throughput.map((t) => t.threads));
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
      t.hashesPerSecond.toFixed(1), '', fmtRatio(t.efficiency), t.threads === largestPool ? '≥ 0.9' : '');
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
    `Medians of ${measured ? measured.runs : 'the'} alternating runs; ratio = ours / peer in time per hash (lower is faster).`,
    '',
    line(columns),
    `|${columns.map(() => '---').join('|')}|`,
    ...rows,
    '',
  ].join('\n');
}

module.exports = { tableRows, table, fmtMs, fmtRatio };
