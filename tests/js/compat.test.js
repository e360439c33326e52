'use strict';
// bcrypt-native/compat beside the two packages it stands in for: the same
// strings for the same salts, their hashes and salts accepted both ways, the
// `bcrypt` package's errors, their calling conventions, and two small
// programs written for them that print the same after only their import
// changes.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFile, spawnSync } = require('node:child_process');
const compat = require('bcrypt-native/compat');
const bcrypt = require('bcrypt');
const bcryptjs = require('bcryptjs');
const { root } = require('./helpers');
const { DIFFERENCES, STARTS } = require('./fixtures/compat_differences');

const PASSWORDS = ['', 'password', 's\u00e9same \u{1F511}', 'nul\0inside', 'a'.repeat(72), 'a'.repeat(72) + 'b'];
const SYMBOLS = 'abcdefghijklmnopqrstuu';

// [salt, the peers that accept it]. A stored hash serves as its own salt; the
// spare bits of the last salt symbol ("v" in place of "u") are ignored.
const SALTS = [
  [`$2b$04$${SYMBOLS}`, [bcrypt, bcryptjs]],
  [`$2a$05$${SYMBOLS}`, [bcrypt, bcryptjs]],
  [`$2b$04$${SYMBOLS.slice(0, -1)}v`, [bcrypt, bcryptjs]],
  ['$2b$04$vUXZl/e4DTFUzTPergEqWuYH9eW67NZAnMgycVpen1tkSpMRWRRhO', [bcrypt, bcryptjs]],
  [`$2y$04$${SYMBOLS}`, [bcryptjs]],
];

test('a salt string gives the very string both packages give for it', async () => {
  for (const [salt, peers] of SALTS) {
    for (const password of PASSWORDS) {
      const made = compat.hashSync(password, salt);
      for (const peer of peers) assert.strictEqual(made, peer.hashSync(password, salt), `${salt} ${password}`);
      assert.strictEqual(await compat.hash(password, salt), made);
    }
  }
  const bytes = Buffer.from([0xff, 0x00, 0xfe]);
  assert.strictEqual(compat.hashSync(bytes, SALTS[0][0]), bcrypt.hashSync(bytes, SALTS[0][0]), 'Buffer data');
  assert.strictEqual(compat.hashSync(new Uint8Array(bytes), SALTS[0][0]), compat.hashSync(bytes, SALTS[0][0]));
});

test('salts and hashes travel both ways between compat and the packages', () => {
  for (const [rounds, minor] of [[4, 'a'], [5, 'b'], [4, undefined]]) {
    const salt = compat.genSaltSync(rounds, minor);
    assert.match(salt, new RegExp(`^\\$2${minor ?? 'b'}\\$0${rounds}\\$[./A-Za-z0-9]{22}$`));
    for (const peer of [bcrypt, bcryptjs]) {
      const made = compat.hashSync('password', salt);
      assert.strictEqual(peer.hashSync('password', salt), made);
      assert.ok(peer.compareSync('password', made) && !peer.compareSync('passwore', made));
      const theirs = peer.hashSync('password', peer.genSaltSync(rounds));
      assert.ok(compat.compareSync('password', theirs) && !compat.compareSync('passwore', theirs));
      assert.strictEqual(compat.getRounds(theirs), peer.getRounds(made));
    }
  }
});

test('rounds are read as the packages read them', () => {
  const cases = [[undefined, '10', [bcrypt, bcryptjs]], [null, '10', [bcrypt, bcryptjs]], [NaN, '10', [bcrypt, bcryptjs]],
    [0, '10', [bcrypt, bcryptjs]], [3, '04', [bcrypt, bcryptjs]],
    [32, '31', [bcrypt, bcryptjs]], [10.7, '10', [bcrypt]], [-1, '04', [bcryptjs]], [Infinity, '31', []]];
  for (const [rounds, field, peers] of cases) {
    assert.strictEqual(compat.genSaltSync(rounds).slice(4, 6), field, String(rounds));
    for (const peer of peers) assert.strictEqual(peer.genSaltSync(rounds).slice(4, 6), field, String(rounds));
  }
  assert.strictEqual(compat.hashSync('password', 3).slice(0, 7), '$2b$04$');
  assert.strictEqual(compat.hashSync('password').slice(0, 7), '$2b$10$', 'bcryptjs\'s default');
  assert.strictEqual(compat.genSaltSync(10, 16).slice(0, 7), '$2b$10$', 'bcryptjs\'s seed length is ignored');
});

