'use strict';
// The bcrypt-native command: run as a user would, through standard input and
// through a terminal.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const bcrypt = require('../..');
const { root } = require('./helpers');
const { measureCosts, recommend } = require('../../bin/measure-cost');

const CLI = path.join(root, 'bin', 'bcrypt-native.js');
const cli = (args, input = '') =>
  spawnSync(process.execPath, [CLI, ...args], { input, encoding: 'utf8', cwd: root });

const STORED = bcrypt.hashSync('s3cret', 4);

function assertShortError(result, status, pattern) {
  assert.strictEqual(result.status, status, result.stderr);
  assert.strictEqual(result.stdout, '');
  assert.match(result.stderr, /^bcrypt-native: [^\n]+\n$/, 'one line');
  assert.match(result.stderr, pattern);
  assert.doesNotMatch(result.stderr, /\n\s+at /, 'no stack trace');
}

test('hash reads the password from stdin, drops one trailing newline, honours --cost', () => {
  for (const [input, cost, password] of [
    ['s3cret\n', '5', 's3cret'],
    ['s3cret\r\n', '4', 's3cret'],
    ['two words\n\n', '4', 'two words\n'],
    ['', '4', ''],
  ]) {
    const result = cli(['hash', `--cost=${cost}`], input);
    assert.strictEqual(result.status, 0, result.stderr);
    const printed = result.stdout.trim();
    assert.match(printed, new RegExp(`^\\$2b\\$0${cost}\\$[./A-Za-z0-9]{53}$`));
    assert.strictEqual(bcrypt.verifySync(password, printed), true, JSON.stringify(input));
  }
  assert.match(cli(['hash'], 'x').stdout, /^\$2b\$12\$/);
});

test('the password bytes from stdin are used as they are, not re-encoded', () => {
  const bytes = Buffer.from([0xff, 0x00, 0x41]);
  const result = spawnSync(process.execPath, [CLI, 'hash', '--cost', '4'], { input: bytes, cwd: root });
  assert.strictEqual(bcrypt.verifySync(bytes, result.stdout.toString().trim()), true);
});

test('verify exits 0 on a match, 1 on a mismatch, 2 on bad usage', () => {
  const table = [
    [['verify', STORED], 's3cret\n', 0],
    [['verify', STORED.replace('$2b$', '$2a$')], 's3cret', 0],
    [['verify', STORED], 'wrong\n', 1],
    [['verify', STORED], '', 1],
    [['verify'], 's3cret', 2],
    [['verify', STORED, 'extra'], 's3cret', 2],
    [['verify', 'not-a-hash'], 's3cret', 2],
    [['verify', `${STORED}\n`], 's3cret', 2],
  ];
  for (const [args, input, status] of table) {
    const result = cli(args, input);
    assert.strictEqual(result.status, status, `${args.join(' ')} <<< ${JSON.stringify(input)}: ${result.stderr}`);
    assert.strictEqual(result.stdout, '');
  }
});

test('salt prints a salt string for --cost and --version', () => {
  for (const [args, prefix] of [
    [['salt'], '$2b$12$'],
    [['salt', '--cost', '10'], '$2b$10$'],
    [['salt', '--cost', '4', '--version', '2y'], '$2y$04$'],
    [['salt', '--version=2a'], '$2a$12$'],
    [['salt', '--cost=31'], '$2b$31$'],
  ]) {
    const result = cli(args);
    assert.strictEqual(result.status, 0, result.stderr);
    const salt = result.stdout.trim();
    assert.strictEqual(salt.length, 31);
    assert.ok(salt.startsWith(prefix), salt);
    assert.match(salt.slice(7), /^[./A-Za-z0-9]{21}[.Oeu]==$/);
  }
});

