'use strict';
// The CPUs this process may run on, as the kernel gives them (taskset, a
// container's cpuset), so that a benchmark pins its children only within its
// own set instead of on cores 0-3 that may belong to someone else.
const fs = require('node:fs');

// "0-3,8,10-11" -> [0, 1, 2, 3, 8, 10, 11]
function parseCpuList(text) {
  const cpus = [];
  for (const part of text.trim().split(',').filter(Boolean)) {
    const [low, high = low] = part.split('-').map(Number);
    for (let cpu = low; cpu <= high; cpu += 1) cpus.push(cpu);
  }
  return cpus;
}

// Linux: Cpus_allowed_list of /proc/self/status; elsewhere, null (no taskset).
function allowedCpus() {
  try {
    const line = fs.readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith('Cpus_allowed_list:'));
    return line ? parseCpuList(line.slice(line.indexOf(':') + 1)) : null;
  } catch {
    return null;
  }
}

// A taskset list of `count` CPUs of this process's own set (the last ones,
// which other work pinned at "the first cores" leaves alone), or null when
// the set is unknown or smaller than `count`. `requested` (a taskset list,
// e.g. from --cores) wins when every CPU in it is in the set.
function pinnedCores(count, requested) {
  const allowed = allowedCpus();
  if (!allowed) return requested || null;
  if (requested) {
    const wanted = parseCpuList(requested);
    if (wanted.every((cpu) => allowed.includes(cpu))) return requested;
    process.stderr.write(`cpu set: ${requested} is not within this process's CPUs (${allowed.join(',')})\n`);
  }
  if (allowed.length < count) return null;
  return allowed.slice(-count).join(',');
}

module.exports = { parseCpuList, allowedCpus, pinnedCores };