// Strings whose rounds both packages read alike: a one-digit or three-digit
// cost, other versions, cut short, spaces and a sign before the digits.
const ROUNDS_READ_ALIKE = [
  `$2b$4$${SYMBOLS}`, `$2c$10$${SYMBOLS}`, '$2b$10', `$2$10$${SYMBOLS}`, '$2y$12$', '$2b$07$', '$2b$010$', '$2b$100$',
  '$2b$3$', '$2b$32$', '$x$12$', '$\u00e9$10$', '$2b$10x', '$2b$05.5$', '$2b$ 5$', '$2b$\t7$', '$2b$+5$', '$2b$ +5$',
  '$2b$5\0$', '$2b$4294967295$',
];
// Strings that one package reads and the other refuses, or that they read as
// different numbers, and strings neither reads.
const ROUNDS_READ_APART = [
  'not a hash', '', '$2b$$', '$2b$ab$', '$10$', '$$10$', '$2bb$10$', '$\u{1F511}$10$', 'x$2b$10$', ' $2b$10$',
  '$2b\0$5$', '$2b$\u00a07$', '$2b$0$', '$2b$00$', '$2b$-1$', '$2b$+-5$', '$2b$0x10$', '$2b$4294967296$',
  '$2b$99999999999$',
];

test('getRounds reads what both packages read, and refuses what they read differently', () => {
  const readBy = (peer, text) => {
    try {
      return peer.getRounds(text);
    } catch {
      return 'refused';
    }
  };
  for (const text of ROUNDS_READ_ALIKE) {
    const rounds = readBy(bcrypt, text);
    assert.ok(typeof rounds === 'number' && readBy(bcryptjs, text) === rounds, `the packages agree on ${JSON.stringify(text)}`);
    assert.strictEqual(compat.getRounds(text), rounds, JSON.stringify(text));
  }
  for (const text of ROUNDS_READ_APART) {
    const [theirs, jsOnes] = [readBy(bcrypt, text), readBy(bcryptjs, text)];
    assert.ok(theirs !== jsOnes || typeof theirs !== 'number', `the packages differ on ${JSON.stringify(text)}`);
    assert.throws(() => compat.getRounds(text), { constructor: Error, message: 'invalid hash provided' },
      `${JSON.stringify(text)}: bcrypt ${theirs}, bcryptjs ${jsOnes}`);
  }
});

// Calls that the `bcrypt` package refuses: compat refuses them with its message.
const REFUSED = [
  ['hashSync', [undefined, 10]],
  ['hashSync', [42, 10]],
  ['hashSync', ['password', {}]],
  ['hashSync', ['password', '$2b$04$short']],
  ['hashSync', ['password', `$2x$04$${SYMBOLS}`]],
  ['hashSync', ['password', `$2c$04$${SYMBOLS}`]],
  ['hashSync', ['password', `$2b$03$${SYMBOLS}`]],
  ['hashSync', ['password', `$2b$32$${SYMBOLS}`]],
  ['hashSync', ['password', '4']],
  ['compareSync', [null, '$2b$04$']],
  ['compareSync', ['password', 42]],
  ['compareSync', ['password', Buffer.from('$2b$04$')]],
  ['genSaltSync', ['10']],
  ['genSaltSync', [10, 'c']],
  ['getRounds', [42]],
  ['getRounds', ['not a hash']],
];

test('bad arguments get the bcrypt package\'s errors, thrown, rejected or passed to the callback', async () => {
  for (const [name, args] of REFUSED) {
    let expected;
    assert.throws(() => bcrypt[name](...args), (error) => { expected = error.message; return true; });
    assert.throws(() => compat[name](...args), { constructor: Error, message: expected }, `${name} ${args}`);
  }
  const message = 'data must be a string or Buffer and salt must either be a salt string or a number of rounds';
  await assert.rejects(compat.hash(42, 10), { message });
  await assert.rejects(compat.genSalt('10'), { message: 'rounds must be a number' });
  await assert.rejects(compat.compare('password', 42), { message: /hash must be a string/ });
  await assert.rejects(compat.hash('password', 4, 'not a callback'),
    { message: 'cb must be a function or null to return a Promise' });
  const passed = await new Promise((resolve) => compat.hash(42, 10, (error) => resolve(error)));
  assert.strictEqual(passed.message, message);
  assert.throws(() => compat.getSalt('$2b$04$short'), { message: 'invalid hash provided' });
});

