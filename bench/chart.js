'use strict';
// The SVG bar chart of bench/run.js: for each comparison the peer's time is the
// grey bar of length 1 and ours the blue bar beside it, so shorter blue is faster.
const fs = require('node:fs');

const escape = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function comparisons(r) {
  const rows = [];
  for (const cost of Object.keys(r.core).filter((k) => /^\d+$/.test(k))) {
    rows.push({ label: `core, cost ${cost}`, peer: 'libxcrypt', ratio: r.core[cost].ours / r.core[cost].libxcrypt });
  }
  for (const [cost, h] of Object.entries(r.module.hashSync)) {
    rows.push({ label: `hashSync, cost ${cost}`, peer: 'bcryptjs', ratio: h.ours / h.bcryptjs });
  }
  const g = r.module.genSaltSync;
  rows.push({ label: 'genSaltSync', peer: 'bcryptjs', ratio: g.ours / g.bcryptjs });
  for (const t of r.lanes ? r.lanes.throughput : []) {
    const peerRate = t['bcrypt (native peer)'];
    if (!peerRate) continue;
    for (const label of ['lanes on', 'lanes off']) {
      rows.push({ label: `hash x${t.jobs}, pool ${t.threads}, ${label}`, peer: 'bcrypt', ratio: peerRate / t[label] });
    }
  }
  const v = r.module.verifySyncMalformed;
  rows.push({ label: 'verifySync, malformed', peer: 'bcryptjs', ratio: v.ours / v.bcryptjs });
  return rows;
}

function writeChart(file, results, machine) {
  const rows = comparisons(results);
  const left = 190;
  const width = 420; // length of a ratio of 1
  const rowHeight = 34;
  const top = 40;
  // The axis stops at twice the peer's time, so that one far-off ratio does not
  // squash every other bar; a longer bar is cut there and its label says so.
  const axisRatio = Math.min(2, Math.max(1, ...rows.map((r) => r.ratio)));
  const scale = width / axisRatio;
  const height = top + rows.length * rowHeight + 30;
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${left + width + 120}" height="${height}" font-family="sans-serif" font-size="12">`,
    `<text x="10" y="18" font-size="14" font-weight="bold">Time relative to the peer (shorter blue = faster)</text>`,
    `<text x="10" y="32" fill="#555">${escape(machine)}</text>`,
  ];
  rows.forEach((row, i) => {
    const y = top + i * rowHeight;
    parts.push(`<text x="10" y="${y + 15}">${escape(row.label)}</text>`);
    parts.push(`<text x="10" y="${y + 28}" fill="#777">vs ${escape(row.peer)}</text>`);
    parts.push(`<rect x="${left}" y="${y + 3}" width="${scale.toFixed(1)}" height="12" fill="#bbb"/>`);
    const shown = Math.min(row.ratio, axisRatio) * scale;
    const cut = row.ratio > axisRatio ? ' (cut off)' : '';
    parts.push(`<rect x="${left}" y="${y + 17}" width="${shown.toFixed(1)}" height="12" fill="#2a6fdb"/>`);
    parts.push(`<text x="${left + Math.max(scale, shown) + 6}" y="${y + 27}">${row.ratio.toFixed(3)}${cut}</text>`);
  });
  parts.push('</svg>');
  fs.writeFileSync(file, `${parts.join('\n')}\n`);
}

module.exports = { writeChart };
