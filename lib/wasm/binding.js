'use strict';

// The exports object of the WebAssembly build: the ten keys of the native
// add-on in its order, with its conversions, results and errors. The
// synchronous functions compute on this thread's instance of the module; the
// Promise functions convert their arguments here and compute on the pool.

const { CoreInstance, compileModule, moduleBytes } = require('./instance');
const { WorkerPool } = require('./pool');
const {
  AddonError,
  toJavaScriptError,
  fail,
  utf8,
  copyOf,
  readStringFirst,
  readBytesFirst,
  uint32,
  text,
  optional,
  wipeJobBytes,
} = require('./conversions');
const { threadId } = require('node:worker_threads');

const DEFAULT_COST = 12;
const TASK_CLASS_MESSAGE = 'Class contains no `constructor`, can not new it!';

function createBinding() {
  const bytes = moduleBytes();
  const core = new CoreInstance(compileModule(bytes), threadId);
  const { limits } = core;
  let pool = null;
  const workerPool = () => (pool = pool || new WorkerPool(bytes));

  // Abort-signal registrations: each object's list of the calls that gave it
  // as their signal. A registration is 'pending' until its Promise settles
  // ('complete') or its queued job is cancelled ('aborted').
  const registrations = new WeakMap();

  // What each signal's "onabort" does: cancel its registrations' queued jobs.
  function cancelQueued(receiver) {
    const list = registrations.get(receiver);
    if (list === undefined) {
      return fail(new AddonError('InvalidArg', 'Unwrap async_task from AbortSignal failed'));
    }
    for (const registration of list) {
      if (registration.state === 'pending' && registration.job !== null && workerPool().cancel(registration.job)) {
        registration.state = 'aborted';
        registration.job.cancelled();
      }
    }
    return undefined;
  }

  // Prunes settled registrations once the list has doubled since the last time.
  function append(list, registration) {
    if (list.length >= list.pruneAt) {
      const live = list.filter((entry) => entry.state === 'pending');
      list.length = 0;
      list.push(...live);
      list.pruneAt = Math.max(16, 2 * list.length);
    }
    list.push(registration);
  }

  function register(signal) {
    if (signal === null || (typeof signal !== 'object' && typeof signal !== 'function')) {
      return fail(new AddonError('InvalidArg', 'Wrap AbortSignal failed'));
    }
    let list = registrations.get(signal);
    if (list === undefined) {
      list = [];
      list.pruneAt = 16;
      registrations.set(signal, list);
    }
    const registration = { state: 'pending', job: null };
    append(list, registration);
    const handler = function onabort() {
      return cancelQueued(this);
    };
    // As napi_set_named_property: a property that cannot be written (a
    // frozen object, a getter) is left as it is, silently; a setter or proxy
    // that throws makes the call throw that, with the registration withdrawn.
    try {
      Reflect.set(signal, 'onabort', handler);
    } catch (thrown) {
      list.splice(list.indexOf(registration), 1);
      if (list.length === 0) {
        registrations.delete(signal);
      }
      throw thrown;
    }
    return registration;
  }

  // Queues a job and returns its Promise; the registration, if any, can
  // cancel it while it waits.
  function run(message, transfer, registration, resolveWith) {
    return new Promise((resolve, reject) => {
      const job = {
        message,
        transfer,
        settle(reply) {
          const outcome = resolveWith(reply);
          if (outcome instanceof AddonError) {
            reject(toJavaScriptError(outcome));
          } else {
            resolve(outcome);
          }
          if (registration) {
            registration.state = 'complete';
          }
        },
        fail(error) {
          reject(error);
          if (registration) {
            registration.state = 'complete';
          }
        },
        cancelled() {
          wipeJobBytes(message); // it never reaches a worker
          const error = toJavaScriptError(new AddonError('Cancelled', 'AbortError'));
          error.name = 'AbortError';
          reject(error);
        },
      };
      if (registration) {
        registration.job = job;
      }
      workerPool().submit(job);
    });
  }

  const hashReply = (reply) =>
    reply.hash !== undefined ? reply.hash : new AddonError('GenericFailure', reply.costMessage);

  function hashResult(result) {
    return result.hash !== undefined ? result.hash : fail(new AddonError('GenericFailure', result.costMessage));
  }

  // A given salt's first 16 bytes (the core zero-fills a shorter one).
  function givenSalt(value) {
    return copyOf(readStringFirst(value, limits.salt).bytes);
  }

  // What the core verifies for a hash argument (as src/exports/verify.cpp):
  // its bytes, or for one longer than a hash string the stand-in with the
  // same outcome, which only its being valid UTF-8 decides.
  function hashArgument(read) {
    if (!read.overlong) {
      return read.bytes;
    }
    return core.overlongHashStandIn(read.array === undefined || core.isValidUtf8(read.array));
  }

  function version(value) {
    const given = optional(value, text);
    const versionBytes = given === undefined ? null : utf8(given);
    const number = core.parseVersion(versionBytes);
    if (number < 0) {
      return fail(new AddonError('InvalidArg', `${Buffer.from(versionBytes).toString('utf8')} is not a valid version`));
    }
    return number;
  }

  // Each function takes its arguments as the native ones do: by position,
  // extra ones ignored, and a `length` of 0.
  const exports = {
    hash(...args) {
      const message = { kind: 'hash', password: readBytesFirst(args[0], limits.key).bytes };
      const registration = wipedOnThrow(message, () => {
        const cost = optional(args[1], uint32);
        const salt = optional(args[2], givenSalt);
        const signal = optional(args[3], register);
        message.cost = cost === undefined ? DEFAULT_COST : cost;
        message.salt = salt === undefined ? core.freshSalt() : salt;
        return signal;
      });
      return run(message, [message.password.buffer], registration, hashReply);
    },
    verify(...args) {
      const message = { kind: 'verify', password: readBytesFirst(args[0], limits.key).bytes };
      const registration = wipedOnThrow(message, () => {
        message.hash = hashArgument(readBytesFirst(args[1], limits.hash));
        return optional(args[2], register);
      });
      return run(message, [message.password.buffer, message.hash.buffer], registration, ({ answer }) =>
        answer === 'not utf8' ? new AddonError('StringExpected', '') : answer === 'match',
      );
    },
    hashSync(...args) {
      const password = readStringFirst(args[0], limits.key).bytes;
      try {
        const cost = optional(args[1], uint32);
        const salt = optional(args[2], givenSalt);
        const saltBytes = salt === undefined ? core.freshSalt() : salt;
        return hashResult(core.hash(password, cost === undefined ? DEFAULT_COST : cost, saltBytes));
      } finally {
        wipeCopy(password, args[0]);
      }
    },
    genSalt(...args) {
      const cost = uint32(args[0]);
      const given = optional(args[1], text);
      const registration = optional(args[2], register);
      const number = version(given);
      return run({ kind: 'salt', cost, version: number }, [], registration, ({ salt }) => salt);
    },
    verifySync(...args) {
      const password = readStringFirst(args[0], limits.key).bytes;
      try {
        const answer = core.verify(password, hashArgument(readStringFirst(args[1], limits.hash)));
        if (answer === 'not utf8') {
          return fail(new AddonError('StringExpected', ''));
        }
        return answer === 'match';
      } finally {
        wipeCopy(password, args[0]);
      }
    },
    DEFAULT_COST,
    genSaltSync(...args) {
      const cost = uint32(args[0]);
      const number = version(args[1]);
      return core.saltString(cost, number, core.freshSalt());
    },
  };
  for (const name of ['VerifyTask', 'HashTask', 'SaltTask']) {
    exports[name] = taskClass(name);
  }
  return exports;
}

// Runs the conversions after the first argument's; when one throws, the
// copies already in the job message are wiped first.
function wipedOnThrow(message, convert) {
  try {
    return convert();
  } catch (error) {
    wipeJobBytes(message);
    throw error;
  }
}

// Wipes the bytes that a conversion copied from a string (never the caller's
// own array, read in place): they are a password's.
function wipeCopy(bytes, given) {
  if (typeof given === 'string') {
    bytes.fill(0);
  }
}

// A task class as the native add-on defines it: a constructor that always
// throws, whatever way it is called.
function taskClass(name) {
  const holder = {
    [name]: function () {
      throw new Error(TASK_CLASS_MESSAGE);
    },
  };
  return holder[name];
}

module.exports = { createBinding };
