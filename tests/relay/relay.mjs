// A reference phone relay for tests: both roles of docs/relay-protocol.md
// (the phone role as the phone page fixes it, the clinic role as designed),
// in memory, on loopback only. It holds no key; secrets are kept as their
// QelRemote.hash digest.
//
//   const relay = await startRelay({ site })   // site(req, res) -> true when it answered
//   relay.wsUrl, relay.origin, relay.close()
//   relay.alter = (to, msg) => msg             // test hook: change a message on its way
import http from 'node:http';
import path from 'node:path';
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';

const require = createRequire(import.meta.url);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const R = require(path.join(repoRoot, 'frontend/qel-remote.js'));

const PAIR_BOX_MS = 15 * 60 * 1000;
const BOX_FETCHES_PER_MINUTE = 20;
const WS_PATH = '/qel/relay/ws';
const PAIR_PATH = '/qel/relay/pair/';
export const CLOSE = Object.freeze({
  UNKNOWN_DEVICE: 4002, BAD_DEVICE_SECRET: 4004, PAUSED: 4005,
  BAD_HANDSHAKE: 4001, BAD_CLINIC_SECRET: 4003, TAKEN_OVER: 4006,
});

const sameDigest = (a, b) => typeof a === 'string' && typeof b === 'string' && a.length === b.length
  && crypto.timingSafeEqual(Buffer.from(a), Buffer.from(b));
const isBox = (s) => typeof s === 'string' && /^[2-9A-HJ-NP-Z]{4}$/.test(s);
const envelopeOf = (m) => {
  const env = { iv: m.iv, c: m.c };
  if (m.z) env.z = 1;
  return env;
};

