#!/usr/bin/env node
'use strict';
// bcrypt-native on the command line: hash a password, check one against a
// stored hash string, or make a salt string. The password comes from standard
// input (one trailing newline removed) or, on a terminal, from a prompt that
// does not echo. Exit status: 0 success or match, 1 mismatch or failure,
// 2 bad usage.
const { parseArgs } = require('node:util');

const USAGE = `Usage:
  bcrypt-native hash [--cost N]        print the hash string of the password
  bcrypt-native verify HASH            exit 0 if the password matches HASH, 1 if not
  bcrypt-native salt [--cost N] [--version 2a|2b|2x|2y]
                                       print a salt string
The password is read from standard input, or asked for on a terminal.
--cost defaults to 12; hash accepts 4 to 31.`;

const HASH_SHAPE = /^\$2[abxy]\$\d\d\$[./A-Za-z0-9]{53}$/;

class UsageError extends Error {}

function fail(message, status) {
  process.stderr.write(`bcrypt-native: ${message}\n`);
  process.exitCode = status;
}

function parseCost(text, low, high) {
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text) || Number(text) < low || Number(text) > high) {
    throw new UsageError(`--cost must be a whole number from ${low} to ${high}, got ${text}`);
  }
  return Number(text);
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
    const cost = parseCost(values.cost, 4, 31);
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
    const cost = parseCost(values.cost, 0, 4294967295);
    const version = values.version;
    if (version !== undefined && !['2a', '2b', '2x', '2y'].includes(version)) {
      throw new UsageError(`--version must be 2a, 2b, 2x or 2y, got ${version}`);
    }
    process.stdout.write(`${bcrypt.genSaltSync(cost === undefined ? bcrypt.DEFAULT_COST : cost, version)}\n`);
  },
};

async function main(argv) {
  const [command, ...rest] = argv;
  if (command === '--help' || command === '-h' || command === 'help') {
    process.stdout.write(`${USAGE}\n`);
    return;
  }
  if (!Object.hasOwn(commands, command || '')) {
    throw new UsageError(command ? `unknown command ${command}\n${USAGE}` : USAGE);
  }
  await commands[command](rest, require('..'));
}

main(process.argv.slice(2)).catch((error) => {
  if (error instanceof UsageError) fail(error.message, 2);
  else fail(error && error.message ? error.message : String(error), 1);
});
