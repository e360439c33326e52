'use strict';

// The call frame of the WebAssembly build: the argument conversions and the
// error objects of the native add-on (src/js/), written over JavaScript
// values. The messages are the native ones, text for text
// (src/js/error_texts.inc); tests/js runs the same assertions on both.

const { isUint8Array, isNativeError } = require('node:util').types;

const encoder = new TextEncoder();

// A failure on its way to JavaScript: a Status name, a message and perhaps a
// cause (another AddonError, or a thrown value kept as it was).
class AddonError {
  constructor(status, reason, cause) {
    this.status = status;
    this.reason = reason;
    this.cause = cause;
  }
}

// A thrown value kept for the caller: the very object goes back when it is
// an Error, otherwise an error built from its text and cause.
class CapturedException {
  constructor(value) {
    this.value = value;
  }
}

// An Error as napi_create_error makes it: message, then code.
function errorObject(status, reason) {
  const error = new Error(reason);
  error.code = status;
  return error;
}

function causeValue(cause) {
  if (cause instanceof CapturedException) {
    return cause.value;
  }
  return toJavaScriptError(cause);
}

function toJavaScriptError(failure) {
  if (failure instanceof CapturedException) {
    if (isNativeError(failure.value)) {
      return failure.value;
    }
    return toJavaScriptError(describeCaptured(failure.value));
  }
  const error = errorObject(failure.status, failure.reason);
  if (failure.cause !== undefined) {
    error.cause = causeValue(failure.cause);
  }
  return error;
}

// A thrown value, held for the caller. Node-API references (of version 8)
// hold objects and functions only, so a thrown primitive cannot be kept.
function capture(value) {
  if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
    return new CapturedException(value);
  }
  return new AddonError('InvalidArg', 'Create Error reference failed');
}

// A thrown value that is no Error: "GenericFailure" with its text, and its
// own cause captured the same way.
function describeCaptured(value) {
  let reason = '';
  try {
    reason = String(value);
  } catch {
    reason = '';
  }
  let cause;
  if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
    try {
      const inner = value.cause;
      if (inner !== undefined && inner !== null) {
        cause = capture(inner);
      }
    } catch (thrown) {
      cause = capture(thrown);
    }
  }
  return new AddonError('GenericFailure', reason, cause);
}

function fail(failure) {
  throw toJavaScriptError(failure);
}

// napi_typeof's names, BigInt and anything newer being "Unknown".
const TYPE_NAMES = {
  undefined: 'Undefined',
  boolean: 'Boolean',
  number: 'Number',
  string: 'String',
  symbol: 'Symbol',
  object: 'Object',
  function: 'Function',
};

function typeName(value) {
  if (value === null) {
    return 'Null';
  }
  return TYPE_NAMES[typeof value] || 'Unknown';
}

const absent = (value) => value === undefined || value === null;

// A string's UTF-8 bytes as Node-API gives them (lone surrogates as U+FFFD),
// in an array buffer of their own.
function utf8(text) {
  return encoder.encode(text);
}

// A copy in an array buffer of its own (a Buffer's slice() would be a view);
// a view whose buffer was detached reads as empty, as Node-API sees it.
function copyOf(view) {
  return view.length === 0 ? new Uint8Array(0) : new Uint8Array(view);
}

function noneOfTheseTypes(first, second) {
  return new AddonError('InvalidArg', `Value is none of these types \`${first}\`, \`${second}\`, `);
}

// The longest UTF-8 sequence.
const LONGEST_SEQUENCE = 4;

// A string's first min(length, limit) UTF-8 bytes, as converting the whole
// string gives them, and whether it has more: encodeInto fills a buffer of
// `limit` bytes and a sequence more with whole characters, so each character
// that starts before `limit` is in it whole, and more than `limit` bytes
// written means the string has more.
function utf8Prefix(value, limit) {
  const buffer = new Uint8Array(limit + LONGEST_SEQUENCE);
  const { written } = encoder.encodeInto(value, buffer);
  const overlong = written > limit;
  const kept = overlong ? limit : written;
  buffer.fill(0, kept);
  return { bytes: buffer.subarray(0, kept), overlong };
}

// A byte argument as a computation reads it (src/js/conversions.h): `bytes`,
// at most its first `limit`; `overlong`, whether it had more; `array`, the
// caller's own array when it was one. A short array is its own part (one
// whose buffer was detached has no bytes, and no view can be made on it).
function arrayPart(array, limit, copy) {
  const overlong = array.length > limit;
  const part = overlong ? array.subarray(0, limit) : array;
  return { bytes: copy ? copyOf(part) : part, overlong, array };
}

// A PasswordInput read string-first (hashSync, verifySync, the salt of hash
// and hashSync): a string's bytes converted, an array's read in place, valid
// until JavaScript runs again.
function readStringFirst(value, limit) {
  if (typeof value === 'string') {
    return utf8Prefix(value, limit);
  }
  if (isUint8Array(value)) {
    return arrayPart(value, limit, false);
  }
  return fail(noneOfTheseTypes('String', 'Uint8Array'));
}

// A PasswordInput read bytes-first (hash, verify): a copy of the bytes read
// as they are now, in an array buffer of its own, for the worker thread.
function readBytesFirst(value, limit) {
  if (isUint8Array(value)) {
    return arrayPart(value, limit, true);
  }
  if (typeof value === 'string') {
    return utf8Prefix(value, limit);
  }
  return fail(noneOfTheseTypes('Uint8Array', 'String'));
}

// napi_get_value_uint32: a Number by ToUint32, anything else refused.
function uint32(value) {
  if (typeof value === 'number') {
    return value >>> 0;
  }
  return fail(new AddonError('NumberExpected', `Failed to convert napi value ${typeName(value)} into unsigned 32-bit integer`));
}

// How a value that is not a string is shown in the string conversion's
// message; throws what rendering it throws.
function rendering(value) {
  const type = typeName(value);
  switch (type) {
    case 'Boolean':
    case 'Number':
      return `${type} ${String(value)} `;
    case 'Object': {
      let json;
      try {
        json = JSON.stringify(value);
      } catch (thrown) {
        return fail(capture(thrown));
      }
      return `Object ${text(json)}`;
    }
    case 'Function': {
      const name = text(value.name);
      return `function ${name === '' ? 'anonymous' : name}(..) `;
    }
    default:
      return type;
  }
}

// A string argument, as its text.
function text(value) {
  if (typeof value === 'string') {
    return value;
  }
  return fail(new AddonError('StringExpected', `Failed to convert JavaScript value \`${rendering(value)}\` into string`));
}

// Wipes the password and hash copies of a job message once they are done
// with: computed by a worker, or never to be.
function wipeJobBytes(message) {
  for (const bytes of [message.password, message.hash]) {
    if (bytes !== undefined) {
      bytes.fill(0);
    }
  }
}

function optional(value, convert) {
  return absent(value) ? undefined : convert(value);
}

module.exports = {
  AddonError,
  toJavaScriptError,
  fail,
  absent,
  utf8,
  copyOf,
  readStringFirst,
  readBytesFirst,
  uint32,
  text,
  optional,
  wipeJobBytes,
};