export async function startRelay({ site = null, now = () => Date.now() } = {}) {
  // shop id -> { hash, pc: socket|null, devices: Map(dev -> {hash, paused, snap}),
  //              pending: Map(dev -> {box, hash, until}), waiting: Map(dev|id -> {phone, id}) }
  const shops = new Map();
  const boxes = new Map(); // box -> { shop, dev, env, until, fetches: [times] }
  const relay = {
    shops, boxes,
    alter: (to, msg) => msg,
    log: [], // every message handled: { from: 'pc'|'dev', msg }
  };

  const send = (ws, to, msg) => {
    const out = relay.alter(to, msg);
    if (out && ws.readyState === ws.OPEN) ws.send(typeof out === 'string' ? out : JSON.stringify(out));
  };
  const phoneSockets = (shop, dev) => [...wss.clients].filter((c) => c.qel && c.qel.role === 'dev' && c.qel.shop === shop
    && (dev === undefined || c.qel.dev === dev));
  const livePending = (shop, dev) => {
    const p = shop.pending.get(dev);
    if (p && p.until <= now()) { shop.pending.delete(dev); boxes.delete(p.box); return null; }
    return p || null;
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://relay');
    if (req.method === 'GET' && url.pathname.startsWith(PAIR_PATH)) {
      answerPairBox(decodeURIComponent(url.pathname.slice(PAIR_PATH.length)), res);
      return;
    }
    if (site && site(req, res)) return;
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  });

  function answerPairBox(name, res) {
    const box = boxes.get(name);
    const json = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json', 'cache-control': 'no-store' });
      res.end(JSON.stringify(body));
    };
    if (!box || box.until <= now()) { if (box) boxes.delete(name); json(404, {}); return; }
    box.fetches = box.fetches.filter((t) => t > now() - 60000);
    if (box.fetches.length >= BOX_FETCHES_PER_MINUTE) { json(429, {}); return; }
    box.fetches.push(now());
    json(200, box.env);
  }

  const wss = new WebSocketServer({
    server, path: WS_PATH, maxPayload: 8 * 1024 * 1024,
    handleProtocols: (offered) => (offered.has('qelv1') ? 'qelv1' : false),
  });

  wss.on('connection', async (ws, req) => {
    const query = new URL(req.url, 'http://relay').searchParams;
    const offered = String(req.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim());
    ws.on('error', () => {});
    if (query.get('role') === 'pc') await admitClinic(ws, query, offered);
    else if (query.get('role') === 'dev') await admitPhone(ws, query, offered);
    else ws.close(CLOSE.BAD_HANDSHAKE);
  });

  // ---- clinic role ----------------------------------------------------------
  async function admitClinic(ws, query, offered) {
    const shopId = query.get('shop');
    const secret = (offered[1] || '').startsWith('c.') ? offered[1].slice(2) : '';
    if (!R.isId(shopId) || !R.isSecret(secret)) { ws.close(CLOSE.BAD_HANDSHAKE); return; }
    const digest = await R.hash(secret);
    let shop = shops.get(shopId);
    if (!shop) {
      shop = { hash: digest, pc: null, devices: new Map(), pending: new Map(), waiting: new Map() };
      shops.set(shopId, shop);
    } else if (!sameDigest(shop.hash, digest)) { ws.close(CLOSE.BAD_CLINIC_SECRET); return; }
    const before = shop.pc;
    ws.qel = { role: 'pc', shop: shopId };
    shop.pc = ws;
    if (before) before.close(CLOSE.TAKEN_OVER);
    ws.on('message', (data, binary) => { if (!binary) onClinicFrame(shopId, shop, ws, data.toString()); });
    ws.on('close', () => {
      if (shop.pc !== ws) return;
      shop.pc = null;
      for (const { phone, id } of shop.waiting.values()) send(phone, 'dev', { t: 'off', id });
      shop.waiting.clear();
      for (const phone of phoneSockets(shopId)) send(phone, 'dev', { t: 'pc', on: false });
    });
    send(ws, 'pc', { t: 'hello' });
    for (const phone of phoneSockets(shopId)) if (!phone.qel.pending) send(phone, 'dev', { t: 'pc', on: true });
  }

  function onClinicFrame(shopId, shop, ws, text) {
    if (shop.pc !== ws) return;
    if (text === 'ping') { ws.send('pong'); return; }
    let m;
    try { m = JSON.parse(text); } catch { return; }
    if (!m || typeof m !== 'object') return;
    relay.log.push({ from: 'pc', msg: m });
    if (m.t === 'devs' && Array.isArray(m.list)) setDevices(shopId, shop, m.list);
    else if (m.t === 'pairbox') putPairBox(shopId, shop, ws, m);
    else if (m.t === 'unbox' && isBox(m.box)) dropPairBox(shopId, shop, m.box);
    else if (m.t === 'res' && typeof m.id === 'string' && typeof m.dev === 'string') answerPhone(shopId, shop, m);
    else if (m.t === 'snap' && shop.devices.has(m.dev) && typeof m.iv === 'string' && typeof m.c === 'string') {
      shop.devices.get(m.dev).snap = envelopeOf(m);
      for (const phone of phoneSockets(shopId, m.dev)) if (!phone.qel.pending) send(phone, 'dev', { t: 'snapat' });
    }
  }

  function setDevices(shopId, shop, list) {
    const next = new Map();
    for (const d of list) {
      if (!d || !R.isId(d.dev) || typeof d.h !== 'string') continue;
      const had = shop.devices.get(d.dev);
      next.set(d.dev, { hash: d.h, paused: d.paused === true, snap: had ? had.snap : null });
    }
    shop.devices = next;
    for (const phone of phoneSockets(shopId)) {
      if (phone.qel.pending) continue;
      const dev = next.get(phone.qel.dev);
      if (!dev) phone.close(CLOSE.UNKNOWN_DEVICE);
      else if (dev.paused) phone.close(CLOSE.PAUSED);
    }
  }

  function putPairBox(shopId, shop, ws, m) {
    const ack = (extra) => send(ws, 'pc', { t: 'ack', ref: m.ref, ...extra });
    if (!isBox(m.box) || !R.isId(m.dev) || typeof m.h !== 'string' || typeof m.iv !== 'string' || typeof m.c !== 'string') {
      ack({ err: 'BAD_INPUT' });
      return;
    }
    const taken = boxes.get(m.box);
    if (taken && taken.until > now()) { ack({ err: 'BOX_TAKEN' }); return; }
    const until = now() + PAIR_BOX_MS;
    boxes.set(m.box, { shop: shopId, dev: m.dev, env: envelopeOf(m), until, fetches: [] });
    shop.pending.set(m.dev, { box: m.box, hash: m.h, until });
    ack({ ok: true });
  }

  function dropPairBox(shopId, shop, name) {
    const box = boxes.get(name);
    if (!box || box.shop !== shopId) return;
    boxes.delete(name);
    shop.pending.delete(box.dev);
    for (const phone of phoneSockets(shopId, box.dev)) if (phone.qel.pending) phone.close(CLOSE.UNKNOWN_DEVICE);
  }

  function answerPhone(shopId, shop, m) {
    const key = m.dev + '|' + m.id;
    const phone = shop.waiting.get(key)?.phone;
    if (!phone) return;
    shop.waiting.delete(key);
    const out = { t: 'res', id: m.id };
    if (typeof m.err === 'string') out.err = m.err;
    else Object.assign(out, envelopeOf(m));
    if (m.pair === 1 && out.err === undefined) {
      // The claim answer: the pending device becomes a paired phone, known
      // from now on by the digest of the phone's own new secret.
      const pending = livePending(shop, m.dev);
      if (!pending || !phone.qel.pending || typeof m.h !== 'string') return;
      {
        shop.pending.delete(m.dev);
        boxes.delete(pending.box);
        shop.devices.set(m.dev, { hash: m.h, paused: false, snap: null });
      }
    }
    send(phone, 'dev', out);
  }

  // ---- phone role -----------------------------------------------------------
  async function admitPhone(ws, query, offered) {
    const shopId = query.get('shop');
    const dev = query.get('dev');
    const secret = (offered[1] || '').startsWith('d.') ? offered[1].slice(2) : '';
    const shop = shops.get(shopId);
    if (!shop) { ws.close(CLOSE.UNKNOWN_DEVICE); return; }
    const digest = await R.hash(secret);
    const paired = shop.devices.get(dev);
    const pending = paired ? null : livePending(shop, dev);
    if (!paired && !pending) { ws.close(CLOSE.UNKNOWN_DEVICE); return; }
    if (!sameDigest((paired || pending).hash, digest)) { ws.close(CLOSE.BAD_DEVICE_SECRET); return; }
    if (paired && paired.paused) { ws.close(CLOSE.PAUSED); return; }
    ws.qel = { role: 'dev', shop: shopId, dev, pending: !!pending };
    ws.on('message', (data, binary) => { if (!binary) onPhoneFrame(shop, ws, data.toString()); });
    ws.on('close', () => {
      for (const [key, w] of shop.waiting) if (w.phone === ws) shop.waiting.delete(key);
    });
    send(ws, 'dev', { t: 'hello', pc: !!shop.pc });
  }

  function onPhoneFrame(shop, ws, text) {
    if (text === 'ping') { ws.send('pong'); return; }
    let m;
    try { m = JSON.parse(text); } catch { return; }
    if (!m || typeof m !== 'object') return;
    relay.log.push({ from: 'dev', msg: m });
    const { dev, pending } = ws.qel;
    if (m.t === 'getsnap' && !pending) {
      const snap = shop.devices.get(dev)?.snap;
      send(ws, 'dev', snap ? { t: 'snap', ...snap } : { t: 'snap', none: true });
    } else if (m.t === 'req' && typeof m.id === 'string' && m.id.length === 16 && (m.pair === 1) === pending) {
      if (!shop.pc) { send(ws, 'dev', { t: 'off', id: m.id }); return; }
      shop.waiting.set(dev + '|' + m.id, { phone: ws, id: m.id });
      const out = { t: 'req', dev, id: m.id };
      if (pending) out.pair = 1;
      send(shop.pc, 'pc', { ...out, iv: m.iv, c: m.c });
    }
  }

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  relay.origin = `http://127.0.0.1:${port}`;
  relay.wsUrl = `ws://127.0.0.1:${port}${WS_PATH}`;
  relay.phoneSockets = (shop, dev) => phoneSockets(shop, dev);
  relay.close = () => {
    for (const c of wss.clients) c.terminate();
    wss.close();
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  return relay;
}
