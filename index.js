'use strict';

// The module's exports object, with the same ten keys in the same order
// whichever build serves it: the native add-on when a binary fits and loads,
// else the WebAssembly build (lib/backend.js).
module.exports = require('./lib/backend').load(__dirname);
