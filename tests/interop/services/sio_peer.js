// Official Socket.IO server used as the reference peer of our realtime client.
// Prints "PORT <n>" once listening; reads commands on stdin, one per line:
//   drop                  close every client's transport (the client should reconnect)
//   garbage               send a frame no Engine.IO peer may send
//   emit <event> <json>   emit to every connected client
//   count                 print "COUNT <connections so far>"
// and reports "CONNECTED <user>" and "ACTIVITY <json>" on stdout.
'use strict';

const http = require('http');
const readline = require('readline');
const { Server } = require('socket.io');

const users = { 'good-token': 'ada', 'second-token': 'bob' };
const server = http.createServer();
const io = new Server(server, { transports: ['websocket'] });
let connections = 0;

io.use((socket, next) => {
  const user = users[socket.handshake.auth && socket.handshake.auth.token];
  if (!user) {
    next(new Error('Not authorized'));
    return;
  }
  socket.data.user = user;
  next();
});

io.on('connection', (socket) => {
  connections += 1;
  console.log(`CONNECTED ${socket.data.user}`);
  socket.emit('member_presence', { playerId: 2, online: true });
  socket.on('request_state', (ack) => {
    if (typeof ack === 'function') {
      ack({ members: [{ playerId: 1, username: socket.data.user, online: true, role: 'owner' }] });
    }
  });
  socket.on('player_activity', (payload) => {
    console.log(`ACTIVITY ${JSON.stringify(payload)}`);
    socket.emit('player_activity', Object.assign({}, payload, { playerId: socket.data.user }));
  });
});

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  const [command, event, ...rest] = line.trim().split(' ');
  if (command === 'drop') {
    for (const socket of io.sockets.sockets.values()) socket.conn.close();
  } else if (command === 'garbage') {
    for (const socket of io.sockets.sockets.values()) socket.conn.transport.socket.send('9not a packet');
  } else if (command === 'emit') {
    io.emit(event, rest.length ? JSON.parse(rest.join(' ')) : undefined);
  } else if (command === 'count') {
    console.log(`COUNT ${connections}`);
  }
});
lines.on('close', () => process.exit(0));

server.listen(0, '127.0.0.1', () => console.log(`PORT ${server.address().port}`));
