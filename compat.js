'use strict';
// bcrypt-native/compat: the calling conventions of the two popular bcrypt
// packages for Node.js (`bcrypt` and `bcryptjs`) on top of the add-on, so that
// code written for either runs after changing only its require.
//
// Where the add-on's main entry differs, this entry follows them:
// - a salt argument is a salt STRING (or a number of rounds), parsed as bcrypt
//   salt: its 16 decoded bytes are used and its version is kept in the result;
// - checking is `compare`; the asynchronous functions take a Node-style
//   callback, or return a Promise without one;
// - salt strings are the usual 29 characters, without the padding "==";
// - bad arguments get the `bcrypt` package's messages, as plain Errors;
// - where the two packages agree on a call, this entry answers it as they do;
//   where they differ, it takes the safer of their answers (docs/migrating.md lists
//   those calls).
// The work itself is the add-on's, on the thread pool for the asynchronous
// forms, and an AbortSignal may come last where the signature leaves room.
const bcrypt = require('./index.js');
const {
  parseSaltString, withVersion, MIN_COST, MAX_COST, SALT_SYMBOLS, PREFIX_LENGTH, COST_FIELD,
} = require('./lib/hash_format.js');
const { isPasswordLike, truncates } = require('./lib/password_bytes.js');
const { isTrailing, settle } = require('./lib/callback_or_promise.js');

const DEFAULT_ROUNDS = 10;
// The `bcrypt` package refuses to hash at cost 31 (2^31 rounds, more than a
// day of CPU) and answers false for such a stored hash; bcryptjs would run it.
const MAX_HASH_COST = 30;
const SALT_STRING_LENGTH = PREFIX_LENGTH + SALT_SYMBOLS;

const MESSAGES = {
  hashArgumentsRequired: 'data and salt arguments required',
  hashArgumentTypes: 'data must be a string or Buffer and salt must either be a salt string or a number of rounds',
  invalidSalt: 'Invalid salt. Salt must be in the form of: $Vers$log2(NumRounds)$saltvalue',
  compareArgumentsRequired: 'data and hash arguments required',
  compareArgumentTypes: 'data must be a string or Buffer and hash must be a string',
  roundsType: 'rounds must be a number',
  minorValue: 'minor must be either "a" or "b"',
  hashArgumentRequired: 'hash argument required',
  hashType: 'hash must be a string',
  invalidHash: 'invalid hash provided',
};

function fail(message) {
  throw new Error(message);
}

// Rounds for a salt string, as both packages read them: any falsy value
// (absent, null, 0, NaN, as from parseInt of an unset variable) means 10, a
// fraction is dropped, and anything outside 4..31 is moved to the nearer end.
function saltRoundsOf(value) {
  if (!value) return DEFAULT_ROUNDS;
  if (typeof value !== 'number') fail(MESSAGES.roundsType);
  return Math.min(MAX_COST, Math.max(MIN_COST, Math.trunc(value)));
}

// Rounds to hash with: as for a salt, except that a cost above 30 is refused
// with the `bcrypt` package's error rather than started.
function hashRoundsOf(value) {
  const cost = saltRoundsOf(value);
  return cost > MAX_HASH_COST ? fail(MESSAGES.invalidSalt) : cost;
}

// The salt string's version letter; a number in its place is bcryptjs's seed
// length, which changes nothing there either.
function versionOf(minor) {
  if (minor === undefined || minor === null || typeof minor === 'number') return '2b';
  if (minor === 'a' || minor === 'b') return `2${minor}`;
  return fail(MESSAGES.minorValue);
}

// What to hash with: the cost, the 16 salt bytes (undefined: fresh random
// ones) and the version the result is written with. Both packages refuse a
// null salt and the asynchronous hash without one; bcryptjs's hashSync takes
// an absent one as 10 rounds.
function hashPlan(data, saltOrRounds, { saltRequired }) {
  const missing = saltOrRounds === null || (saltRequired && saltOrRounds === undefined);
  if (data === undefined || data === null || missing) fail(MESSAGES.hashArgumentsRequired);
  if (!isPasswordLike(data)) fail(MESSAGES.hashArgumentTypes);
  if (typeof saltOrRounds === 'string') {
    const parsed = parseSaltString(saltOrRounds);
    return parsed !== null && parsed.cost <= MAX_HASH_COST ? parsed : fail(MESSAGES.invalidSalt);
  }
  if (saltOrRounds !== undefined && typeof saltOrRounds !== 'number') fail(MESSAGES.hashArgumentTypes);
  return { cost: hashRoundsOf(saltOrRounds), salt: undefined, version: '2b' };
}

