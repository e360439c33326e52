// Type declarations for the ES module entry: the same exports, by name and as
// the default export.
import * as bcrypt from './index.js';

export * from './index.js';
export default bcrypt;
