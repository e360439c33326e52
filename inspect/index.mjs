// ES module form of bcrypt-native/inspect: the same functions, by name and as
// the default export.
export * from '../inspect.js';
export { default } from '../inspect.js';
