// Runs a test file with node's test runner, or reports a skip (exit 77) when the
// pinned npm packages have not been installed yet, or when the PostgreSQL variant is
// asked for without a cluster to run it on.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');
const fs = require('node:fs');
const { storeUnavailable } = require('./server_harness');

const [testFile, ...rest] = process.argv.slice(2);
const modules = path.join(__dirname, '..', 'node_modules', 'socket.io-client');
if (!fs.existsSync(modules)) {
  console.log('socket.io-client is not installed: run `npm ci` in tests/interop');
  process.exit(77);
}
const unavailable = storeUnavailable();
if (unavailable) {
  console.log(unavailable);
  process.exit(77);
}
const result = spawnSync(process.execPath, [testFile, ...rest], { stdio: 'inherit' });
process.exit(result.status === null ? 1 : result.status);