test('bad usage is one line on stderr ending with the hint, and exit status 2', () => {
  for (const [args, pattern] of [
    [[], /no command given/],
    [['frobnicate'], /unknown command frobnicate/],
    [['--frobnicate'], /unknown command --frobnicate/],
    [['hash', '--cost', '3'], /--cost must be a whole number from 4 to 31, got 3/],
    [['hash', '--cost', '32'], /got 32/],
    [['hash', '--cost', 'ten'], /got ten/],
    [['hash', '--cost'], /--cost/],
    [['hash', '--rounds', '10'], /Unknown option '--rounds'/],
    [['hash', 'extra'], /unexpected argument extra/],
    [['salt', '--version', '2B'], /--version must be 2a, 2b, 2x or 2y, got 2B/],
    [['salt', '--cost=-1'], /--cost must be a whole number from 4 to 31, got -1/],
    [['salt', '--cost', '3'], /--cost must be a whole number from 4 to 31, got 3/],
    [['salt', '--cost', '32'], /got 32/],
    [['salt', '--cost', '4294967295'], /got 4294967295/],
    [['cost', 'extra'], /unexpected argument extra/],
    [['cost', '--cost', '10'], /Unknown option '--cost'/],
    [['cost', '--target'], /--target/],
    ...['0', '0ms', '0.0s', '-5ms', '-1', '1m', '5 ms', 'ms', '.5s', '1.ms', '1e3', 'Infinity', '5MS', '']
      .map((text) => [['cost', `--target=${text}`], /--target must be a duration above zero/]),
    [['cost', '--target', '-5ms'], /--target/],
  ]) {
    const result = cli(args, 'pw\n');
    assertShortError(result, 2, pattern);
    assert.match(result.stderr, / \(see bcrypt-native --help\)\n$/, args.join(' '));
  }
});

test('--version and -v print the version in package.json and the build in use', () => {
  const { version } = require('../../package.json');
  const { backend } = require('bcrypt-native/inspect');
  const build = { native: 'native add-on', wasm: 'WebAssembly build' }[backend()];
  for (const flag of ['--version', '-v']) {
    const result = cli([flag]);
    assert.strictEqual(result.status, 0, result.stderr);
    assert.strictEqual(result.stdout, `${version}\nbackend: ${backend()} (${build})\n`);
    assert.strictEqual(result.stderr, '');
  }
});

