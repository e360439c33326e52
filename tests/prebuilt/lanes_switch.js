'use strict';
// Whether lanes are on, seen from what an abort cancels. With one pool
// thread busy on a first call, four calls of one cost are queued; with lanes
// on, the pool thread takes all four into one lane, so when the first has
// settled the others are done too and an abort cancels none of them; with
// lanes off the second is computing then, and the third and fourth are
// still queued and cancelled. Run with UV_THREADPOOL_SIZE=1 as
//   node lanes_switch.js [<module>] [--off-from-js]
// where <module> defaults to the package installed in the current directory;
// --off-from-js sets process.env.BCRYPT_NATIVE_LANES = '1' before the first
// call. Exits 0 when lanes were off, 1 when on (2 when something else went
// wrong); it prints nothing, as node.exe under wine fails on a piped stdout.
const path = require('node:path');
const { createRequire } = require('node:module');

const args = process.argv.slice(2);
const offFromJs = args.includes('--off-from-js');
const modulePath = args.find((arg) => !arg.startsWith('--'));
const bcrypt = modulePath
  ? require(modulePath)
  : createRequire(path.join(process.cwd(), 'package.json'))('bcrypt-native');

if (offFromJs) process.env.BCRYPT_NATIVE_LANES = '1';

(async () => {
  const controller = new AbortController();
  const blocker = bcrypt.hash('blocker', 6);
  const calls = Array.from({ length: 4 }, (_, i) =>
    bcrypt.hash(`queued ${i}`, 10, undefined, controller.signal).then(
      () => 'resolved',
      (error) => error.name,
    ));
  await blocker;
  await calls[0];
  await new Promise((resolve) => setTimeout(resolve, 20));
  controller.abort();
  const settled = await Promise.all(calls);
  const aborted = settled.filter((s) => s === 'AbortError').length;
  if (settled.some((s) => s !== 'resolved' && s !== 'AbortError')) process.exit(2);
  process.exit(aborted >= 2 ? 0 : 1);
})().catch(() => process.exit(2));
