// Several velmora-server instances on one PostgreSQL database, each with official
// socket.io-client peers: events cross instances, the tick runs once, purchases stay exact.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { io } = require('socket.io-client');
const { startServer, api, signUp, next, eventually, freshDatabase } = require('./server_harness');

const binary = process.argv[2] || process.env.VELMORA_SERVER_BINARY;
const hotspots = { tiny: 1, small: 1, medium: 2, large: 2, giant: 3 };

function connect(server, token) {
  return io(server.base, { transports: ['websocket'], auth: { token }, reconnection: false, forceNew: true });
}

// Two instances on one fresh database.
async function pair(extraArgs = []) {
  const db = freshDatabase();
  const a = await startServer(binary, extraArgs, { db, captureStderr: true });
  const b = await startServer(binary, extraArgs, { db, captureStderr: true });
  return [a, b];
}

// An owner (signed up through `first`) and a member (through `second`) of one company.
async function empire(first, second, names) {
  const owner = await signUp(first.base, names[0]);
  const member = await signUp(second.base, names[1]);
  const company = await api(first.base, 'POST', '/economy/company', { name: `${names[0]} Co` }, owner.token);
  assert.equal(company.status, 201);
  const code = (await api(first.base, 'POST', '/coop/invite', undefined, owner.token)).body.token;
  assert.equal((await api(second.base, 'POST', `/coop/join/${code}`, undefined, member.token)).status, 200);
  return { owner, member, companyId: company.body.company.id };
}

// Every planet with metal_ore, with how many mining buildings it takes.
async function orePlanets(server, token) {
  const system = (await api(server.base, 'GET', '/world/system/1', undefined, token)).body;
  return system.rings.flatMap((ring) => ring.planets)
    .filter((p) => p.resources.some((r) => r.resourceType === 'metal_ore'))
    .map((p) => ({ id: p.id, slots: hotspots[p.size] }));
}

test('presence, activity and surface changes reach members connected to the other instance, in order', async () => {
  const [a, b] = await pair();
  try {
    const { owner, member } = await empire(a, b, ['ann', 'ben']);
    const ownerSocket = connect(a, owner.token);
    await next(ownerSocket, 'connect');

    const online = next(ownerSocket, 'member_presence');
    const memberSocket = connect(b, member.token);
    await next(memberSocket, 'connect');
    assert.deepEqual(await online, { playerId: member.id, online: true });
    const state = await ownerSocket.emitWithAck('request_state');
    assert.deepEqual(state.members.map((m) => [m.playerId, m.online]), [[owner.id, true], [member.id, true]]);

    // Activity sent to B arrives on A with the sender's id, in the order it was sent.
    const seen = [];
    ownerSocket.on('player_activity', (p) => seen.push(p));
    for (let i = 0; i < 20; i += 1) memberSocket.emit('player_activity', { activity: 'surface', planetName: `p${i}` });
    await eventually(() => seen.length === 20, 'twenty activities');
    assert.deepEqual(seen.map((p) => p.planetName), Array.from({ length: 20 }, (_, i) => `p${i}`));
    assert.ok(seen.every((p) => p.playerId === member.id && p.activity === 'surface'));

    // A placement through A tells the member's socket on B.
    const update = next(memberSocket, 'surface_update');
    const placed = await api(a.base, 'POST', '/surface/planets/1/facilities',
      { facilityType: 'mining_building', phi: 0.5, theta: 0.5 }, owner.token);
    assert.equal(placed.status, 201);
    assert.deepEqual(await update, { planetId: 1 });

    // A notification that is not ours is noted and dropped; events keep flowing afterwards.
    const notify = spawnSync('psql', [b.db, '-qAt', '-c', "NOTIFY velmora_events, 'not json'"], { encoding: 'utf8' });
    assert.equal(notify.status, 0, notify.stderr);
    const after = next(ownerSocket, 'player_activity');
    memberSocket.emit('player_activity', { activity: 'system' });
    assert.deepEqual(await after, { activity: 'system', playerId: member.id });
    // Each instance notes it once, whenever its log reaches us.
    const drops = (server) => (server.stderr().match(/dropped an unreadable event notification/g) || []).length;
    for (const server of [a, b]) {
      await eventually(() => drops(server) > 0, 'the dropped notification noted');
      assert.equal(drops(server), 1);
    }

    const offline = next(ownerSocket, 'member_presence');
    memberSocket.close();
    assert.deepEqual(await offline, { playerId: member.id, online: false });
    ownerSocket.close();
  } finally {
    await a.stop();
    await b.stop();
  }
});

