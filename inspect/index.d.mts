// Type declarations for the ES module form of bcrypt-native/inspect.
import * as inspect from './inspect.js';

export * from './inspect.js';
export default inspect;
