// ES module entry: the same add-on object as the CommonJS entry, with its
// exports also available by name.
import bcrypt from './index.js';

export const {
  hash,
  verify,
  hashSync,
  genSalt,
  verifySync,
  DEFAULT_COST,
  genSaltSync,
  VerifyTask,
  HashTask,
  SaltTask,
} = bcrypt;

export default bcrypt;
