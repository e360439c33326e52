#!/usr/bin/env node
'use strict';
// bcrypt-native on the command line: hash a password, check one against a
// stored hash string, make a salt string, or find the cost that fits a time
// budget on this machine. The password comes from standard input (one
// trailing newline removed) or, on a terminal, from a prompt that does not
// echo. Exit status: 0 success or match, 1 mismatch or failure, 2 bad usage.
const { parseArgs } = require('node:util');
const { measureCosts, recommend } = require('./measure-cost');
const { VERSIONS, MIN_COST, MAX_COST, HASH_SHAPE } = require('../lib/hash_format.js');

const USAGE = `Usage:
  bcrypt-native hash [--cost N]        print the hash string of the password
  bcrypt-native verify HASH            exit 0 if the password matches HASH, 1 if not
  bcrypt-native salt [--cost N] [--version ${VERSIONS.join('|')}]
                                       print a salt string
  bcrypt-native cost [--target DURATION]
                                       time hashing at cost 4, 5, 6, ... on this
                                       machine and recommend a cost
  bcrypt-native --version, -v          print the version of bcrypt-native and
                                       which build of it runs here
  bcrypt-native --help, -h             print this text
hash and verify read the password from standard input, or ask for it on a
terminal. --cost is ${MIN_COST} to ${MAX_COST} and defaults to 12.
cost: --target is the time one hash may take, as 250ms, 0.5s, 1s or a number
of milliseconds (default 250ms). It prints one line per measured cost,
  cost N MS ms
and last the highest cost whose time is at or under the target,
  recommended N MS ms (target T ms)
or, when even cost 4 takes longer,
  recommended 4 MS ms (target T ms; over the target: 4 is the lowest cost)
MS is the median of the runs timed, in milliseconds with two decimals. The
whole run takes about twice the target. Exit status 0 in both cases.
Exit status: 0 success or match, 1 mismatch or failure, 2 bad usage.`;


class UsageError extends Error {}

const HINT = '(see bcrypt-native --help)';

// Every error is one line on stderr.
function fail(message, status) {
  process.stderr.write(`bcrypt-native: ${String(message).split('\n')[0]}\n`);
  process.exitCode = status;
}

function parseCost(text, low, high) {
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text) || Number(text) < low || Number(text) > high) {
    throw new UsageError(`--cost must be a whole number from ${low} to ${high}, got ${text}`);
  }
  return Number(text);
}

// A duration as 250ms, 0.5s, 1s or a bare number of milliseconds, above zero.
// Seconds are scaled in the decimal text (0.007s is 7 ms, not 7.000000000000001).
function parseDuration(text) {
  const parts = /^(\d+(?:\.\d+)?)(ms|s)?$/.exec(text);
  const ms = parts ? Number(`${parts[1]}${parts[2] === 's' ? 'e3' : ''}`) : 0;
  if (!(ms > 0)) throw new UsageError(`--target must be a duration above zero such as 250ms, 0.5s or 1s, got ${text}`);
  return ms;
}

function readStdin() {
  return new Promise((resolve, reject) => {
    const chunks = [];
    process.stdin.on('data', (chunk) => chunks.push(chunk));
    process.stdin.on('end', () => resolve(Buffer.concat(chunks)));
    process.stdin.on('error', reject);
  });
}

function withoutTrailingNewline(bytes) {
  let end = bytes.length;
  if (end > 0 && bytes[end - 1] === 0x0a) end -= 1;
  if (end > 0 && bytes[end - 1] === 0x0d) end -= 1;
  return bytes.subarray(0, end);
}

// Reads one line from the terminal with echo off.
function prompt(question) {
  return new Promise((resolve) => {
    const input = process.stdin;
    let text = '';
    input.setRawMode(true);
    input.setEncoding('utf8');
    process.stderr.write(question);
    const finish = (value) => {
      input.setRawMode(false);
      input.removeListener('data', onData);
      input.pause();
      process.stderr.write('\n');
      resolve(value);
    };
    const onData = (chunk) => {
      for (const character of chunk) {
        if (character === '\r' || character === '\n' || character === '\u0004') return finish(text);
        if (character === '\u0003') {
          finish(null);
          process.exit(130);
        }
        if (character === '\u007f' || character === '\b') text = Array.from(text).slice(0, -1).join('');
        else text += character;
      }
    };
    input.on('data', onData);
    input.resume();
  });
}

