'use strict';

// The native add-on, unchanged: same object, same keys, same order.
// node-gyp-build picks build/Release (a source build) first, then the prebuilt
// binary under prebuilds/<platform>-<arch>/ that the package ships.

const MIMALLOC_HINT =
  'bcrypt-native: the native add-on could not be loaded because the mimalloc runtime ' +
  'library (libmimalloc.so.2) is missing. Install it with your system package manager ' +
  '(Debian/Ubuntu: apt-get install libmimalloc2.0; to build from source also libmimalloc-dev).';

const NO_BUILD_HINT =
  'bcrypt-native: no native binary fits this platform and none was built from source. ' +
  'Allow the install script of bcrypt-native (npm install-scripts approve bcrypt-native), ' +
  'install cmake, a C++20 compiler and the mimalloc development files (Debian: libmimalloc-dev), ' +
  'then run: npm rebuild bcrypt-native';

// node-gyp-build is required here, not at the top: it reads the environment
// as it loads, which a runtime without that permission (Deno) refuses, and
// then the WebAssembly build is loaded instead.
function loadNative(packageRoot) {
  try {
    return require('node-gyp-build')(packageRoot);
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
