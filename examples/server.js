'use strict';
// A sign-up and log-in service on node:http alone. POST /signup and POST
// /login take {"username": "...", "password": "..."}; the hash strings live in
// a Map (a real service keeps them in its database).
//   PORT=3000 node examples/server.js
//   curl -d '{"username":"ann","password":"correct horse"}' http://127.0.0.1:3000/signup
const crypto = require('node:crypto');
const http = require('node:http');
const bcrypt = require('bcrypt-native');
const { needsRehash } = require('bcrypt-native/inspect');

const COST = 10;
// Work still queued on the thread pool after this long is cancelled and the
// client gets 503: under overload, fail fast rather than pile up requests.
const DEADLINE_MS = 2000;
const MAX_BODY_BYTES = 4096;

const users = new Map();
// A hash of the same cost as the stored ones, of a password nobody knows: a
// log-in for a name that does not exist verifies against it, so it takes as
// long as one for a name that does and the timing does not tell them apart.
const dummyHash = bcrypt.hashSync(crypto.randomBytes(32), COST);

class BadRequest extends Error {}

function readJson(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) reject(new BadRequest('body too large'));
      else chunks.push(chunk);
    });
    request.on('end', () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      } catch {
        reject(new BadRequest('body is not JSON'));
      }
    });
    request.on('error', reject);
  });
}

function credentials(body) {
  const { username, password } = body || {};
  if (typeof username !== 'string' || typeof password !== 'string' || username === '' || password === '') {
    throw new BadRequest('username and password must be non-empty strings');
  }
  return { username, password };
}

async function signup({ username, password }, signal) {
  // bcrypt reads only the first 72 bytes of a password: refuse longer ones
  // rather than silently ignore their end.
  if (Buffer.byteLength(password) > 72) throw new BadRequest('password longer than 72 bytes');
  if (users.has(username)) return [409, { error: 'username taken' }];
  const stored = await bcrypt.hash(password, COST, undefined, signal);
  if (users.has(username)) return [409, { error: 'username taken' }];
  users.set(username, stored);
  return [201, { ok: true }];
}

async function login({ username, password }, signal) {
  const stored = users.get(username);
  const ok = await bcrypt.verify(password, stored === undefined ? dummyHash : stored, signal);
  if (stored === undefined || !ok) return [401, { error: 'wrong username or password' }];
  // A hash made at a lower cost (before COST was raised) is replaced while
  // the password is at hand.
  if (needsRehash(stored, { cost: COST })) users.set(username, await bcrypt.hash(password, COST));
  return [200, { ok: true }];
}

const routes = { '/signup': signup, '/login': login };

async function answer(request) {
  const route = request.method === 'POST' ? routes[request.url] : undefined;
  if (!route) return [404, { error: 'not found' }];
  try {
    const input = credentials(await readJson(request));
    return await route(input, AbortSignal.timeout(DEADLINE_MS));
  } catch (error) {
    if (error instanceof BadRequest) return [400, { error: error.message }];
    if (error.code === 'Cancelled') return [503, { error: 'busy, try again' }];
    throw error;
  }
}

const server = http.createServer((request, response) => {
  answer(request)
    .catch((error) => {
      console.error(error);
      return [500, { error: 'internal error' }];
    })
    .then(([status, body]) => {
      response.writeHead(status, { 'content-type': 'application/json', connection: 'close' });
      response.end(JSON.stringify(body));
    });
});

server.listen(Number(process.env.PORT || 3000), '127.0.0.1', () => {
  console.log(`listening on http://127.0.0.1:${server.address().port}`);
});

// Stop taking connections; the process ends once the open ones are done.
for (const name of ['SIGTERM', 'SIGINT']) {
  process.once(name, () => {
    server.close();
    server.closeIdleConnections();
  });
}
