// Type declarations for the ES module form of bcrypt-native/compat.
import * as compat from './compat.js';

export * from './compat.js';
export default compat;
