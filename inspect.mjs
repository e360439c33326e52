// ES module form of bcrypt-native/inspect.
import inspect from './inspect.js';

export const { getCost, getVersion, needsRehash, truncates } = inspect;

export default inspect;
