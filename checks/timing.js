'use strict';
// Timing evidence, not a pass/fail test (exit status is 0 unless asked with
// --strict): (1) verifySync takes the same time for a matching and a
// non-matching password at cost 4, by Welch's t-test over interleaved
// measurements in random order (dudect style; |t| < 4.5 is read as no
// detectable difference); (2) malformed hash strings and out-of-range costs
// are rejected without bcrypt work: time per call against one cost-4 verify.
// Usage: node checks/timing.js [samples per class, default 4000] [--strict]
const path = require('node:path');
const { entryPath } = require(path.join(__dirname, '..', 'tests', 'js', 'helpers'));
const bcrypt = require(entryPath);

const samples = Number(process.argv.find((arg) => /^\d+$/.test(arg)) || 4000);
const strict = process.argv.includes('--strict');
const salt = Buffer.alloc(16, 7);
const stored = bcrypt.hashSync('correct horse', 4, salt);

function welch(a, b) {
  const stats = (xs) => {
    const mean = xs.reduce((s, x) => s + x, 0) / xs.length;
    const variance = xs.reduce((s, x) => s + (x - mean) ** 2, 0) / (xs.length - 1);
    return { mean, variance, n: xs.length };
  };
  const x = stats(a);
  const y = stats(b);
  return { t: (x.mean - y.mean) / Math.sqrt(x.variance / x.n + y.variance / y.n), x, y };
}

// Drop the slowest 5% of each class: interrupts and scheduling, not the code.
function cropped(xs) {
  const sorted = xs.slice().sort((p, q) => p - q);
  return sorted.slice(0, Math.floor(sorted.length * 0.95));
}

function timeOne(fn) {
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start);
}

const classes = [() => bcrypt.verifySync('correct horse', stored), () => bcrypt.verifySync('wrong horse!!', stored)];
for (let i = 0; i < 200; i += 1) classes[i % 2]();
const measured = [[], []];
for (let i = 0; i < 2 * samples; i += 1) {
  const which = Math.random() < 0.5 ? 0 : 1;
  measured[which].push(timeOne(classes[which]));
}
const { t, x, y } = welch(cropped(measured[0]), cropped(measured[1]));
console.log(`verifySync cost 4: match ${(x.mean / 1e3).toFixed(1)} us (n=${x.n}), ` +
  `mismatch ${(y.mean / 1e3).toFixed(1)} us (n=${y.n}), Welch t = ${t.toFixed(2)}`);

const malformed = {
  'empty string': '',
  '59 bytes': stored.slice(0, 59),
  'bad version 2c': stored.replace('$2b$', '$2c$'),
  'cost 99': stored.replace('$04$', '$99$'),
  'cost 03': stored.replace('$04$', '$03$'),
  '"=" in digest': stored.slice(0, 59) + '=',
};
const perCall = (fn, count) => {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i += 1) fn();
  return Number(process.hrtime.bigint() - start) / count;
};
const oneDigest = perCall(classes[1], 200);
let slowest = 0;
for (const [name, hash] of Object.entries(malformed)) {
  const ns = perCall(() => bcrypt.verifySync('correct horse', hash), 20000);
  slowest = Math.max(slowest, ns);
  console.log(`rejected without work: ${name}: ${ns.toFixed(0)} ns per call`);
}
console.log(`one cost-4 verify: ${oneDigest.toFixed(0)} ns per call ` +
  `(${(oneDigest / slowest).toFixed(0)} times the slowest rejection)`);
if (strict && (Math.abs(t) >= 4.5 || slowest * 20 > oneDigest)) process.exitCode = 1;
