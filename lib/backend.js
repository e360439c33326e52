'use strict';

// Which build of the module this process uses: the native add-on when a
// binary fits this platform and loads, the WebAssembly build otherwise.
// BCRYPT_NATIVE_BACKEND=native or =wasm forces one; forced native keeps the
// native loader's errors (no binary to load is ERR_BCRYPT_NATIVE_NO_BINARY).

const { readEnvironment } = require('./environment');
const { loadNative } = require('./native');

const BACKENDS = ['native', 'wasm'];
let chosen = null;
// Why `chosen` was chosen (backendReason()).
let reason = null;

function requestedBackend() {
  const value = readEnvironment('BCRYPT_NATIVE_BACKEND');
  if (value === undefined || value === '') {
    return null;
  }
  if (!BACKENDS.includes(value)) {
    throw Object.assign(
      new Error(`bcrypt-native: BCRYPT_NATIVE_BACKEND must be "native" or "wasm", not ${JSON.stringify(value)}`),
      { code: 'ERR_BCRYPT_NATIVE_BACKEND' },
    );
  }
  return value;
}

function loadWasm() {
  return require('./wasm/module').createBinding();
}

function load(packageRoot) {
  const requested = requestedBackend();
  if (requested === 'wasm') {
    chosen = 'wasm';
    reason = 'BCRYPT_NATIVE_BACKEND=wasm';
    return loadWasm();
  }
  const attempts = [];
  let addon;
  try {
    addon = loadNative(packageRoot, attempts);
  } catch (error) {
    if (requested === 'native') throw error;
    chosen = 'wasm';
    reason = attempts.length > 0 ? attempts.join('; ') : String(error && error.message);
    return loadWasm();
  }
  chosen = 'native';
  reason = attempts.join('; ');
  return addon;
}

// "native" or "wasm": the build that the package entry loaded (it loads it
// first if nothing has yet).
function backend() {
  if (chosen === null) {
    require('..');
  }
  return chosen;
}

// Why backend() is what it is: each native binary tried, in order, with what
// became of it, or what else decided.
function backendReason() {
  backend();
  return reason;
}

module.exports = { load, backend, backendReason };