// What a call gave, as text: how it ended ("returns", "throws", "resolves",
// "rejects", "calls back with an error" or "calls back with a value"), then
// the error's message or the value, a hash or salt string cut to its version
// and cost.
function shown(value) {
  return typeof value === 'string' && value.startsWith('$2') ? value.slice(0, 7) : String(value);
}

async function outcomeOf(call) {
  let result;
  try {
    result = call();
  } catch (error) {
    return `throws: ${error.message}`;
  }
  if (!(result instanceof Promise)) return `returns: ${shown(result)}`;
  return result.then((value) => `resolves: ${shown(value)}`, (error) => `rejects: ${error.message}`);
}

// The outcome of fn(...args, callback), for a call that calls back.
function calledBack(fn, ...args) {
  return new Promise((resolve) => {
    fn(...args, (error, value) => resolve(error
      ? `calls back with an error: ${error.message}`
      : `calls back with a value: ${shown(value)}`));
  });
}

// The outcome of one PARITY call on lib.
function parityOutcome(text, lib) {
  const call = new Function('lib', 'calledBack', 'STORED_COST_31', `return () => ${text}`)(lib, calledBack, STORED_COST_31);
  return text.startsWith('calledBack(') ? call() : outcomeOf(call);
}

const STORED_COST_31 = `$2b$31$${SYMBOLS}yvPXIbu7xe6/CED2DzX8z6Si09MlzlW`;

// [call on lib, the peers whose outcome compat gives word for word, the peers
// whose outcome compat gives in kind only (thrown or rejected alike, with
// another message)]. A peer missing from both answers differently; the
// table of differences in docs/migrating.md says why compat takes the other answer. No
// peer here starts a hash of cost 31 or more: bcryptjs would run it for days.
const PARITY = [
  ["lib.hashSync('pw', NaN)", [bcrypt, bcryptjs], []],
  ["lib.hash('pw', NaN)", [bcrypt, bcryptjs], []],
  ["lib.hash('pw')", [bcrypt], [bcryptjs]],
  ["lib.hash('pw', null)", [bcrypt], [bcryptjs]],
  ["lib.hashSync('pw', null)", [bcrypt], [bcryptjs]],
  ["lib.hashSync('pw')", [bcryptjs], []],
  ["lib.hashSync('pw', 32)", [bcrypt], []],
  ["lib.hashSync('pw', 100)", [bcrypt], []],
  ["lib.hashSync('pw', 31)", [bcrypt], []],
  ["lib.hashSync('pw', 31.5)", [bcrypt], []],
  ["lib.hashSync('pw', '$2b$31$abcdefghijklmnopqrstuu')", [bcrypt], []],
  ['lib.compareSync(\'pw\', STORED_COST_31)', [bcrypt], []],
  ["lib.hashSync('pw', -Infinity)", [bcrypt, bcryptjs], []],
  ["lib.hashSync('pw', -1)", [bcryptjs], []],
  ["lib.hashSync('pw', 10.7)", [bcrypt], []],
  ["lib.getRounds(undefined)", [bcrypt], [bcryptjs]],
  ["lib.getRounds(null)", [bcrypt], [bcryptjs]],
  ["lib.getRounds(42)", [bcrypt], [bcryptjs]],
  ["calledBack(lib.hash, 'pw', undefined)", [bcrypt], [bcryptjs]],
  ["calledBack(lib.genSalt, NaN)", [bcrypt, bcryptjs], []],
  ["calledBack(lib.compare, 'pw', null)", [bcrypt], [bcryptjs]],
];

test('compat answers as the packages do where they agree, and as the safer one where not', async () => {
  for (const [text, same, inKind] of PARITY) {
    const ours = await parityOutcome(text, compat);
    for (const peer of same) assert.strictEqual(ours, await parityOutcome(text, peer), text);
    const kind = (outcome) => outcome.slice(0, outcome.indexOf(':'));
    for (const peer of inKind) assert.strictEqual(kind(ours), kind(await parityOutcome(text, peer)), text);
  }
  // Where bcrypt's own Promise form would start the work anyway, compat
  // refuses it as bcrypt's hashSync does.
  const invalidSalt = 'Invalid salt. Salt must be in the form of: $Vers$log2(NumRounds)$saltvalue';
  for (const rounds of [31, 32, Infinity]) await assert.rejects(compat.hash('pw', rounds), { message: invalidSalt });
  assert.throws(() => compat.hashSync('pw', Infinity), { message: invalidSalt });
  assert.strictEqual(await compat.compare('pw', STORED_COST_31), false);
});

