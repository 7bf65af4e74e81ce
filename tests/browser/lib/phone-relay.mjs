// A fake phone relay for the phone page's remote mode (the reference relay
// with a real clinic side is tests/relay/relay.mjs): it publishes the
// build's copy of the page at "/qel/m/" with qel-remote.js beside it, keeps
// pair boxes at "/qel/relay/pair/<box>", and plays the clinic PC on the
// relay socket "/qel/relay/ws" with the real qel-remote.js.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { PAGE_TEMPLATE } from './phone-stub.mjs';
import { publishedPhonePage } from '../../../tools/build-frontend.mjs';

const require = createRequire(import.meta.url);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const R = require(path.join(repoRoot, 'frontend/qel-remote.js'));
const REMOTE_JS = fs.readFileSync(path.join(repoRoot, 'frontend/qel-remote.js'), 'utf8');
// The copy the front-end build makes for the web host.
const PUBLISHED = publishedPhonePage(PAGE_TEMPLATE, { version: '0.20.0', webHost: 'quelvane.example' });

// Answers the web host's phone page and its qel-remote.js at "/qel/m/";
// false for any other path.
export function servePublishedPage(req, res) {
  const { pathname } = new URL(req.url, 'http://x');
  if (pathname === '/qel/m/' || pathname === '/qel/m/index.html') {
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(PUBLISHED);
  } else if (pathname === '/qel/m/qel-remote.js') {
    res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' });
    res.end(REMOTE_JS);
  } else return false;
  return true;
}

export async function startRelay() {
  const relay = {
    pc: true,              // whether the clinic PC is "connected"
    boxes: new Map(),      // box -> { status } or { env }
    devices: new Map(),    // device id -> { key (device key text), secret hash }
    sockets: [],           // every device socket: { ws, query, protocols, frames }
    claim: null,           // optional override: (msg, sock) => true when handled
    onConnect: null,       // optional override on a device socket's connection
    answer: (op) => ({ ok: true }), // the clinic's answers: (op, payload, sess) => reply object
    requests: [],          // opened requests { op, payload, sess, cap }
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (servePublishedPage(req, res)) return;
    if (url.pathname.startsWith('/qel/relay/pair/')) {
      const box = relay.boxes.get(url.pathname.slice('/qel/relay/pair/'.length));
      if (!box) { res.writeHead(404); res.end('{}'); return; }
      if (box.status) { res.writeHead(box.status); res.end(box.raw || '{}'); return; }
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(box.env));
    } else { res.writeHead(404); res.end(); }
  });
  const wss = new WebSocketServer({ server, path: '/qel/relay/ws', handleProtocols: (set) => (set.has('qelv1') ? 'qelv1' : false) });
  wss.on('connection', (ws, req) => {
    const query = Object.fromEntries(new URL(req.url, 'http://x').searchParams);
    const protocols = String(req.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim());
    const sock = { ws, query, protocols, frames: [] };
    relay.sockets.push(sock);
    ws.on('message', async (data) => {
      const text = data.toString();
      sock.frames.push(text);
      if (text === 'ping') { ws.send('pong'); return; }
      const m = JSON.parse(text);
      if (m.t === 'req' && m.pair === 1) {
        if (relay.claim && relay.claim(m, sock)) return;
        ws.send(JSON.stringify(await answerClaim(relay, m, query.dev)));
      } else if (m.t === 'req') {
        const dev = relay.devices.get(query.dev);
        const opened = await R.open(dev.key, 'q', query.dev, m.id, m);
        relay.requests.push(opened);
        const reply = await relay.answer(opened.op, opened.payload, opened.sess);
        if (reply === null) return;
        if (reply && reply.relay) { ws.send(JSON.stringify({ id: m.id, ...reply.relay })); return; }
        const env = await R.seal(dev.key, 'r', query.dev, m.id, reply, { zip: opened.cap && opened.cap.zip });
        ws.send(JSON.stringify({ t: 'res', id: m.id, ...env }));
      } else if (m.t === 'getsnap') {
        const dev = relay.devices.get(query.dev);
        if (!relay.snapshot || !dev) { ws.send(JSON.stringify({ t: 'snap', none: true })); return; }
        const env = await R.seal(dev.key, 's', query.dev, '', relay.snapshot);
        ws.send(JSON.stringify({ t: 'snap', ...env }));
      }
    });
    if (relay.onConnect && relay.onConnect(sock)) return;
    ws.send(JSON.stringify({ t: 'hello', pc: relay.pc }));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  relay.origin = `http://127.0.0.1:${port}`;
  relay.pageUrl = `${relay.origin}/qel/m/`;
  relay.devSockets = () => relay.sockets.filter((s) => s.query.role === 'dev');
  // Puts a pair box for a new code, as the clinic PC does on "add phone".
  relay.newPairing = async (name = 'คลินิกนอก', over = {}) => {
    const code = R.newCode();
    const box = R.codeBox(code);
    const content = { s: R.newId(), d: R.newId(), a: R.newSecret(), n: name, ...over };
    const pk = await R.pairKey(code);
    relay.boxes.set(box, { env: await R.seal(pk, 'pair', box, '', content) });
    relay.pending = { code, box, content, pk };
    return { code, box, content };
  };
  relay.close = () => { for (const c of wss.clients) c.terminate(); wss.close(); server.closeAllConnections(); return new Promise((r) => server.close(r)); };
  return relay;
}

async function answerClaim(relay, m, dev) {
  const { pk, content } = relay.pending;
  const claim = await R.open(pk, 'claim', dev, m.id, m);
  const kp = await R.ecdhPair();
  const key = await R.ecdhKey(kp.priv, claim.claim.pub, content.d);
  relay.devices.set(content.d, { key, hash: claim.claim.h });
  const env = await R.seal(pk, 'claimok', dev, m.id, { ok: true, pub: kp.pub, shop: content.n, label: 'มือถือหมอ' });
  return { t: 'res', id: m.id, ...env };
}
