// ES module form of bcrypt-native/compat: the same functions, by name (Node.js
// reads the names from compat.js's exports object) and as the default export.
export * from '../compat.js';
export { default } from '../compat.js';