// Calls `run(callback)` and tells whether the callback ran in the same tick.
function callBack(run) {
  return new Promise((resolve) => {
    let sameTick = true;
    const returned = run((...args) => resolve({ args, sameTick, returned }));
    sameTick = false;
  });
}

test('with a callback: undefined is returned and the callback gets (null, result) later', async () => {
  const stored = compat.hashSync('password', 4);
  const cases = [
    [(done) => compat.hash('password', `$2b$04$${SYMBOLS}`, done), compat.hashSync('password', `$2b$04$${SYMBOLS}`)],
    [(done) => compat.compare('password', stored, done), true],
    [(done) => compat.compare('password', 'not a hash', done), false],
  ];
  for (const [run, result] of cases) {
    const { args, sameTick, returned } = await callBack(run);
    assert.deepStrictEqual({ args, sameTick, returned }, { args: [null, result], sameTick: false, returned: undefined });
  }
  for (const run of [(done) => compat.genSalt(done), (done) => compat.genSalt(5, done), (done) => compat.genSalt(5, 'a', done)]) {
    const { args: [error, salt], sameTick } = await callBack(run);
    assert.ok(error === null && !sameTick);
    assert.match(salt, /^\$2[ab]\$(05|10)\$[./A-Za-z0-9]{22}$/);
  }
  const { args: [error] } = await callBack((done) => compat.compare('password', 42, done));
  assert.match(error.message, /hash must be a string/);
  // A callback where the salt or hash belongs is still the callback, and
  // gets the error for the missing value, as in the `bcrypt` package.
  const { args: [missing] } = await callBack((done) => compat.compare('password', done));
  assert.strictEqual(missing.message, 'data and hash arguments required');
  const { args: [noSalt, made] } = await callBack((done) => compat.hash('password', done));
  assert.deepStrictEqual([noSalt.message, made], ['data and salt arguments required', undefined]);
  const progress = [];
  await callBack((done) => compat.hash('password', 4, done, (value) => progress.push(value)));
  assert.deepStrictEqual(progress, [1]);
});

test('an AbortSignal last cancels work still queued, in either form', async () => {
  const controller = new AbortController();
  const queued = Array.from({ length: 64 }, (_, index) => (index % 2 === 0
    ? compat.hash('password', 8, controller.signal)
    : new Promise((resolve, reject) => compat.compare('password', compat.hashSync('x', 4),
      (error, same) => (error ? reject(error) : resolve(same)), controller.signal))));
  controller.abort();
  const outcomes = await Promise.allSettled(queued);
  const cancelled = outcomes.filter(({ status, reason }) => status === 'rejected' && reason.name === 'AbortError');
  assert.ok(cancelled.length > 0, 'some work was still queued');
  assert.ok(cancelled.every(({ reason }) => reason.code === 'Cancelled'));
  assert.strictEqual(outcomes.length - cancelled.length, outcomes.filter(({ status }) => status === 'fulfilled').length);
});

test('the ES module form has the same functions, by name and as default', async () => {
  const esm = await import('bcrypt-native/compat');
  assert.strictEqual(esm.default, compat);
  for (const [key, value] of Object.entries(compat)) assert.strictEqual(esm[key], value, key);
  assert.deepStrictEqual(Object.keys(compat), ['genSaltSync', 'genSalt', 'hashSync', 'hash', 'compareSync', 'compare',
    'getRounds', 'getSalt', 'truncates']);
});

// Runs a program's source from the fixtures folder, where both packages and
// bcrypt-native itself resolve by name. A program that hangs (a hash of cost
// 31 started after all) is stopped and fails.
function runSource(source, inputType) {
  const result = spawnSync(process.execPath, [`--input-type=${inputType}`, '-e', source], {
    cwd: path.join(__dirname, 'fixtures'), encoding: 'utf8', timeout: 60000,
  });
  assert.strictEqual(result.status, 0, result.error ? String(result.error) : result.stderr);
  return result.stdout;
}

