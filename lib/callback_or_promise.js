'use strict';
// The asynchronous calling convention of the other bcrypt packages: after the
// values come an optional Node-style callback, an optional progress callback
// (bcryptjs) and, here, an optional AbortSignal. Without a callback the call
// returns a Promise; with one it returns undefined and the callback gets
// (error) or (null, result), always on a later tick, as a callback would
// from native work.

const CALLBACK_MESSAGE = 'cb must be a function or null to return a Promise';

// Where the trailing arguments start: the first callback or signal.
function isTrailing(value) {
  return typeof value === 'function' || (typeof value === 'object' && value !== null);
}

// { callback, progress, signal } out of the trailing arguments, or an
// error for anything else there. `undefined` and `null` are skipped.
function trailingParts(trailing) {
  const parts = { callback: undefined, progress: undefined, signal: undefined, error: undefined };
  for (const value of trailing) {
    if (value === undefined || value === null) continue;
    if (typeof value === 'function' && parts.signal === undefined && parts.progress === undefined) {
      parts[parts.callback === undefined ? 'callback' : 'progress'] = value;
    } else if (typeof value === 'object' && parts.signal === undefined) {
      parts.signal = value;
    } else {
      parts.error = new Error(CALLBACK_MESSAGE);
    }
  }
  return parts;
}

// Runs start(signal), which returns a Promise or throws for bad arguments,
// and delivers its outcome the way the trailing arguments ask for.
function settle(trailing, start) {
  const { callback, progress, signal, error } = trailingParts(trailing);
  let outcome;
  try {
    outcome = error === undefined ? start(signal) : Promise.reject(error);
  } catch (thrown) {
    outcome = Promise.reject(thrown);
  }
  if (callback === undefined) return outcome;
  // The callback runs from process.nextTick, outside the Promise chain, so
  // that an exception it throws is an uncaught exception, not a rejection.
  outcome.then(
    (result) => process.nextTick(() => {
      if (progress !== undefined) progress(1);
      callback(null, result);
    }),
    (failure) => process.nextTick(callback, failure),
  );
  return undefined;
}

module.exports = { isTrailing, settle };
