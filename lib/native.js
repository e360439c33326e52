'use strict';

// The native add-on, unchanged: same object, same keys, same order.
// build/Release (a source build) is picked first, then the prebuilt binary
// under prebuilds/<platform>-<arch>/ that fits the platform and its C library
// (lib/native_binary.js).

const MIMALLOC_HINT =
  'bcrypt-native: the native add-on could not be loaded because the mimalloc runtime ' +
  'library (libmimalloc.so.2) is missing. Install it with your system package manager ' +
  '(Debian/Ubuntu: apt-get install libmimalloc2.0; to build from source also libmimalloc-dev).';

// Thrown when the native build is asked for and no binary exists: the install
// script, which builds one, was blocked (npm 11 and Bun run no install script
// of a dependency until it is allowed) or failed.
const NO_BUILD_HINT =
  `bcrypt-native: no native binary fits this platform (${process.platform}-${process.arch}) and none was built ` +
  'from source. The package\'s install script builds one with cmake 3.20 or newer and a C++20 compiler ' +
  '(mimalloc\'s source comes with the package). Allow and run it: with npm, ' +
  'npm install-scripts approve bcrypt-native, then npm rebuild bcrypt-native; with Bun, ' +
  'bun pm trust bcrypt-native. If it ran and failed, its output says why.';

// node-gyp-build (through lib/native_binary.js) is required here, not at the
// top: it reads the environment as it loads, which a runtime without that
// permission (Deno) refuses, and then the WebAssembly build is loaded instead.
function loadNative(packageRoot) {
  try {
    return require(require('./native_binary').binaryPath(packageRoot));
  } catch (error) {
    const text = String(error && error.message);
    if (/libmimalloc/.test(text)) {
      throw Object.assign(new Error(MIMALLOC_HINT, { cause: error }), { code: error.code });
    }
    if (/No native build was found/.test(text)) {
      throw Object.assign(new Error(NO_BUILD_HINT, { cause: error }), { code: 'ERR_BCRYPT_NATIVE_NO_BINARY' });
    }
    throw error;
  }
}

module.exports = { loadNative };
