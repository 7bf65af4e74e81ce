// A phone in Node for protocol tests: pairs with a code through the relay and
// talks to it in the phone role, as the phone page does, with QelRemote.
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';
import { until as waitUntil } from '../browser/lib/phone-stub.mjs';

// Waits for a condition; the generous bound only keeps a broken build from hanging.
export const until = (check, what, ms = 20000) => waitUntil(check, what, ms);

const require = createRequire(import.meta.url);
const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const R = require(path.join(repoRoot, 'frontend/qel-remote.js'));

// A socket in the phone role that records frames and its close code.
export function phoneSocket(relay, { shop, dev, secret }) {
  const ws = new WebSocket(`${relay.wsUrl}?role=dev&shop=${encodeURIComponent(shop)}&dev=${encodeURIComponent(dev)}`, ['qelv1', 'd.' + secret]);
  const sock = { ws, frames: [], closed: null };
  ws.on('message', (data) => { try { sock.frames.push(JSON.parse(data.toString())); } catch { sock.frames.push(data.toString()); } });
  ws.on('close', (code) => { sock.closed = code; });
  ws.on('error', () => {});
  sock.next = (pred, what) => until(() => sock.frames.find(pred), what);
  sock.send = (msg) => ws.send(JSON.stringify(msg));
  return sock;
}

// Pairs by code as the phone page does; resolves with the stored pairing
// {shop, dev, secret, key, answer} or rejects with the claim's failure.
export async function pairByCode(relay, code) {
  const norm = R.normCode(code);
  const box = R.codeBox(norm);
  const res = await fetch(`${relay.origin}/qel/relay/pair/${box}`, { cache: 'no-store' });
  if (res.status !== 200) throw new Error('pair box ' + res.status);
  const pk = await R.pairKey(norm);
  const info = await R.open(pk, 'pair', box, '', await res.json());
  if (!info) throw new Error('BAD_CODE');
  const secret = R.newSecret();
  const kp = await R.ecdhPair();
  const sock = phoneSocket(relay, { shop: info.s, dev: info.d, secret: info.a });
  const hello = await sock.next((m) => m.t === 'hello', 'claim hello');
  if (!hello.pc) throw new Error('PC_OFF');
  const id = R.newId().slice(0, 16);
  const env = await R.seal(pk, 'claim', info.d, id, { claim: { pub: kp.pub, h: await R.hash(secret) }, cap: { zip: true } });
  sock.send({ t: 'req', id, pair: 1, iv: env.iv, c: env.c });
  const answer = await sock.next((m) => m.id === id, 'claim answer');
  sock.ws.close();
  if (answer.err) throw new Error(answer.err);
  const ok = await R.open(pk, 'claimok', info.d, id, answer);
  if (!ok || ok.ok !== true) throw new Error('BAD_CODE');
  return { shop: info.s, dev: info.d, secret, key: await R.ecdhKey(kp.priv, ok.pub, info.d), answer: ok, info };
}

// One sealed request on an open phone socket; resolves with the relay's
// message and the opened reply (null when it does not open).
export async function call(sock, pairing, op, payload = {}, { sess = '', id = R.newId().slice(0, 16), zip = false } = {}) {
  const env = await R.seal(pairing.key, 'q', pairing.dev, id, { op, payload, cap: { zip }, sess });
  const msg = { t: 'req', id, iv: env.iv, c: env.c };
  sock.send(msg);
  const res = await sock.next((m) => (m.t === 'res' || m.t === 'off') && m.id === id, 'answer to ' + op);
  sock.frames.splice(sock.frames.indexOf(res), 1);
  const reply = res.t === 'res' && !res.err ? await R.open(pairing.key, 'r', pairing.dev, id, res) : null;
  return { res, reply, sent: msg };
}
