'use strict';
// The text formats of bcrypt as JavaScript reads them, in one place: hash
// strings (what callers store) and salt strings (what other bcrypt packages
// pass around), their versions, cost bounds and lengths. The add-on parses
// hash strings itself when it verifies; this module answers the questions it
// does not: which cost and version a stored hash carries, and which 16 salt
// bytes a salt string stands for. The compat and inspect entries, the command
// line and the declarations' tests all read the grammar from here.
const { types } = require('node:util');

const ALPHABET = './ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
const SYMBOL_VALUE = new Map([...ALPHABET].map((symbol, value) => [symbol, value]));
// The versions a hash string may carry; hashing writes "2b".
const VERSIONS = Object.freeze(['2a', '2b', '2x', '2y']);
// The versions the other packages accept in a salt string.
const SALT_STRING_VERSIONS = Object.freeze(['2a', '2b', '2y']);
const MIN_COST = 4;
const MAX_COST = 31;
const SALT_BYTES = 16;
const SALT_SYMBOLS = 22;
const DIGEST_SYMBOLS = 31;
// "$", version, "$", two cost digits, "$": the start of every hash string.
const PREFIX_LENGTH = 7;
const HASH_STRING_LENGTH = PREFIX_LENGTH + SALT_SYMBOLS + DIGEST_SYMBOLS;

const SYMBOL = '[./A-Za-z0-9]';
// "2[abxy]" for VERSIONS: a character class of the letters after the "2".
function versionPattern(versions) {
  return `2[${versions.map((version) => version[1]).join('')}]`;
}
const VERSION = versionPattern(VERSIONS);

// The costs that hashing accepts; a hash string of another cost matches nothing.
function isCost(value) {
  return Number.isInteger(value) && value >= MIN_COST && value <= MAX_COST;
}

// "$", version, "$", cost, "$", 22 salt and 31 digest symbols: 60 ASCII bytes.
// The cost may also be written "+5", which the add-on reads as 5.
const HASH_STRING = new RegExp(
  `^\\$(${VERSION})\\$(\\d\\d|\\+\\d)\\$(${SYMBOL}{${SALT_SYMBOLS}})(${SYMBOL}{${DIGEST_SYMBOLS}})$`);

// What has the shape of a hash string at a glance: a version, two cost
// digits and the 53 symbols, whether or not verify could ever match it.
const HASH_SHAPE = new RegExp(`^\\$${VERSION}\\$\\d\\d\\$${SYMBOL}{${SALT_SYMBOLS + DIGEST_SYMBOLS}}$`);

// The cost field of a hash string of any version, as its first group.
const COST_FIELD = new RegExp(`^\\$${VERSION}\\$(\\d\\d)\\$`);

// The salt part that the other packages accept as a salt, and that a stored
// hash string starts with; whatever follows it is theirs to ignore, and ours.
const SALT_PREFIX = new RegExp(`^\\$(${versionPattern(SALT_STRING_VERSIONS)})\\$(\\d\\d)\\$(${SYMBOL}{${SALT_SYMBOLS}})`);

// A string, or the bytes of a Uint8Array (a Buffer included) read one byte to
// a character, so that a non-ASCII byte can never match the ASCII grammar.
function textOf(value) {
  if (typeof value === 'string') return value;
  if (types.isUint8Array(value)) return Buffer.from(value.buffer, value.byteOffset, value.length).toString('latin1');
  return undefined;
}

// Strict decoding leaves no stray bits: the last symbol of the salt carries
// 2 bits (value divisible by 16), the last one of the digest 4 (by 4).
function hasCleanTail(symbols, divisor) {
  return SYMBOL_VALUE.get(symbols[symbols.length - 1]) % divisor === 0;
}

// { version, cost } of a hash string that the add-on could match against a
// password, or null when it never could (malformed, or a cost outside 4..31).
function parseHashString(value) {
  const match = HASH_STRING.exec(textOf(value) ?? '');
  if (match === null) return null;
  const [, version, costField, salt, digest] = match;
  const cost = Number(costField.replace('+', ''));
  if (!isCost(cost)) return null;
  if (!hasCleanTail(salt, 16) || !hasCleanTail(digest, 4)) return null;
  return { version, cost };
}

// The 16 bytes of 22 salt symbols, in the base64 bit order with bcrypt's
// alphabet. The last symbol's 4 spare bits are dropped, as every bcrypt does.
function decodeSaltSymbols(symbols) {
  const bytes = Buffer.alloc(SALT_BYTES);
  let bits = 0;
  let pending = 0;
  let written = 0;
  for (const symbol of symbols) {
    pending = (pending << 6) | SYMBOL_VALUE.get(symbol);
    bits += 6;
    if (bits >= 8 && written < SALT_BYTES) {
      bits -= 8;
      bytes[written++] = (pending >> bits) & 0xff;
    }
    pending &= (1 << bits) - 1;
  }
  return bytes;
}

// { version, cost, salt } of a salt string such as "$2b$10$" and 22 symbols,
// or of a hash string used as a salt; null for anything else.
function parseSaltString(text) {
  const match = SALT_PREFIX.exec(text);
  if (match === null) return null;
  const [, version, costField, symbols] = match;
  const cost = Number(costField);
  if (!isCost(cost)) return null;
  return { version, cost, salt: decodeSaltSymbols(symbols) };
}

// A hash string made for `version` from the add-on's "$2b$" one: the version
// never changes the computation, only the text.
function withVersion(hashString, version) {
  return `$${version}${hashString.slice(3)}`;
}

module.exports = {
  VERSIONS,
  SALT_STRING_VERSIONS,
  MIN_COST,
  MAX_COST,
  SALT_SYMBOLS,
  DIGEST_SYMBOLS,
  PREFIX_LENGTH,
  HASH_STRING_LENGTH,
  HASH_SHAPE,
  COST_FIELD,
  isCost,
  parseHashString,
  parseSaltString,
  withVersion,
};
