// Type declarations for the ES module form of bcrypt-native/inspect.
import * as inspect from './index.js';

export * from './index.js';
export default inspect;
