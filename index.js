'use strict';

// The add-on's own exports object, unchanged: same object, same keys, same order.
module.exports = require('./build/Release/bcrypt_native.node');
