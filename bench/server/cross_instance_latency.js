// How long a placement's surface_update takes to reach a company member connected to another
// instance: the owner places (and then demolishes) a mining building through instance A over
// REST, one at a time, while the member's official socket.io-client is connected to instance B;
// the time from sending the placement to B's event is one sample. Bounded: a fixed number of
// samples, each given up after 5 s.
//
//   node bench/server/cross_instance_latency.js http://A:PORT http://B:PORT [samples=300]
//   node bench/server/cross_instance_latency.js <velmora-server> [samples=300]
//
// Given a binary it starts one server (in memory) and uses it as both A and B, which gives the
// same figure for a single instance. The owner's company needs 300 credits per sample: start the
// instances with a large --start-credits (bench/server/run-cluster-bench does).
// Needs the pinned npm packages: run `npm ci` in tests/interop first.
'use strict';

const path = require('node:path');
const { spawn } = require('node:child_process');
const { io } = require(path.join(__dirname, '../../tests/interop/node_modules/socket.io-client'));

const args = process.argv.slice(2);
const isUrl = (text) => /^http:\/\//.test(text || '');
const placementCost = 300;
const sampleTimeoutMs = 5000;

function startServer(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', '0', '--db', ':memory:', '--fast-password-hashing',
      '--start-credits', '1000000000'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.once('error', reject);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(out);
      if (m) resolve({ child, base: m[1] });
    });
  });
}

async function api(base, method, route, body, token) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const res = await fetch(`${base}/api${route}`, {
    method, headers, body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

async function signUp(base, name) {
  const r = await api(base, 'POST', '/auth/register',
    { username: name, email: `${name}@example.org`, password: 'password-1' });
  if (r.status !== 201) throw new Error(`sign-up of ${name} at ${base}: ${r.status} ${JSON.stringify(r.body)}`);
  return r.body.accessToken;
}

// The next surface_update for this planet on the socket, with its arrival time; null after the deadline.
function nextUpdate(socket, planetId) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => { socket.off('surface_update', seen); resolve(null); }, sampleTimeoutMs);
    function seen(payload) {
      if (!payload || payload.planetId !== planetId) return;
      clearTimeout(timer);
      socket.off('surface_update', seen);
      resolve(process.hrtime.bigint());
    }
    socket.on('surface_update', seen);
  });
}

const ms = (from, to) => Number(to - from) / 1e6;
function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : 0;
}
function summary(values) {
  const s = [...values].sort((a, b) => a - b);
  return `p50 ${percentile(s, 0.5).toFixed(2)} ms, p90 ${percentile(s, 0.9).toFixed(2)} ms, ` +
    `p99 ${percentile(s, 0.99).toFixed(2)} ms, max ${(s.length ? s[s.length - 1] : 0).toFixed(2)} ms`;
}

(async () => {
  let child = null;
  let placeBase;
  let peerBase;
  let samples;
  if (isUrl(args[0])) {
    if (!isUrl(args[1])) {
      console.error('usage: cross_instance_latency.js http://A:PORT http://B:PORT [samples] | <velmora-server> [samples]');
      process.exit(2);
    }
    [placeBase, peerBase] = args.slice(0, 2).map((u) => u.replace(/\/$/, ''));
    samples = Number(args[2] || 300);
  } else if (args[0]) {
    const started = await startServer(args[0]);
    child = started.child;
    placeBase = started.base;
    peerBase = started.base;
    samples = Number(args[1] || 300);
  } else {
    console.error('usage: cross_instance_latency.js http://A:PORT http://B:PORT [samples] | <velmora-server> [samples]');
    process.exit(2);
  }

  const run = `${process.pid % 100000}_${Date.now() % 100000}`; // players of its own on a long-lived server
  const owner = await signUp(placeBase, `lato_${run}`);
  const member = await signUp(peerBase, `latm_${run}`);
  if ((await api(placeBase, 'POST', '/economy/company', { name: `Latency ${run}` }, owner)).status !== 201) {
    throw new Error('cannot found the company');
  }
  const code = (await api(placeBase, 'POST', '/coop/invite', undefined, owner)).body.token;
  if ((await api(peerBase, 'POST', `/coop/join/${code}`, undefined, member)).status !== 200) {
    throw new Error('the member cannot join');
  }
  const credits = (await api(placeBase, 'GET', '/economy/state', undefined, owner)).body.company.credits;
  if (credits < samples * placementCost) {
    samples = Math.floor(credits / placementCost);
    console.error(`only ${credits} credits: ${samples} samples (start the server with a larger --start-credits)`);
  }
  const system = (await api(placeBase, 'GET', '/world/system/1', undefined, owner)).body;
  const planet = system.rings.flatMap((ring) => ring.planets)
    .find((p) => p.resources.some((r) => r.resourceType === 'metal_ore'));
  const spot = { facilityType: 'mining_building', phi: 0.4, theta: 2.5 };

  const socket = io(peerBase, { transports: ['websocket'], auth: { token: member }, reconnection: false, forceNew: true });
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  let dropped = false;
  socket.on('disconnect', () => { dropped = true; });
  // The warehouse made with the first look at the planet sends an update of its own: out of the way first.
  await api(placeBase, 'GET', `/surface/planets/${planet.id}/facilities`, undefined, owner);
  await new Promise((r) => { setTimeout(r, 200); });

  const toEvent = [];   // placement sent → surface_update on the peer
  const toAnswer = [];  // placement sent → 201 answer
  let missed = 0;
  let refused = 0;
  for (let i = 0; i < samples && !dropped; i += 1) {
    const update = nextUpdate(socket, planet.id);
    const sent = process.hrtime.bigint();
    const placed = await api(placeBase, 'POST', `/surface/planets/${planet.id}/facilities`, spot, owner);
    const answered = process.hrtime.bigint();
    if (placed.status !== 201) {
      refused += 1;
      console.error(`placement ${i}: ${placed.status} ${JSON.stringify(placed.body)}`);
      await update;
      break;
    }
    const arrived = await update;
    toAnswer.push(ms(sent, answered));
    if (arrived === null) missed += 1; else toEvent.push(ms(sent, arrived));
    // Demolished again (its own update waited for), so the next placement finds the slot free.
    const gone = nextUpdate(socket, planet.id);
    await api(placeBase, 'DELETE', `/surface/facilities/${placed.body.facility.id}`, undefined, owner);
    await gone;
  }

  const where = placeBase === peerBase ? `one server (${placeBase})` : `placed through ${placeBase}, peer on ${peerBase}`;
  console.log(`surface_update latency, ${where}: ${toEvent.length} samples, ${missed} missed, ${refused} refused` +
    `${dropped ? ', peer dropped' : ''}`);
  console.log(`placement sent → update at the peer: ${summary(toEvent)}`);
  console.log(`placement sent → its 201 answer:    ${summary(toAnswer)}`);
  process.exitCode = missed === 0 && refused === 0 && !dropped && toEvent.length === samples ? 0 : 1;
  socket.off('disconnect');
  socket.close();
  if (child) child.kill('SIGTERM');
})().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
