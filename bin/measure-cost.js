'use strict';
// Times hashing at cost 4, 5, 6, ... on this machine, for `bcrypt-native cost`.
// Each step of the cost doubles the work, so the next cost is predicted to take
// twice the last one; the run stops before a cost predicted to exceed the
// target. The last cost measured takes about the target at most and all before
// it together about as long again, so the whole run takes about twice the
// target.

const { MIN_COST: LOWEST_COST, MAX_COST: HIGHEST_COST } = require('../lib/hash_format.js');
// A cheap cost is timed several times and its median kept, as one run of a
// millisecond is at the mercy of the scheduler; the repeats of all cheap costs
// together stay within a small share of the target.
const REPEATS = [5, 3];
const REPEAT_SHARE = 1 / 20;

// Milliseconds, rounded as they are printed: the recommendation is decided on
// the same figures the table shows.
function roundedMs(ms) {
  return Math.round(ms * 100) / 100;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function repeatsFor(predictedMs, targetMs) {
  const repeats = REPEATS.find((count) => count * predictedMs <= targetMs * REPEAT_SHARE);
  return repeats === undefined ? 1 : repeats;
}

function timeOnce(hashAtCost, cost) {
  const start = process.hrtime.bigint();
  hashAtCost(cost);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// hashAtCost(cost) hashes once; onRow({ cost, ms }) hears of each cost as it
// is measured. Returns the rows, lowest cost first (never empty: the lowest
// cost is always measured).
function measureCosts(hashAtCost, targetMs, onRow) {
  // The first call pays for first-touch allocations; it is left out of the
  // table and serves as the prediction for the lowest cost.
  let predictedMs = timeOnce(hashAtCost, LOWEST_COST);
  const rows = [];
  for (let cost = LOWEST_COST; cost <= HIGHEST_COST; cost += 1) {
    if (rows.length > 0 && predictedMs > targetMs) break;
    const times = [];
    for (let run = repeatsFor(predictedMs, targetMs); run > 0; run -= 1) times.push(timeOnce(hashAtCost, cost));
    const row = { cost, ms: roundedMs(median(times)) };
    rows.push(row);
    onRow(row);
    predictedMs = 2 * row.ms;
  }
  return rows;
}

// The highest measured cost at or under the target; the lowest cost, marked
// overTarget, when even that one takes longer.
function recommend(rows, targetMs) {
  const fitting = rows.filter((row) => row.ms <= targetMs);
  if (fitting.length === 0) return { ...rows[0], overTarget: true };
  return { ...fitting[fitting.length - 1], overTarget: false };
}

module.exports = { measureCosts, recommend, LOWEST_COST, HIGHEST_COST };