test('package.json, package-lock.json, the newest CHANGELOG version and --version agree', () => {
  const { version } = require('../../package.json');
  const lock = require('../../package-lock.json');
  const changelog = require('node:fs').readFileSync(path.join(root, 'CHANGELOG.md'), 'utf8');
  const [, newest] = changelog.match(/^## (\d+\.\d+\.\d+)\b/m) || assert.fail('CHANGELOG names no version');
  // --version's first line; its second names the build (the test above).
  const [printed] = cli(['--version']).stdout.split('\n');
  assert.deepStrictEqual([lock.version, lock.packages[''].version, newest, printed],
    [version, version, version, version]);
});

const COST_ROW = /^cost +(\d+) +(\d+\.\d\d) ms$/;
const RECOMMENDED = /^recommended (\d+) (\d+\.\d\d) ms \(target ([\d.]+) ms(; over the target: 4 is the lowest cost)?\)$/;

// Reads the printed table and checks that it keeps its own rules: costs from
// 4 up without a gap, a next cost only when twice the last time fits the
// target, and the recommendation the highest cost printed at or under the
// target (4, marked, when none is). The figures themselves are never judged.
function assertConsistentCostTable(stdout, targetMs) {
  const lines = stdout.split('\n');
  assert.strictEqual(lines.pop(), '', 'ends with a newline');
  const last = RECOMMENDED.exec(lines.pop());
  assert.ok(last, stdout);
  const rows = lines.map((line) => {
    const row = COST_ROW.exec(line);
    assert.ok(row, `a table row: ${line}`);
    return { cost: Number(row[1]), ms: Number(row[2]) };
  });
  assert.deepStrictEqual(rows.map((row) => row.cost), rows.map((row, index) => 4 + index));
  for (const row of rows.slice(0, -1)) assert.ok(2 * row.ms <= targetMs, `cost ${row.cost + 1} was predicted to fit`);
  const final = rows[rows.length - 1];
  assert.ok(final.cost === 31 || 2 * final.ms > targetMs, 'stops only when the next cost would not fit');
  const fitting = rows.filter((row) => row.ms <= targetMs);
  const expected = fitting.length > 0 ? fitting[fitting.length - 1] : rows[0];
  assert.deepStrictEqual([Number(last[1]), Number(last[2])], [expected.cost, expected.ms], stdout);
  assert.strictEqual(Number(last[3]), targetMs);
  assert.strictEqual(last[4] !== undefined, fitting.length === 0, 'the note marks a cost over the target');
}

test('cost prints a table and a recommendation consistent with it, for each form of --target', () => {
  for (const [args, targetMs] of [
    [['cost', '--target', '5ms'], 5],
    [['cost', '--target=0.007s'], 7],
    [['cost', '--target', '3'], 3],
    [['cost', '--target', '2.5ms'], 2.5],
    [['cost', '--target', '0.01ms'], 0.01],
    [['cost'], 250],
  ]) {
    const result = cli(args, 'not read\n');
    assert.strictEqual(result.status, 0, result.stderr);
    assert.strictEqual(result.stderr, '');
    assertConsistentCostTable(result.stdout, targetMs);
  }
});

test('the cost table runs from 4 and never past 31; the recommendation falls back to 4', () => {
  const hashed = [];
  const printed = [];
  const rows = measureCosts((cost) => hashed.push(cost), 1e9, (row) => printed.push(row));
  assert.deepStrictEqual(rows.map((row) => row.cost), Array.from({ length: 28 }, (_, index) => 4 + index));
  assert.deepStrictEqual(printed, rows);
  assert.deepStrictEqual([...new Set(hashed)], rows.map((row) => row.cost));

  const table = [{ cost: 4, ms: 2 }, { cost: 5, ms: 4 }, { cost: 6, ms: 8.01 }];
  for (const [targetMs, cost, overTarget] of [[8, 5, false], [8.01, 6, false], [4, 5, false], [1.99, 4, true]]) {
    assert.deepStrictEqual(recommend(table, targetMs), { ...table[cost - 4], overTarget }, `target ${targetMs}`);
  }
});

test('--help prints the usage on stdout', () => {
  const result = cli(['--help']);
  assert.strictEqual(result.status, 0);
  for (const entry of ['hash [--cost N]', 'verify HASH', 'salt [--cost N] [--version 2a|2b|2x|2y]',
    'cost [--target DURATION]', '--version, -v', '--help, -h', 'cost N MS ms', 'recommended N MS ms']) {
    assert.ok(result.stdout.includes(entry), entry);
  }
});

function hasScript() {
  try {
    execFileSync('script', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Runs the command on a pseudo-terminal (util-linux `script`), typing each
// answer once its prompt has appeared; gives the whole screen and the status.
function onTerminal(args, answers) {
  return new Promise((resolve, reject) => {
    const command = [process.execPath, CLI, ...args].map((word) => `'${word}'`).join(' ');
    const child = spawn('script', ['-qec', command, '/dev/null'], { cwd: root });
    let screen = '';
    let prompts = 0;
    child.stdout.on('data', (chunk) => {
      screen += chunk;
      const seen = (screen.match(/[Pp]assword: /g) || []).length;
      while (prompts < seen && prompts < answers.length) child.stdin.write(`${answers[prompts++]}\r`);
    });
    child.on('error', reject);
    child.on('close', (status) => resolve({ screen, status }));
  });
}

test('on a terminal, hash and verify prompt without echoing the password', { skip: !hasScript() }, async () => {
  const hashed = await onTerminal(['hash', '--cost', '4'], ['tty-s3cret', 'tty-s3cret']);
  assert.strictEqual(hashed.status, 0, hashed.screen);
  assert.doesNotMatch(hashed.screen, /tty-s3cret/, 'the password is not echoed');
  assert.match(hashed.screen, /Password: [\s\S]*Repeat password: /);
  const stored = hashed.screen.match(/\$2b\$04\$[./A-Za-z0-9]{53}/)[0];
  assert.strictEqual(bcrypt.verifySync('tty-s3cret', stored), true);

  for (const [answer, status, word] of [['tty-s3cret', 0, /\bmatch\b/], ['other', 1, /no match/]]) {
    const checked = await onTerminal(['verify', stored], [answer]);
    assert.strictEqual(checked.status, status, checked.screen);
    assert.match(checked.screen, word);
    assert.doesNotMatch(checked.screen, new RegExp(answer));
  }

  const differ = await onTerminal(['hash', '--cost', '4'], ['one', 'two']);
  assert.strictEqual(differ.status, 1);
  assert.match(differ.screen, /bcrypt-native: the two passwords differ/);
});
