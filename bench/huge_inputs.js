'use strict';
// What an argument's size costs: the time of each call and the peak RSS of
// the process, with arguments of up to 2 GiB (Buffer.alloc, whose pages are
// not touched until written; cost 4, so the hashing itself is negligible).
//   node bench/huge_inputs.js [hash|hash8|string|rope|sequence|hashArgument]...
//   BCRYPT_NATIVE_BACKEND=wasm node bench/huge_inputs.js    # the WebAssembly build
// Each case is best run in a process of its own: the peak RSS is the process's.
const bcrypt = require('..');
const { performance } = require('node:perf_hooks');

const GIB = 2 ** 30;
const SALT = Buffer.alloc(16, 7);
const ms = (since) => `${(performance.now() - since).toFixed(1)} ms`;
const peak = () => `peak RSS ${(process.resourceUsage().maxRSS / 1024).toFixed(0)} MiB`;

const cases = {
  async hash() {
    const input = Buffer.alloc(GIB);
    const start = performance.now();
    const settled = bcrypt.hash(input, 4, SALT);
    const returned = ms(start);
    await settled;
    return `hash(Buffer.alloc(2 ** 30)): returns in ${returned}, settles in ${ms(start)}`;
  },
  async hash8() {
    const inputs = Array.from({ length: 8 }, () => Buffer.alloc(GIB));
    const start = performance.now();
    const settled = inputs.map((input) => bcrypt.hash(input, 4, SALT));
    const returned = ms(start);
    await Promise.all(settled);
    return `8 such calls at once: return in ${returned}, settle in ${ms(start)}`;
  },
  // As a decoded request body is: one flat string (a rope that 'é'.repeat
  // makes is flattened by V8 on its first read, whoever reads it).
  async string() {
    const text = Buffer.alloc(2 ** 28, 'é').toString('utf8');
    const start = performance.now();
    bcrypt.hashSync(text, 4, SALT);
    return `hashSync of 'é' times 2 ** 27 (256 MiB of UTF-8): ${ms(start)}`;
  },
  async rope() {
    const text = 'é'.repeat(2 ** 27);
    const start = performance.now();
    bcrypt.hashSync(text, 4, SALT);
    return `hashSync('é'.repeat(2 ** 27)), flattened by the call: ${ms(start)}`;
  },
  async sequence() {
    const lines = [];
    for (const size of [GIB, 1.5 * GIB, 2 * GIB]) {
      const input = Buffer.alloc(size);
      const start = performance.now();
      bcrypt.hashSync(input, 4, SALT);
      await bcrypt.hash(input, 4, SALT);
      lines.push(`${size / GIB} GiB: hashSync and hash in ${ms(start)}`);
    }
    return lines.join('; ');
  },
  async hashArgument() {
    const hash = Buffer.alloc(GIB);
    const start = performance.now();
    bcrypt.verifySync('pw', hash);
    return `verifySync('pw', Buffer.alloc(2 ** 30)) (read through for UTF-8): ${ms(start)}`;
  },
};

async function main() {
  const chosen = process.argv.slice(2);
  for (const name of chosen.length > 0 ? chosen : Object.keys(cases)) {
    console.log(`${await cases[name]()}, ${peak()}`);
  }
}

main();
