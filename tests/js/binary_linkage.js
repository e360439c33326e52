'use strict';
// What a native binary links against, read with binutils: the host's objdump
// and readelf read the ELF files of every target here, and PE files too.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const run = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

// Names of the dynamic symbols (`--defined-only` or `--undefined-only`).
function dynamicSymbols(file, which) {
  return run('nm', ['-D', which, file])
    .split('\n')
    .map((line) => line.trim().split(/\s+/).pop())
    .filter(Boolean)
    .map((name) => name.replace(/@.*$/, ''));
}

function neededLibraries(file) {
  return [...run('readelf', ['-d', file]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
}

// The versions that the binary's imports ask for, by library family: for
// example { GLIBC: ['2.2.5', '2.17'], GLIBCXX: ['3.4'] }.
function requiredVersions(file) {
  const versions = {};
  for (const [, family, number] of run('objdump', ['-T', file]).matchAll(/\((GLIBC|GLIBCXX|CXXABI)_([0-9.]+)\)/g)) {
    (versions[family] ??= new Set()).add(number);
  }
  return Object.fromEntries(Object.entries(versions).map(([family, set]) => [family, [...set]]));
}

// -1, 0 or 1 as dotted version a is older than, equal to or newer than b.
function compareVersions(a, b) {
  const [x, y] = [a, b].map((text) => text.split('.').map(Number));
  for (let i = 0; i < Math.max(x.length, y.length); i += 1) {
    const difference = (x[i] ?? 0) - (y[i] ?? 0);
    if (difference !== 0) return Math.sign(difference);
  }
  return 0;
}

// A Windows DLL's imported DLLs and exported names (objdump -p).
function portableExecutableLinkage(file) {
  const text = run('objdump', ['-p', file]);
  const imports = [...text.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
  const table = (text.split('[Ordinal/Name Pointer] Table')[1] || '').split('\n\n')[0];
  const exports = [...table.matchAll(/^\s+\[\s*\d+\]\s+(\S+)$/gm)].map((m) => m[1]);
  return { imports, exports };
}

// The folders of the machine that built a binary which it must not carry:
// they would show in its fault messages, and the same sources built in
// another folder would give other bytes. The checkout, and the home folder
// (where zig keeps its cache) unless it is the file system's root.
const BUILD_MACHINE_FOLDERS = [path.resolve(__dirname, '..', '..'), os.homedir()].filter(
  (folder) => folder !== path.parse(folder).root,
);

// Those of the build machine's folders that appear in the file, in UTF-8 or
// UTF-16 (as Windows keeps some texts).
function buildMachineFolders(file) {
  const bytes = fs.readFileSync(file);
  return BUILD_MACHINE_FOLDERS.filter(
    (folder) => bytes.includes(folder, 0, 'utf8') || bytes.includes(folder, 0, 'utf16le'),
  );
}

// Symbols of the C allocator and the global operator new/delete: the module
// allocates through mimalloc's own API, so it imports none of them.
const PROCESS_ALLOCATOR = [
  'malloc', 'calloc', 'realloc', 'free', 'posix_memalign', 'aligned_alloc', 'memalign',
  'valloc', 'strdup', '_Znwm', '_Znam', '_ZdlPv', '_ZdaPv', '_ZdlPvm', '_ZdaPvm',
  '_ZnwmSt11align_val_t', '_ZdlPvSt11align_val_t', '_ZnwmRKSt9nothrow_t',
];

module.exports = {
  dynamicSymbols, neededLibraries, requiredVersions, compareVersions, portableExecutableLinkage, buildMachineFolders,
  PROCESS_ALLOCATOR,
};
