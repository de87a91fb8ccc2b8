// Starts velmora-server on a free loopback port and offers small REST helpers.
'use strict';

const { spawn } = require('node:child_process');

// Spawns the server binary; resolves with { base, stop } once it prints its address.
function startServer(binary, extraArgs = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', '0', '--db', ':memory:', '--fast-password-hashing',
      '--tick-ms', '3600000', ...extraArgs], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`server exited early with ${code}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
      if (match) {
        child.removeAllListeners('exit');
        resolve({
          base: match[1],
          // Resolves with the exit code (null when a signal ended it instead).
          stop: () => new Promise((done) => { child.once('exit', (code) => done(code)); child.kill('SIGTERM'); }),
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

module.exports = { startServer, api, signUp, next };
