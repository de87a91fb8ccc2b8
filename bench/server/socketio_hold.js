// Holds many concurrent Socket.IO connections to velmora-server with the official
// client, through several heartbeat rounds, then reports connect time, heartbeats
// answered, drops, request_state acknowledgement latency and the server's memory
// and CPU. Bounded: fixed connection count and hold time.
//
//   node bench/server/socketio_hold.js <velmora-server | http://HOST:PORT> [connections=1000] [hold seconds=10]
//
// Given a binary it starts its own server (in memory, 1 s heartbeats); given an address it loads
// that server or balancer, whose heartbeat period is its own (--ping-interval-ms), and reports the
// memory and CPU of the processes in VELMORA_BENCH_SERVER_PIDS (comma-separated), if any.
// Needs the pinned npm packages: run `npm ci` in tests/interop first.
'use strict';

const path = require('node:path');
const fs = require('node:fs');
const { spawn } = require('node:child_process');
const { io } = require(path.join(__dirname, '../../tests/interop/node_modules/socket.io-client'));

const [target, countArg, holdArg] = process.argv.slice(2);
const count = Number(countArg || 1000);
const holdMs = Number(holdArg || 10) * 1000;
const pingInterval = 1000;

function startServer() {
  if (/^http:\/\//.test(target)) {
    const pids = (process.env.VELMORA_BENCH_SERVER_PIDS || '').split(',').filter(Boolean).map(Number);
    return Promise.resolve({ child: null, pids, base: target.replace(/\/$/, '') });
  }
  return new Promise((resolve, reject) => {
    const child = spawn(target, ['--port', '0', '--db', ':memory:', '--fast-password-hashing',
      '--ping-interval-ms', String(pingInterval), '--ping-timeout-ms', '5000'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.once('error', reject);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
      if (m) resolve({ child, pids: [child.pid], base: m[1] });
    });
  });
}

// Resident memory and CPU time of the server processes together.
function procStat(pids) {
  let rssKb = 0;
  let cpuTicks = 0;
  for (const pid of pids) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    rssKb += Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    cpuTicks += Number(fields[11]) + Number(fields[12]);
  }
  return { rssKb, cpuTicks };
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : 0;
}

(async () => {
  const { child, pids, base } = await startServer();
  const players = [];
  const run = `${process.pid % 100000}_${Date.now() % 100000}`; // players of its own on a long-lived server
  for (let i = 0; i < 10; i += 1) {
    const r = await fetch(`${base}/api/auth/register`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username: `hold${i}_${run}`, email: `h${i}_${run}@example.org`, password: 'password-1' }) });
    const token = (await r.json()).accessToken;
    await fetch(`${base}/api/economy/company`, { method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: '{"name":"Hold"}' });
    players.push(token);
  }
  const idle = procStat(pids);

  let pings = 0;
  let drops = 0;
  const sockets = [];
  const started = process.hrtime.bigint();
  await Promise.all(Array.from({ length: count }, (_, i) => new Promise((resolve) => {
    const s = io(base, { transports: ['websocket'], auth: { token: players[i % players.length] },
      reconnection: false, forceNew: true, timeout: 60000 });
    s.once('connect', () => {
      s.io.engine.on('ping', () => { pings += 1; });
      s.on('disconnect', () => { drops += 1; });
      resolve();
    });
    s.once('connect_error', (e) => { console.error('connect_error', e.message); resolve(); });
    sockets.push(s);
  })));
  const connectMs = Number(process.hrtime.bigint() - started) / 1e6;
  const connected = sockets.filter((s) => s.connected).length;
  const loaded = procStat(pids);

  await new Promise((r) => setTimeout(r, holdMs));
  const held = procStat(pids);
  const stillConnected = sockets.filter((s) => s.connected).length;

  const acks = await Promise.all(sockets.filter((s) => s.connected).map(async (s) => {
    const t0 = process.hrtime.bigint();
    await s.emitWithAck('request_state');
    return Number(process.hrtime.bigint() - t0) / 1e6;
  }));
  acks.sort((a, b) => a - b);

  const ticks = 100;  // USER_HZ on Linux
  const open = sockets.find((s) => s.io.engine);
  // As the server's handshake announced it (a private field of engine.io-client, hence the fallback).
  const heartbeat = open ? (open.io.engine.pingInterval ?? open.io.engine._pingInterval) : '?';
  console.log(`Socket.IO: ${connected}/${count} connected in ${connectMs.toFixed(0)} ms; ` +
    `held ${holdMs / 1000} s with pingInterval ${heartbeat} ms: ${stillConnected} still connected, ` +
    `${drops} drops, ${pings} pings answered (${(pings / Math.max(1, connected)).toFixed(1)} per socket)`);
  if (pids.length) console.log(`server RSS ${(idle.rssKb / 1024).toFixed(1)} MiB idle, ${(loaded.rssKb / 1024).toFixed(1)} MiB with ` +
    `${connected} sockets (${((loaded.rssKb - idle.rssKb) / Math.max(1, connected)).toFixed(1)} KiB each); ` +
    `server CPU during hold ${((held.cpuTicks - loaded.cpuTicks) / ticks / (holdMs / 1000) * 100).toFixed(1)} % of a core`);
  console.log(`request_state ack with all ${acks.length} sockets asking at once: p50 ${percentile(acks, 0.5).toFixed(1)} ms, ` +
    `p99 ${percentile(acks, 0.99).toFixed(1)} ms`);

  for (const s of sockets) s.close();
  if (child) child.kill('SIGTERM');
  process.exitCode = connected === count && stillConnected === count ? 0 : 1;
})();