test('programs written for either package print the same after changing only their import', () => {
  const programs = [
    ['legacy-bcrypt-app.js', "require('bcrypt')", "require('bcrypt-native/compat')", 'commonjs'],
    ['legacy-bcryptjs-app.mjs', "from 'bcryptjs'", "from 'bcrypt-native/compat'", 'module'],
  ];
  for (const [file, original, replacement, inputType] of programs) {
    const source = fs.readFileSync(path.join(root, 'tests', 'js', 'fixtures', file), 'utf8');
    assert.strictEqual(source.split(original).length, 2, `${file} imports its package once`);
    const expected = runSource(source, inputType);
    assert.match(expected, /right=true/);
    assert.strictEqual(runSource(source.replace(original, replacement), inputType), expected, file);
  }
});

// Whether `text` on the named package takes on the work: it has neither
// returned, thrown nor settled when a cost-4 hash started after it settles,
// or, being synchronous, it has not returned when the child is stopped.
function takesOnWork(name, text) {
  const source = `
    const lib = require(${JSON.stringify(name)});
    let outcome;
    const settled = (what) => { outcome = outcome ?? what; };
    const calledBack = (fn, ...args) => fn(...args, () => settled('called back'));
    try {
      const result = ${text};
      if (result instanceof Promise) result.then(() => settled('resolved'), () => settled('rejected'));
      else if (result !== undefined) settled('returned');
    } catch { settled('threw'); }
    lib.hash('pw', 4).then(() => { process.stdout.write(outcome ?? 'at work'); process.exit(0); });`;
  return new Promise((resolve) => {
    execFile(process.execPath, ['-e', source], { cwd: path.join(__dirname, 'fixtures'), timeout: 2000 },
      (error, stdout) => resolve((error !== null && error.signal === 'SIGTERM') || stdout === 'at work'));
  });
}

// The outcome of a call that may call back, return a Promise, or both.
function calledBackOrSettled(fn, ...args) {
  return new Promise((resolve) => {
    const returned = fn(...args, (error, value) => resolve(error
      ? `calls back with an error: ${error.message}`
      : `calls back with a value: ${shown(value)}`));
    if (returned instanceof Promise) {
      returned.then((value) => resolve(`resolves: ${shown(value)}`), (error) => resolve(`rejects: ${error.message}`));
    }
  });
}

function errorOfCallback(fn, ...args) {
  return new Promise((resolve) => fn(...args, (error) => resolve(error)));
}

function differenceOutcome(text, lib) {
  const call = new Function('lib', 'calledBack', 'errorOfCallback', `return () => ${text}`)(
    lib, calledBackOrSettled, errorOfCallback);
  return text.startsWith('calledBack(') ? call() : outcomeOf(call);
}

// The first cells of the table of differences in docs/migrating.md.
function documentedDifferences() {
  const page = fs.readFileSync(path.join(root, 'docs', 'migrating.md'), 'utf8');
  const section = page.slice(page.indexOf('## Where `bcrypt` and `bcryptjs` differ'));
  const table = section.slice(section.indexOf('\n|')).split('\n\n')[0];
  return table.trim().split('\n').slice(2).map((line) => line.split(' | ')[0].replace(/^\| /, ''));
}

test('each documented difference between the packages is what each package and compat do', async () => {
  assert.deepStrictEqual(DIFFERENCES.map(({ row }) => row), documentedDifferences());
  const peers = { bcrypt, bcryptjs };
  const calls = DIFFERENCES.flatMap(({ row, calls: ofRow }) => ofRow.map((expected) => ({ row, ...expected })));
  // The calls that would run for a day, each in a child process of its own, all at once.
  const atWork = calls.flatMap(({ row, call, ...expected }) => Object.keys(peers)
    .filter((name) => expected[name] === STARTS)
    .map(async (name) => [`${row}: ${name} ${call}`, await takesOnWork(name, call)]));
  for (const [what, started] of await Promise.all(atWork)) assert.ok(started, what);
  for (const { row, call, ...expected } of calls) {
    for (const name of Object.keys(peers).filter((peer) => expected[peer] !== STARTS)) {
      assert.strictEqual(await differenceOutcome(call, peers[name]), expected[name], `${row}: ${name} ${call}`);
    }
    const ours = expected.compat in peers ? expected[expected.compat] : expected.compat;
    assert.notStrictEqual(ours, STARTS);
    assert.strictEqual(await differenceOutcome(call, compat), ours, `${row}: compat ${call}`);
  }
});
