// The realtime channel of velmora-server against the official socket.io-client.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { io } = require('socket.io-client');
const WebSocket = require('ws');
const { startServer, api, signUp, next } = require('./server_harness');

const binary = process.argv[2] || process.env.VELMORA_SERVER_BINARY;
let server;

before(async () => {
  server = await startServer(binary, ['--ping-interval-ms', '200', '--ping-timeout-ms', '300']);
});
after(async () => { assert.equal(await server.stop(), 0); });

function connect(token) {
  return io(server.base, { transports: ['websocket'], auth: token === undefined ? {} : { token },
    reconnection: false, forceNew: true });
}

// Collects every payload of an event that a socket receives.
function record(socket, event) {
  const seen = [];
  socket.on(event, (payload) => seen.push(payload));
  return seen;
}

test('a missing or wrong token is refused with Unauthorized and not retried', async () => {
  for (const token of [undefined, 'nope', 'a'.repeat(64), "' OR 1=1 --"]) {
    const socket = connect(token);
    const error = await next(socket, 'connect_error');
    assert.equal(error.message, 'Unauthorized');
    assert.equal(socket.connected, false);
    assert.equal(socket.active, false);
    socket.close();
  }
});

test('presence, activity relay, state acknowledgement and surface updates reach the right members', async () => {
  const owner = await signUp(server.base, 'owner');
  const member = await signUp(server.base, 'member');
  const outsider = await signUp(server.base, 'outsider');
  assert.equal((await api(server.base, 'POST', '/economy/company', { name: 'Owner Co' }, owner.token)).status, 201);
  assert.equal((await api(server.base, 'POST', '/economy/company', { name: 'Else' }, outsider.token)).status, 201);
  const code = (await api(server.base, 'POST', '/coop/invite', undefined, owner.token)).body.token;

  const ownerSocket = connect(owner.token);
  await next(ownerSocket, 'connect');
  const outsiderSocket = connect(outsider.token);
  await next(outsiderSocket, 'connect');
  const outsiderSaw = ['member_presence', 'player_activity', 'surface_update'].map((e) => record(outsiderSocket, e));

  // Joining announces the new member to the members online.
  const joined = next(ownerSocket, 'member_presence');
  assert.equal((await api(server.base, 'POST', `/coop/join/${code}`, undefined, member.token)).status, 200);
  assert.deepEqual(await joined, { playerId: member.id, online: false });

  let state = await ownerSocket.emitWithAck('request_state');
  assert.deepEqual(state, { members: [
    { playerId: owner.id, username: 'owner', online: true, role: 'owner' },
    { playerId: member.id, username: 'member', online: false, role: 'member' },
  ] });

  // First socket of a player: online; a second socket changes nothing; the last one closing: offline.
  const online = next(ownerSocket, 'member_presence');
  const memberSocket = connect(member.token);
  await next(memberSocket, 'connect');
  assert.deepEqual(await online, { playerId: member.id, online: true });
  const presenceSeen = record(ownerSocket, 'member_presence');
  const secondSocket = connect(member.token);
  await next(secondSocket, 'connect');

  state = await memberSocket.emitWithAck('request_state');
  assert.equal(state.members.find((m) => m.playerId === member.id).online, true);

  // Activity goes to the other members with the sender's real id, never back to the sender.
  const memberEcho = record(memberSocket, 'player_activity');
  const activity = next(ownerSocket, 'player_activity');
  memberSocket.emit('player_activity', { activity: 'surface', planetId: 3, planetName: 'Oamorra', playerId: 999 });
  assert.deepEqual(await activity, { activity: 'surface', planetId: 3, planetName: 'Oamorra', playerId: member.id });
  const back = next(ownerSocket, 'player_activity');
  memberSocket.emit('player_activity', { activity: 'system' });
  assert.deepEqual(await back, { activity: 'system', playerId: member.id });

  // A placement by the owner tells every member's socket which planet changed.
  const updates = [ownerSocket, memberSocket, secondSocket].map((s) => next(s, 'surface_update'));
  const placed = await api(server.base, 'POST', '/surface/planets/1/facilities',
    { facilityType: 'mining_building', phi: 0.5, theta: 0.5 }, owner.token);
  assert.equal(placed.status, 201);
  for (const update of await Promise.all(updates)) assert.deepEqual(update, { planetId: 1 });

  const offline = next(ownerSocket, 'member_presence');
  secondSocket.close();
  // The acknowledgement proves the server handled the close before we look.
  await ownerSocket.emitWithAck('request_state');
  assert.deepEqual(presenceSeen, []);
  memberSocket.close();
  assert.deepEqual(await offline, { playerId: member.id, online: false });

  await outsiderSocket.emitWithAck('request_state');
  assert.deepEqual(memberEcho, []);
  assert.deepEqual(outsiderSaw, [[], [], []]);
  ownerSocket.close();
  outsiderSocket.close();
});

