// Starts velmora-server on a free loopback port and offers small REST helpers.
//
// The store comes from VELMORA_INTEROP_STORE: "sqlite" (default, in memory) or "postgres" (a fresh
// database per server in the cluster whose maintenance address scripts/test puts in
// VELMORA_TEST_POSTGRES).
'use strict';

const { spawn, spawnSync } = require('node:child_process');

const store = process.env.VELMORA_INTEROP_STORE || 'sqlite';
let databaseSerial = 0;

// Why the PostgreSQL store cannot be used here, or null when it can (or is not asked for).
function storeUnavailable() {
  if (store !== 'postgres') return null;
  if (!process.env.VELMORA_TEST_POSTGRES) {
    return 'VELMORA_TEST_POSTGRES is not set (scripts/test starts a throwaway PostgreSQL cluster and sets it): '
      + 'PostgreSQL variant skipped';
  }
  return null;
}

// Creates an empty PostgreSQL database next to the maintenance one and returns its address.
function freshDatabase() {
  const maintenance = process.env.VELMORA_TEST_POSTGRES;
  databaseSerial += 1;
  const name = `velmora_interop_${process.pid}_${databaseSerial}`;
  const made = spawnSync('psql', [maintenance, '-qAt', '-v', 'ON_ERROR_STOP=1', '-c', `CREATE DATABASE ${name}`],
    { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`createdb ${name}: ${made.stderr || made.error}`);
  const url = new URL(maintenance);
  url.pathname = `/${name}`;
  return url.toString();
}

// The --db value for a new server: in memory, or a fresh PostgreSQL database.
function newStore() {
  return store === 'postgres' ? freshDatabase() : ':memory:';
}

// Spawns the server binary; resolves with { base, stop, kill, stderr } once it prints its address.
// options.db shares a store between servers; options.captureStderr keeps standard error in
// `stderr()` (still echoed) instead of passing it straight through.
function startServer(binary, extraArgs = [], options = {}) {
  const db = options.db || newStore();
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', '0', '--db', db, '--fast-password-hashing',
      '--tick-ms', '3600000', ...extraArgs], { stdio: ['ignore', 'pipe', options.captureStderr ? 'pipe' : 'inherit'] });
    let out = '';
    let err = '';
    if (options.captureStderr) {
      child.stderr.on('data', (chunk) => { err += chunk; process.stderr.write(chunk); });
    }
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`server exited early with ${code}: ${err}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
      if (match) {
        child.removeAllListeners('exit');
        const ended = new Promise((done) => { child.once('exit', (code) => done(code)); });
        resolve({
          base: match[1],
          db,
          stderr: () => err,
          // Resolves with the exit code (null when a signal ended it instead).
          stop: () => { child.kill('SIGTERM'); return ended; },
          kill: () => { child.kill('SIGKILL'); return ended; },
        });
      }
    });
  });
}

// One JSON request; resolves with { status, body }.
async function api(base, method, path, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(`${base}/api${path}`, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

// Registers a player; resolves with { token, id }.
async function signUp(base, name) {
  const r = await api(base, 'POST', '/auth/register',
    { username: name, email: `${name}@example.org`, password: 'password-1' });
  if (r.status !== 201) throw new Error(`register ${name}: ${JSON.stringify(r.body)}`);
  return { token: r.body.accessToken, id: r.body.user.id };
}

// Resolves with the next payload of an event, or rejects after a deadline so a
// missing event fails the test instead of hanging it.
function next(emitter, event, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${event} within ${ms} ms`)), ms);
    emitter.once(event, (...args) => { clearTimeout(timer); resolve(args.length > 1 ? args : args[0]); });
  });
}

// Polls `probe` until it returns a truthy value; rejects after the deadline.
async function eventually(probe, what, ms = 10000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${ms} ms`);
    await new Promise((r) => { setTimeout(r, 50); });
  }
}

module.exports = { startServer, api, signUp, next, eventually, storeUnavailable, freshDatabase };
