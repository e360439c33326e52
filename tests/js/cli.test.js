'use strict';
// The bcrypt-native command: run as a user would, through standard input and
// through a terminal.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn, spawnSync, execFileSync } = require('node:child_process');
const bcrypt = require('../..');
const { root } = require('./helpers');

const CLI = path.join(root, 'bin', 'bcrypt-native.js');
const cli = (args, input = '') =>
  spawnSync(process.execPath, [CLI, ...args], { input, encoding: 'utf8', cwd: root });

const STORED = bcrypt.hashSync('s3cret', 4);

function assertShortError(result, status, pattern) {
  assert.strictEqual(result.status, status, result.stderr);
  assert.strictEqual(result.stdout, '');
  assert.match(result.stderr, /^bcrypt-native: /);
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
  ]) {
    const result = cli(args);
    assert.strictEqual(result.status, 0, result.stderr);
    const salt = result.stdout.trim();
    assert.strictEqual(salt.length, 31);
    assert.ok(salt.startsWith(prefix), salt);
    assert.match(salt.slice(7), /^[./A-Za-z0-9]{21}[.Oeu]==$/);
  }
});

test('bad usage is a short message on stderr and exit status 2', () => {
  for (const [args, pattern] of [
    [[], /Usage:/],
    [['frobnicate'], /unknown command frobnicate/],
    [['hash', '--cost', '3'], /--cost must be a whole number from 4 to 31, got 3/],
    [['hash', '--cost', '32'], /got 32/],
    [['hash', '--cost', 'ten'], /got ten/],
    [['hash', '--cost'], /--cost/],
    [['hash', '--rounds', '10'], /Unknown option '--rounds'/],
    [['hash', 'extra'], /unexpected argument extra/],
    [['salt', '--version', '2B'], /--version must be 2a, 2b, 2x or 2y, got 2B/],
    [['salt', '--cost=-1'], /--cost must be a whole number from 0 to 4294967295, got -1/],
  ]) {
    assertShortError(cli(args, 'pw\n'), 2, pattern);
  }
});

test('--help prints the usage on stdout', () => {
  const result = cli(['--help']);
  assert.strictEqual(result.status, 0);
  assert.match(result.stdout, /bcrypt-native hash \[--cost N\]/);
  assert.match(result.stdout, /bcrypt-native verify HASH/);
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
