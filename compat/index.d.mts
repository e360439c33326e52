// Type declarations for the ES module form of bcrypt-native/compat.
import * as compat from './index.js';

export * from './index.js';
export default compat;