test('the tick runs on one instance at a time and moves to the other when that one dies', async () => {
  const tickMs = 400;
  const [a, b] = await pair(['--tick-ms', String(tickMs)]);
  let survivor = b;
  try {
    const { owner } = await empire(a, b, ['tia', 'tom']);
    const planet = (await orePlanets(a, owner.token))[0].id;
    const placed = await api(a.base, 'POST', `/surface/planets/${planet}/facilities`,
      { facilityType: 'mining_building', phi: 0.4, theta: 2.5 }, owner.token);
    assert.equal(placed.status, 201);
    // One extractor without the rest of the chain yields one metal_ore a tick; nothing is sold.
    const mine = placed.body.facility.id;
    assert.equal((await api(a.base, 'PUT', `/surface/facilities/${mine}/interior`,
      { modules: [{ moduleType: 'extractor', x: 0, z: 0, level: 1, direction: null }] }, owner.token)).status, 200);
    for (const route of (await api(a.base, 'GET', '/ships/routes', undefined, owner.token)).body.routes) {
      assert.equal((await api(a.base, 'DELETE', `/ships/routes/${route.id}`, undefined, owner.token)).status, 200);
    }
    const warehouse = (await api(a.base, 'GET', `/surface/planets/${planet}/facilities`, undefined, owner.token))
      .body.facilities.find((f) => f.facilityType === 'warehouse').id;
    const ore = async (server) => {
      const inventory = (await api(server.base, 'GET', `/ships/warehouse/${warehouse}/inventory`, undefined,
        owner.token)).body.inventory;
      return (inventory.find((i) => i.resourceType === 'metal_ore') || { amount: 0 }).amount;
    };

    const holders = () => [a, b].filter((s) => /runs the production tick/.test(s.stderr()));
    await eventually(() => holders().length > 0, 'a tick holder');
    const startOre = await ore(a);
    const started = Date.now();
    await new Promise((r) => { setTimeout(r, 12 * tickMs); });
    const grown = (await ore(b)) - startOre;
    const elapsed = Date.now() - started;
    assert.equal(holders().length, 1, 'exactly one instance runs the tick');
    // One tick's worth per period: two instances ticking would give about twice as much.
    // Timers never fire much early, so the bound holds however slow the machine is.
    assert.ok(grown >= 1, 'the tick runs');
    assert.ok(grown <= Math.floor(elapsed / (0.9 * tickMs)) + 1, `${grown} ticks in ${elapsed} ms`);

    const [holder] = holders();
    survivor = holder === a ? b : a;
    await holder.kill();
    await eventually(() => /runs the production tick/.test(survivor.stderr()), 'the other instance taking the tick');
    const before = await ore(survivor);
    await eventually(async () => (await ore(survivor)) > before, 'production after the holder died');
  } finally {
    await a.stop();
    await b.stop();
  }
});

// Fifty placements at once, alternating instances and players, at distinct spots of the planets.
async function placeFifty(servers, tokens, planets) {
  return Promise.all(Array.from({ length: 50 }, (_, i) => {
    const planet = planets[i % planets.length];
    const spot = { facilityType: 'mining_building', phi: 0.2 + 0.055 * Math.floor(i / planets.length), theta: 2.5 };
    return api(servers[i % 2].base, 'POST', `/surface/planets/${planet.id}/facilities`, spot, tokens[i % 2]);
  }));
}

// Mining buildings per planet as the other instance reads them back.
async function builtOn(server, token, planets) {
  const counts = [];
  for (const planet of planets) {
    const list = (await api(server.base, 'GET', `/surface/planets/${planet.id}/facilities`, undefined, token))
      .body.facilities.filter((f) => f.facilityType === 'mining_building');
    counts.push(list.length);
  }
  return counts;
}

test('fifty concurrent purchases through both instances never overspend nor lose one', async () => {
  const servers = await pair(['--start-credits', '3250']);
  const [a, b] = servers;
  try {
    const { owner, member } = await empire(a, b, ['pia', 'pat']);
    const tokens = [owner.token, member.token];
    const credits = async () => (await api(a.base, 'GET', '/economy/state', undefined, owner.token)).body.company.credits;
    const statuses = (answers) => JSON.stringify(answers.map((r) => r.status));

    // The same technology bought twenty times at once: one purchase, one charge.
    const research = await Promise.all(Array.from({ length: 20 }, (_, i) => api(servers[i % 2].base, 'POST',
      '/research/basic_transport', undefined, tokens[i % 2])));
    assert.equal(research.filter((r) => r.status === 200).length, 1, statuses(research));
    assert.ok(research.every((r) => r.status === 200 || r.status === 409), statuses(research));
    assert.equal(await credits(), 3000);

    // Credits bind: ten placements are affordable, every other one is refused, none is lost.
    const planets = await orePlanets(a, owner.token);
    assert.ok(planets.reduce((sum, p) => sum + p.slots, 0) >= 10);
    const answers = await placeFifty(servers, tokens, planets);
    assert.ok(answers.every((r) => [201, 400, 409].includes(r.status)), statuses(answers));
    const placed = answers.filter((r) => r.status === 201).length;
    assert.equal(placed, 10, statuses(answers));
    assert.equal(await credits(), 0);
    assert.equal((await builtOn(b, member.token, planets)).reduce((x, y) => x + y, 0), placed);
  } finally {
    await a.stop();
    await b.stop();
  }
});

test('fifty concurrent placements through both instances never fill a planet beyond its slots', async () => {
  const servers = await pair(['--start-credits', '100000']);
  const [a, b] = servers;
  try {
    const { owner, member } = await empire(a, b, ['sia', 'sam']);
    const tokens = [owner.token, member.token];
    // A few planets with few slots, so that the slots run out long before the requests do.
    const planets = (await orePlanets(a, owner.token)).sort((x, y) => x.slots - y.slots).slice(0, 1);
    const slots = planets.map((p) => p.slots);
    const answers = await placeFifty(servers, tokens, planets);
    assert.ok(answers.every((r) => r.status === 201 || r.status === 409), JSON.stringify(answers.map((r) => r.status)));
    const placed = answers.filter((r) => r.status === 201).length;
    assert.deepEqual(await builtOn(b, member.token, planets), slots);
    assert.equal(placed, slots.reduce((x, y) => x + y, 0));
    const state = (await api(b.base, 'GET', '/economy/state', undefined, member.token)).body;
    assert.equal(state.company.credits, 100000 - 300 * placed);
  } finally {
    await a.stop();
    await b.stop();
  }
});
