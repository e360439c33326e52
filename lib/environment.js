'use strict';

// An environment variable's value, or undefined where it is unset or the
// runtime refuses to read the environment (Deno without --allow-env throws
// on any read of process.env).
function readEnvironment(name) {
  try {
    return process.env[name];
  } catch {
    return undefined;
  }
}

module.exports = { readEnvironment };