test('heartbeats keep a live client connected across many ping intervals', async () => {
  const player = await signUp(server.base, 'steady');
  const socket = connect(player.token);
  await next(socket, 'connect');
  for (let i = 0; i < 5; i += 1) await next(socket.io.engine, 'ping');
  assert.equal(socket.connected, true);
  socket.close();
});

// Opens a raw Engine.IO WebSocket and resolves with it and its open packet.
function rawSession() {
  const ws = new WebSocket(`${server.base.replace('http', 'ws')}/socket.io/?EIO=4&transport=websocket`);
  const frames = [];
  ws.on('message', (data) => frames.push(String(data)));
  return new Promise((resolve, reject) => {
    ws.once('error', reject);
    ws.once('message', (data) => resolve({ ws, frames, open: String(data) }));
  });
}

test('raw Engine.IO sessions: open packet, silent peers and protocol violations are closed', async () => {
  const player = await signUp(server.base, 'rawuser');

  const silent = await rawSession();
  assert.match(silent.open, /^0\{/);
  const open = JSON.parse(silent.open.slice(1));
  assert.deepEqual(open.upgrades, []);
  assert.equal(open.pingInterval, 200);
  assert.equal(open.pingTimeout, 300);
  assert.equal(open.maxPayload, 1000000);
  silent.ws.send(`40${JSON.stringify({ token: player.token })}`);
  await next(silent.ws, 'close');  // it never answers the ping
  assert.ok(silent.frames.some((f) => /^40\{"sid":"[^"]+"\}$/.test(f)), silent.frames.join(' | '));
  assert.ok(silent.frames.includes('2'));

  for (const violation of ['42["request_state"]', '2', '49', 'x', '40{"token":"x"', '42["connect"]']) {
    const session = await rawSession();
    if (violation === '42["connect"]') {
      session.ws.send(`40${JSON.stringify({ token: player.token })}`);
      await next(session.ws, 'message');
    }
    session.ws.send(violation);
    await next(session.ws, 'close');
  }

  // An ack id of 0 is an ack request like any other.
  const acked = await rawSession();
  acked.ws.send(`40${JSON.stringify({ token: player.token })}`);
  await next(acked.ws, 'message');
  acked.ws.send('420["request_state"]');
  const [reply] = await next(acked.ws, 'message');
  assert.match(String(reply), /^430\[\{"members":\[\]\}\]$/);
  acked.ws.close();
});

test('a terminated server closes its sessions and exits cleanly', async () => {
  const own = await startServer(binary);
  const r = await api(own.base, 'POST', '/auth/register',
    { username: 'leaver', email: 'l@example.org', password: 'password-1' });
  const sockets = [0, 1, 2].map(() => io(own.base, { transports: ['websocket'], auth: { token: r.body.accessToken },
    reconnection: false, forceNew: true }));
  await Promise.all(sockets.map((s) => next(s, 'connect')));
  const closed = sockets.map((s) => next(s, 'disconnect'));
  assert.equal(await own.stop(), 0);
  await Promise.all(closed);
});
