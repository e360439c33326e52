'use strict';
// Bursts of cheap Promise hashes, each burst awaited before the next: with
// lanes on, the calls whose job went into another thread's lane wait for
// that lane's own call to complete and resume them, so every burst passes
// through that hand-over. A lost one leaves a burst unsettled for ever; the
// parent test kills this process then. Run with the current directory at a project where the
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
