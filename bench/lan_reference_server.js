// The reference for bench_lan: Node's own http server sending the same
// "/ping" reply as the application's LAN server, one request per connection.
// Prints the port it listens on.
const http = require('node:http');

const body = '{"ok":true,"app":"Quelvane"}';
const headers = {
  'Content-Type': 'application/json; charset=utf-8',
  'Content-Length': Buffer.byteLength(body),
  'Connection': 'close',
  'Cache-Control': 'no-store',
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
  'Access-Control-Allow-Headers': 'content-type, x-qel-token',
};

const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    res.sendDate = false;
    res.writeHead(200, headers);
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
