'use strict';
// The native add-on against the WebAssembly build, each in a process of its
// own, on the same cases (fixtures/differential_cases.js): argument tuples
// for the six functions generated from fixed seeds, and fixed cases. Each
// build prints the outcome of every case; one subtest per group of cases
// lists each case whose outcomes differ, with its arguments and both
// outcomes. To see one build's outcomes:
//   node tests/js/fixtures/differential_cases.js native|wasm [label pattern]
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { isDeepStrictEqual } = require('node:util');
const { execFile } = require('node:child_process');
const { root, addonPath, onWasm } = require('./helpers');
const { environmentFor } = require('./fixtures/differential_cases');

const FIXTURE = path.join(__dirname, 'fixtures', 'differential_cases.js');
const WASM_MODULE = path.join(root, 'wasm', 'bcrypt_native.wasm');

// Why the comparison cannot run here, or null.
function missingBuild() {
  if (!fs.existsSync(WASM_MODULE)) return 'no WebAssembly build (node scripts/build-wasm.js makes wasm/bcrypt_native.wasm)';
  if (process.env.BCRYPT_NATIVE_ADDON_PATH) {
    return fs.existsSync(addonPath) ? null : `no native add-on at ${addonPath}`;
  }
  try {
    require('../../lib/native_binary').binaryCandidates(root);
    return null;
  } catch (error) {
    return `no native add-on (${error.message.split('\n')[0]})`;
  }
}

// One build's outcomes: { id, group, label, outcome } by id, in case order.
function outcomesOf(backend) {
  return new Promise((resolve, reject) => {
    const options = { env: environmentFor(backend), encoding: 'utf8', maxBuffer: 256 * 1024 * 1024, timeout: 120000 };
    execFile(process.execPath, [FIXTURE, backend], options, (error, stdout, stderr) => {
      const lines = stdout.split('\n').filter((line) => line !== '').map((line) => JSON.parse(line));
      const finished = lines.length > 0 && lines[lines.length - 1].done === true;
      if (error || !finished) {
        reject(new Error(`the ${backend} run ${error ? `failed (${error.message})` : 'ended early'}:\n${stderr}`));
        return;
      }
      resolve(new Map(lines.slice(0, -1).map((record) => [record.id, record])));
    });
  });
}

const shown = (record) => (record === undefined ? '(no such case in this run)' : JSON.stringify(record.outcome));

function differences(ids, native, wasm) {
  const found = [];
  for (const id of ids) {
    const [mine, theirs] = [native.get(id), wasm.get(id)];
    if (mine && theirs && mine.label === theirs.label && isDeepStrictEqual(mine.outcome, theirs.outcome)) continue;
    const label = mine && theirs && mine.label !== theirs.label ? `${mine.label} / ${theirs.label}` : (mine || theirs).label;
    found.push(`${id}: ${label}\n  native: ${shown(mine)}\n  wasm:   ${shown(theirs)}`);
  }
  return found;
}

test('the native and WebAssembly builds give the same outcome case by case', async (t) => {
  const skip = onWasm ? 'compares both builds; runs in the native run' : missingBuild();
  if (skip) {
    t.skip(skip);
    return;
  }
  const [native, wasm] = await Promise.all([outcomesOf('native'), outcomesOf('wasm')]);
  const groups = new Map();
  for (const record of [...native.values(), ...wasm.values()]) {
    if (!groups.has(record.group)) groups.set(record.group, new Set());
    groups.get(record.group).add(record.id);
  }
  for (const [group, ids] of groups) {
    await t.test(group, () => {
      const found = differences(ids, native, wasm);
      if (found.length > 0) {
        assert.fail(`${found.length} of the ${ids.size} cases differ between the builds:\n\n${found.join('\n\n')}`);
      }
    });
  }
});
