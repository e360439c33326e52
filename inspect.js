'use strict';
// bcrypt-native/inspect: what a stored hash string says about itself, without
// any hashing work. A string counts as a hash string here exactly when
// `verify` could ever match a password against it: 60 characters, version
// 2a, 2b, 2x or 2y, a cost from 4 to 31 and strict bcrypt base64.
const { DEFAULT_COST } = require('./index.js');
const { parseHashString, isCost, MIN_COST, MAX_COST } = require('./lib/hash_format.js');
const { truncates } = require('./lib/password_bytes.js');
const { backend: chosenBackend, backendReason: chosenBackendReason } = require('./lib/backend.js');

function invalidArgument(message, ErrorType = Error) {
  return Object.assign(new ErrorType(message), { code: 'InvalidArg' });
}

function parsed(hash) {
  const fields = parseHashString(hash);
  if (fields === null) throw invalidArgument('Not a bcrypt hash string');
  return fields;
}

/** The cost (4 to 31) of a hash string; throws for anything else. */
function getCost(hash) {
  return parsed(hash).cost;
}

/** The version text ("2a", "2b", "2x" or "2y") of a hash string. */
function getVersion(hash) {
  return parsed(hash).version;
}

function wantedCost(options) {
  if (options === undefined || options === null) return DEFAULT_COST;
  if (typeof options !== 'object') throw invalidArgument('options must be an object', TypeError);
  const { cost = DEFAULT_COST } = options;
  if (!isCost(cost)) {
    throw invalidArgument(`cost must be a whole number from ${MIN_COST} to ${MAX_COST}`, RangeError);
  }
  return cost;
}

/**
 * True when a stored hash should be replaced by a new one at `options.cost`
 * (default DEFAULT_COST): it is malformed, so no password can match it, or
 * its cost is lower. Call it after a successful verify, when the password is
 * at hand to hash again.
 */
function needsRehash(hash, options) {
  const cost = wantedCost(options);
  const fields = parseHashString(hash);
  return fields === null || fields.cost < cost;
}

/** "native" when the native add-on serves the package here, "wasm" for its WebAssembly build. */
function backend() {
  return chosenBackend();
}

/**
 * Why backend() is what it is: each native binary tried, in order, with what
 * became of it ("build/Release/bcrypt_native.node: damaged: ..."), or
 * "BCRYPT_NATIVE_BACKEND=wasm".
 */
function backendReason() {
  return chosenBackendReason();
}

module.exports = { getCost, getVersion, needsRehash, truncates, backend, backendReason };
