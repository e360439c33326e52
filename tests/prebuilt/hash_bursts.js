'use strict';
// Bursts of cheap Promise hashes, each burst awaited before the next: with
// lanes on, pool threads whose job went into another thread's lane sleep
// until that lane ends, so every burst passes through the board's waiting.
// A lost wake-up leaves a burst unsettled for ever; the parent test kills
// this process then. Run with the current directory at a project where the
// packed tarball is installed; the count of bursts is the first argument.
const path = require('node:path');
const { createRequire } = require('node:module');

const bcrypt = createRequire(path.join(process.cwd(), 'package.json'))('bcrypt-native');
const bursts = Number(process.argv[2]);

(async () => {
  for (let burst = 0; burst < bursts; burst += 1) {
    const hashes = await Promise.all(Array.from({ length: 6 }, (_, i) => bcrypt.hash(`burst ${i}`, 4)));
    if (!hashes.every((hash, i) => bcrypt.verifySync(`burst ${i}`, hash))) process.exit(2);
  }
})();