async function readPassword({ confirm }) {
  if (!process.stdin.isTTY) return withoutTrailingNewline(await readStdin());
  const first = await prompt('Password: ');
  if (confirm && (await prompt('Repeat password: ')) !== first) {
    throw new Error('the two passwords differ');
  }
  return Buffer.from(first, 'utf8');
}

function options(args, allowed, positionalCount) {
  let parsed;
  try {
    parsed = parseArgs({ args, options: allowed, allowPositionals: true, strict: true });
  } catch (error) {
    throw new UsageError(error.message.split('\n')[0].split('. To specify')[0]);
  }
  if (parsed.positionals.length !== positionalCount) {
    throw new UsageError(positionalCount === 0 ? `unexpected argument ${parsed.positionals[0]}`
      : 'verify takes exactly one HASH argument');
  }
  return parsed;
}

const commands = {
  async hash(args, bcrypt) {
    const { values } = options(args, { cost: { type: 'string' } }, 0);
    const cost = parseCost(values.cost, MIN_COST, MAX_COST);
    const password = await readPassword({ confirm: true });
    process.stdout.write(`${bcrypt.hashSync(password, cost)}\n`);
  },

  async verify(args, bcrypt) {
    const { positionals } = options(args, {}, 1);
    const [hash] = positionals;
    if (!HASH_SHAPE.test(hash)) throw new UsageError('HASH is not a bcrypt hash string');
    const password = await readPassword({ confirm: false });
    const match = bcrypt.verifySync(password, hash);
    if (process.stdin.isTTY) process.stderr.write(match ? 'match\n' : 'no match\n');
    process.exitCode = match ? 0 : 1;
  },

  async salt(args, bcrypt) {
    const { values } = options(args, { cost: { type: 'string' }, version: { type: 'string' } }, 0);
    const cost = parseCost(values.cost, MIN_COST, MAX_COST);
    const version = values.version;
    if (version !== undefined && !VERSIONS.includes(version)) {
      throw new UsageError(`--version must be ${VERSIONS.slice(0, -1).join(', ')} or ${VERSIONS.at(-1)}, got ${version}`);
    }
    process.stdout.write(`${bcrypt.genSaltSync(cost === undefined ? bcrypt.DEFAULT_COST : cost, version)}\n`);
  },

  async cost(args, bcrypt) {
    const { values } = options(args, { target: { type: 'string' } }, 0);
    const targetMs = values.target === undefined ? 250 : parseDuration(values.target);
    const password = Buffer.from('a password of common length');
    const rows = measureCosts((cost) => bcrypt.hashSync(password, cost), targetMs, ({ cost, ms }) => {
      process.stdout.write(`cost ${String(cost).padStart(2)} ${ms.toFixed(2).padStart(10)} ms\n`);
    });
    const best = recommend(rows, targetMs);
    const note = best.overTarget ? `; over the target: ${best.cost} is the lowest cost` : '';
    process.stdout.write(`recommended ${best.cost} ${best.ms.toFixed(2)} ms (target ${targetMs} ms${note})\n`);
  },
};

// The package's version, then which build of the module runs here.
function printVersion() {
  const { backend } = require('../inspect.js');
  const build = backend() === 'native' ? 'native add-on' : 'WebAssembly build';
  process.stdout.write(`${require('../package.json').version}\nbackend: ${backend()} (${build})\n`);
}

async function main(argv) {
  const [command, ...rest] = argv;
  if (command === '--help' || command === '-h' || command === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  if (command === '--version' || command === '-v') {
    printVersion();
    return;
  }
  if (!Object.hasOwn(commands, command || '')) {
    throw new UsageError(command ? `unknown command ${command}` : 'no command given');
  }
  await commands[command](rest, require('..'));
}

main(process.argv.slice(2)).catch((error) => {
  if (error instanceof UsageError) fail(`${error.message.split('\n')[0]} ${HINT}`, 2);
  else fail(error && error.message ? error.message : String(error), 1);
});
