'use strict';

// The native add-on, unchanged: same object, same keys, same order.
// build/Release (a source build) is tried first, then the prebuilt binary
// under prebuilds/<platform>-<arch>/ that fits the platform and its C library
// (lib/native_binary.js). Each one's headers are checked before it is loaded
// (lib/binary_headers.js): one of another CPU or cut short on disk is skipped,
// as is one that fails to load, and the next is tried.
const path = require('node:path');
const { binaryProblem } = require('./binary_headers');

const MIMALLOC_HINT =
  'bcrypt-native: the native add-on could not be loaded because the mimalloc runtime ' +
  'library (libmimalloc.so.2) is missing. Install it with your system package manager ' +
  '(Debian/Ubuntu: apt-get install libmimalloc2.0; to build from source also libmimalloc-dev).';

// Thrown when the native build is asked for and no binary can be used: the
// install script, which builds one, was blocked (npm 11 and Bun run no
// install script of a dependency until it is allowed) or failed.
const REBUILD_HINT =
  'The package\'s install script builds one with cmake 3.20 or newer and a C++20 compiler ' +
  '(mimalloc\'s source comes with the package). Allow and run it: with npm, ' +
  'npm install-scripts approve bcrypt-native, then npm rebuild bcrypt-native; with Bun, ' +
  'bun pm trust bcrypt-native. If it ran and failed, its output says why.';
const PLATFORM = `${process.platform}-${process.arch}`;
const NO_BUILD_HINT = `bcrypt-native: no native binary fits this platform (${PLATFORM}) and none was built from source. ${REBUILD_HINT}`;

function noBinary(message, cause) {
  return Object.assign(new Error(message, cause === undefined ? {} : { cause }), { code: 'ERR_BCRYPT_NATIVE_NO_BINARY' });
}

// The error of a binary that failed to load, with what to install when it is
// the mimalloc runtime that is missing.
function explained(error) {
  if (/libmimalloc/.test(String(error && error.message))) {
    return Object.assign(new Error(MIMALLOC_HINT, { cause: error }), { code: error.code });
  }
  return error;
}

// What became of one binary tried, as `backendReason()` tells it: its path in
// the package and the outcome. The loader's message loses the package's own
// folder, which it would otherwise repeat.
function attempt(packageRoot, file, outcome, detail) {
  const text = detail === undefined ? '' : `: ${String(detail).split(`${packageRoot}${path.sep}`).join('').replace(/\s*\n\s*/g, ' ')}`;
  return `${path.relative(packageRoot, file)}: ${outcome}${text}`;
}

const OUTCOMES = { unfit: 'does not fit', damaged: 'damaged', unreadable: 'cannot be read' };

// Loads the first binary that passes its header check and loads, trying each
// in order, and appends to `attempts` what became of each one tried. When
// none loads it throws the first loading error (a missing mimalloc named as
// such), or ERR_BCRYPT_NATIVE_NO_BINARY when none was there to load.
// node-gyp-build (through lib/native_binary.js) is required here, not at the
// top: it reads the environment as it loads, which a runtime without that
// permission (Deno) refuses, and then the WebAssembly build is loaded instead.
function loadNative(packageRoot, attempts = []) {
  let candidates;
  try {
    candidates = require('./native_binary').binaryCandidates(packageRoot);
  } catch (error) {
    if (/No native build was found/.test(String(error && error.message))) throw noBinary(NO_BUILD_HINT, error);
    throw error;
  }
  let firstFailure = null;
  for (const file of candidates) {
    let problem;
    try {
      problem = binaryProblem(file);
    } catch (error) {
      problem = { kind: 'unreadable', text: error.message };
    }
    if (problem !== null) {
      attempts.push(attempt(packageRoot, file, OUTCOMES[problem.kind], problem.text));
      continue;
    }
    try {
      const addon = require(file);
      attempts.push(attempt(packageRoot, file, 'loaded'));
      return addon;
    } catch (error) {
      attempts.push(attempt(packageRoot, file, 'failed to load', error && error.message));
      firstFailure ??= error;
    }
  }
  if (firstFailure !== null) throw explained(firstFailure);
  throw noBinary(`bcrypt-native: no native binary of this package can be used here (${attempts.join('; ')}). ${REBUILD_HINT}`);
}

module.exports = { loadNative };
