'use strict';
// The Promise functions on the thread pool, and abort signals that cancel
// work still waiting in its queue.
const bcrypt = require('bcrypt-native');

async function main() {
  // Sign-up: hash on the pool, the event loop stays free meanwhile.
  const stored = await bcrypt.hash('correct horse battery staple', 10);
  console.log('stored:    ', stored);

  // Log-in: verify resolves true or false; a malformed hash string is just false.
  console.log('right one: ', await bcrypt.verify('correct horse battery staple', stored));
  console.log('wrong one: ', await bcrypt.verify('Tr0ub4dor&3', stored));
  console.log('garbage:   ', await bcrypt.verify('anything', 'not a hash string'));

  // A cost outside 4..31 rejects (it does not throw), with a code.
  await bcrypt.hash('password', 3).catch((error) => console.log('cost 3:    ', error.code, '-', error.message));

  // More work than the pool has threads, with a deadline: tasks still queued
  // when the signal fires are cancelled and reject with an AbortError. Tasks
  // that already started finish normally.
  const signal = AbortSignal.timeout(20);
  const jobs = Array.from({ length: 12 }, (_, i) => bcrypt.hash(`user ${i}`, 12, undefined, signal));
  const outcomes = await Promise.allSettled(jobs);
  const done = outcomes.filter((o) => o.status === 'fulfilled').length;
  const cancelled = outcomes.filter((o) => o.status === 'rejected' && o.reason.code === 'Cancelled').length;
  console.log(`deadline:   ${done} hashed, ${cancelled} cancelled of ${jobs.length}`);
  if (done + cancelled !== jobs.length) throw new Error('unexpected rejection');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
