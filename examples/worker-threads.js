'use strict';
// Each worker thread loads the module for itself and can hash on its own
// thread with the synchronous functions.
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const bcrypt = require('bcrypt-native');

if (isMainThread) {
  const passwords = ['alpha', 'bravo', 'charlie'];
  const results = passwords.map(
    (password) =>
      new Promise((resolve, reject) => {
        const worker = new Worker(__filename, { workerData: password });
        worker.once('message', resolve);
        worker.once('error', reject);
        // A worker that ends without answering would otherwise leave this unsettled.
        worker.once('exit', (code) => reject(new Error(`worker for ${password} exited with code ${code}`)));
      }),
  );
  Promise.all(results)
    .then((hashes) => {
      hashes.forEach((stored, i) => {
        console.log(`${passwords[i]}: ${stored} ${bcrypt.verifySync(passwords[i], stored)}`);
      });
    })
    .catch((error) => {
      console.error(error);
      process.exitCode = 1;
    });
} else {
  parentPort.postMessage(bcrypt.hashSync(workerData, 8));
}
