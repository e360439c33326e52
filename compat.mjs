// ES module form of bcrypt-native/compat: the same functions, by name and as
// the default export.
import compat from './compat.js';

export const {
  genSaltSync,
  genSalt,
  hashSync,
  hash,
  compareSync,
  compare,
  getRounds,
  getSalt,
  truncates,
} = compat;

export default compat;
