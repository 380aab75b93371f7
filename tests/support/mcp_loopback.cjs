// Loaded with `node --require` before a test's MCP server: every server it starts listens on
// 127.0.0.1 only, and the port it got is written to standard output as "ZOVANE_TEST_PORT {port}".
'use strict';
const net = require('node:net');
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === 'number' || typeof args[0] === 'string') {
    const host = typeof args[1] === 'string' ? 1 : 0;
    if (host) args[1] = '127.0.0.1';
    else args.splice(1, 0, '127.0.0.1');
  }
  this.once('listening', () => {
    process.stdout.write(`ZOVANE_TEST_PORT ${this.address().port}\n`);
  });
  return listen.apply(this, args);
};