function checkCompareArguments(data, encrypted) {
  if (data === undefined || data === null || encrypted === undefined || encrypted === null) {
    fail(MESSAGES.compareArgumentsRequired);
  }
  if (!isPasswordLike(data) || typeof encrypted !== 'string') fail(MESSAGES.compareArgumentTypes);
}

// The add-on writes "$2b$10$", 22 symbols and "=="; the other packages leave
// the padding out.
function unpadded(saltString) {
  return saltString.slice(0, SALT_STRING_LENGTH);
}

function hashSync(data, saltOrRounds) {
  const plan = hashPlan(data, saltOrRounds, { saltRequired: false });
  return withVersion(bcrypt.hashSync(data, plan.cost, plan.salt), plan.version);
}

// A callback in the place of the second value is taken as the callback, as
// the `bcrypt` package does, so that its error reaches it.
function valueAndTrailing(value, trailing) {
  return typeof value === 'function' ? [undefined, [value, ...trailing]] : [value, trailing];
}

function hash(data, saltOrRoundsOrCallback, ...trailing) {
  const [saltOrRounds, rest] = valueAndTrailing(saltOrRoundsOrCallback, trailing);
  return settle(rest, (signal) => {
    const plan = hashPlan(data, saltOrRounds, { saltRequired: true });
    return bcrypt.hash(data, plan.cost, plan.salt, signal).then((made) => withVersion(made, plan.version));
  });
}

// The cost field of a hash or salt string, or undefined without one.
function costFieldOf(encrypted) {
  const match = COST_FIELD.exec(encrypted);
  return match === null ? undefined : Number(match[1]);
}

// A stored hash of a cost that hashing here refuses matches nothing, as in
// the `bcrypt` package, rather than taking more than a day to check.
function isUncheckable(encrypted) {
  return costFieldOf(encrypted) > MAX_HASH_COST;
}

function compareSync(data, encrypted) {
  checkCompareArguments(data, encrypted);
  return isUncheckable(encrypted) ? false : bcrypt.verifySync(data, encrypted);
}

function compare(data, encryptedOrCallback, ...trailing) {
  const [encrypted, rest] = valueAndTrailing(encryptedOrCallback, trailing);
  return settle(rest, (signal) => {
    checkCompareArguments(data, encrypted);
    return isUncheckable(encrypted) ? Promise.resolve(false) : bcrypt.verify(data, encrypted, signal);
  });
}

function genSaltSync(rounds, minor) {
  return unpadded(bcrypt.genSaltSync(saltRoundsOf(rounds), versionOf(minor)));
}

// genSalt([rounds[, minor]][, callback][, signal]): the values come first,
// up to the first function or object.
function genSalt(...args) {
  const firstTrailing = args.findIndex(isTrailing);
  const valueCount = Math.min(firstTrailing === -1 ? args.length : firstTrailing, 2);
  const [rounds, minor] = args.slice(0, valueCount);
  return settle(args.slice(valueCount), (signal) => {
    const cost = saltRoundsOf(rounds);
    return bcrypt.genSalt(cost, versionOf(minor), signal).then(unpadded);
  });
}

function checkHashArgument(encrypted) {
  if (encrypted === undefined || encrypted === null) fail(MESSAGES.hashArgumentRequired);
  if (typeof encrypted !== 'string') fail(MESSAGES.hashType);
}

// The rounds of a hash or salt string as both packages read them: "$", a
// version of one or two bytes, "$", then decimal digits (after ASCII white
// space and a "+", if any) up to whatever follows, so "$2b$4$...", "$2c$10$..."
// and a truncated "$2b$10" all have rounds. Where the two read different
// numbers (0, a negative one, one past 32 bits) or only one of them reads a
// number, there are none.
const ROUNDS_FIELD = /^\$([^$\0]{1,2})\$[\t\n\v\f\r ]*\+?(\d+)/;
const MAX_ROUNDS_READ = 0xffffffff;

function roundsOf(encrypted) {
  const match = ROUNDS_FIELD.exec(encrypted);
  if (match === null || Buffer.byteLength(match[1]) > 2) return undefined;
  const rounds = Number(match[2]);
  return rounds >= 1 && rounds <= MAX_ROUNDS_READ ? rounds : undefined;
}

function getRounds(encrypted) {
  checkHashArgument(encrypted);
  return roundsOf(encrypted) ?? fail(MESSAGES.invalidHash);
}

function getSalt(encrypted) {
  checkHashArgument(encrypted);
  return parseSaltString(encrypted) === null ? fail(MESSAGES.invalidHash) : encrypted.slice(0, SALT_STRING_LENGTH);
}

module.exports = {
  genSaltSync,
  genSalt,
  hashSync,
  hash,
  compareSync,
  compare,
  getRounds,
  getSalt,
  truncates,
};
