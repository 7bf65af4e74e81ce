// The clinic role of the relay protocol against the reference relay, on
// loopback: pairing, sealed requests and replies, replay and tampering,
// which request ids are forgotten, snapshots, pause and revoke.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startRelay } from '../relay/relay.mjs';
import { R, call, pairByCode, phoneSocket, until } from '../relay/test-phone.mjs';
import { startClinic } from '../relay/test-clinic.mjs';
import { openTestStore, owner, pet } from './lib/store-fixture.mjs';
import { answerOperation } from '../../frontend/app/lan/operations.js';
import { createPasses } from '../../frontend/app/lan/passes.js';
import { SEEN_INERT_MS } from '../../frontend/app/remote/relay-client.js';

const VIEW = { clinic: 'คลินิกทดสอบ', at: 1, today: { sales: 0, bills: 0, visits: 0, waiting: 0 }, queue: [], caps: { write: false } };

async function setup(options) {
  const relay = await startRelay();
  const clinic = await startClinic(relay, options);
  return { relay, clinic, done: async () => { clinic.close(); await relay.close(); } };
}

async function paired(relay, clinic, label = 'มือถือหมอเอ') {
  const shown = await clinic.client.addPhone(label);
  assert.ok(shown.code, JSON.stringify(shown));
  const pairing = await pairByCode(relay, shown.code);
  const sock = phoneSocket(relay, pairing);
  await sock.next((m) => m.t === 'hello', 'hello');
  // A new phone's first snapshot asks for its view: not one of the phone's requests.
  await until(() => clinic.calls.some((c) => c.caller.device === pairing.dev && c.request.op === 'm.view'), 'first snapshot');
  clinic.calls.length = 0;
  return { shown, pairing, sock };
}

test('pairing by code: the pair box, the claim answered once, the key kept as a non-extractable key', async () => {
  const { relay, clinic, done } = await setup();
  try {
    const shown = await clinic.client.addPhone('มือถือหมอเอ');
    assert.match(shown.code, /^[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$/);
    assert.equal(shown.link, `${relay.origin}/qel/m/#c=${R.normCode(shown.code)}`);
    const { shop, dev, answer, info, secret } = await pairByCode(relay, shown.code);
    assert.equal(info.n, 'คลินิกทดสอบ');
    assert.ok(R.isId(shop) && R.isId(dev) && R.isSecret(info.a));
    assert.deepEqual([answer.shop, answer.label], ['คลินิกทดสอบ', 'มือถือหมอเอ']);
    // The relay keeps digests only; the clinic keeps the key as a key object.
    const kept = relay.shops.get(shop);
    assert.equal(kept.devices.get(dev).hash, await R.hash(secret));
    const [phone] = await clinic.store.phones();
    assert.equal(phone.key.constructor.name, 'CryptoKey');
    assert.equal(phone.key.extractable, false);
    assert.ok(!JSON.stringify(await clinic.store.phones()).includes(secret));
    const listed = await clinic.client.phones();
    assert.deepEqual(Object.keys(listed[0]).sort(), ['added', 'allowEdit', 'dev', 'label', 'lastSeen', 'paused']);
    // The code served one claim: the box is gone at the relay.
    assert.equal((await fetch(`${relay.origin}/qel/relay/pair/${R.codeBox(R.normCode(shown.code))}`)).status, 404);
    // The box's one-time secret no longer opens a socket.
    const again = phoneSocket(relay, { shop, dev, secret: info.a });
    await until(() => again.closed, 'one-time secret refused');
    assert.equal(again.closed, 4004);
  } finally { await done(); }
});

test('claims refused: cancelled, not opening, expired; a pair box fetched too often', async () => {
  let clock = Date.now();
  const { relay, clinic, done } = await setup({ now: () => clock });
  try {
    // Cancelled on the PC: the box is gone, a claim socket is refused.
    let shown = await clinic.client.addPhone();
    const box = R.codeBox(R.normCode(shown.code));
    clinic.client.cancelPairing();
    await until(async () => (await fetch(`${relay.origin}/qel/relay/pair/${box}`)).status === 404, 'box dropped');

    // A claim with a key that is not the code's: BAD_CODE, and the code still serves.
    shown = await clinic.client.addPhone();
    const p = clinic.client.pairing();
    const res = await fetch(`${relay.origin}/qel/relay/pair/${R.codeBox(R.normCode(shown.code))}`);
    const info = await R.open(await R.pairKey(R.normCode(shown.code)), 'pair', R.codeBox(R.normCode(shown.code)), '', await res.json());
    assert.equal(info.d, p.dev);
    const claimSock = phoneSocket(relay, { shop: info.s, dev: info.d, secret: info.a });
    await claimSock.next((m) => m.t === 'hello' && m.pc === true, 'claim hello');
    const wrongKey = await R.pairKey('23456789ABCD');
    const env = await R.seal(wrongKey, 'claim', info.d, 'AAAAAAAAAAAAAAAA', { claim: { pub: 'x', h: R.newSecret() }, cap: { zip: false } });
    claimSock.send({ t: 'req', id: 'AAAAAAAAAAAAAAAA', pair: 1, ...env });
    assert.equal((await claimSock.next((m) => m.t === 'res', 'claim refused')).err, 'BAD_CODE');
    claimSock.ws.close();

    // Fifteen minutes later the clinic refuses the claim as expired.
    clock += 15 * 60 * 1000;
    await assert.rejects(pairByCode(relay, shown.code), /PAIR_EXPIRED/);
    assert.equal(clinic.client.pairing(), null);

    // Fetching one box again and again is limited.
    shown = await clinic.client.addPhone();
    const boxUrl = `${relay.origin}/qel/relay/pair/${R.codeBox(R.normCode(shown.code))}`;
    const statuses = [];
    for (let i = 0; i < 21; i++) statuses.push((await fetch(boxUrl)).status);
    assert.deepEqual(statuses, [...Array(20).fill(200), 429]);
  } finally { await done(); }
});

test('requests: answered under the same id, caller of kind remote, compressed only when the phone can', async () => {
  const { relay, clinic, done } = await setup();
  try {
    const big = 'ข้อมูล'.repeat(400);
    clinic.answer = async (request) => (request.op === 'm.view' ? { ok: true, view: { ...VIEW, note: big } } : { ok: false, reason: 'NOT_FOUND' });
    const { pairing, sock } = await paired(relay, clinic);
    const zipped = await call(sock, pairing, 'm.view', {}, { sess: 'PASS', zip: true });
    assert.equal(zipped.res.z, 1);
    assert.equal(zipped.reply.view.note, big);
    const plain = await call(sock, pairing, 'm.view', {}, { zip: false });
    assert.equal(plain.res.z, undefined);
    assert.equal(plain.reply.view.note, big);
    const missing = await call(sock, pairing, 'm.pet', { id: 'x' });
    assert.deepEqual(missing.reply, { ok: false, reason: 'NOT_FOUND' });
    assert.deepEqual(clinic.calls.map((c) => [c.request.op, c.caller.kind, c.caller.device, c.caller.pass, c.caller.compress]), [
      ['m.view', 'remote', pairing.dev, 'PASS', true],
      ['m.view', 'remote', pairing.dev, '', false],
      ['m.pet', 'remote', pairing.dev, '', false],
    ]);
    assert.deepEqual(clinic.calls[2].request, { op: 'm.pet', payload: { id: 'x' } });
  } finally { await done(); }
});

test('a replayed request and a tampered one are refused, and neither runs the operation', async () => {
  const { relay, clinic, done } = await setup();
  try {
    const { pairing, sock } = await paired(relay, clinic);
    const first = await call(sock, pairing, 'm.queue', { id: 'q1' });
    assert.deepEqual(first.reply, { ok: true });
    // The same envelope again, as a relay replaying it would send it.
    sock.send(first.sent);
    const replay = await sock.next((m) => m.t === 'res' && m.id === first.sent.id, 'replay answer');
    assert.equal(replay.err, 'REPLAY');
    // One byte of the ciphertext flipped on its way to the clinic.
    relay.alter = (to, msg) => {
      if (to !== 'pc' || msg.t !== 'req') return msg;
      const bytes = R.unb64u(msg.c);
      bytes[3] ^= 1;
      return { ...msg, c: R.b64u(bytes) };
    };
    const tampered = await call(sock, pairing, 'm.visit', { petId: 'p1' });
    assert.equal(tampered.res.err, 'BAD_KEY');
    // Another phone's envelope under this phone's device id does not open either.
    relay.alter = (to, msg) => msg;
    const other = { ...pairing, key: R.b64u(crypto.getRandomValues(new Uint8Array(32))) };
    assert.equal((await call(sock, other, 'm.view')).res.err, 'BAD_KEY');
    assert.deepEqual(clinic.calls.map((c) => c.request.op), ['m.queue']);
    // A tampered reply does not open on the phone.
    relay.alter = (to, msg) => {
      if (to !== 'dev' || msg.t !== 'res' || !msg.c) return msg;
      const bytes = R.unb64u(msg.c);
      bytes[0] ^= 0x80;
      return { ...msg, c: R.b64u(bytes) };
    };
    const badReply = await call(sock, pairing, 'm.view');
    assert.ok(badReply.res.c);
    assert.equal(badReply.reply, null);
  } finally { await done(); }
});

test('request ids are forgotten only once their request cannot act again: a write replayed after its pass ended writes nothing', async () => {
  let clock = Date.parse('2026-12-17T03:00:00Z');
  const passes = createPasses({ now: () => clock });
  const records = await openTestStore();
  const { saved: [o] } = await records.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { saved: [p] } = await records.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }]);
  const { relay, clinic, done } = await setup({ now: () => clock, hasLivePass: (dev) => passes.hasLive(dev) });
  clinic.answer = (request, caller) => answerOperation(request, caller, { stores: { as: records.as }, passes, now: () => clock });
  try {
    const { pairing, sock } = await paired(relay, clinic);
    await clinic.client.allowEdit(pairing.dev, true);
    // The same envelope again, as a relay that kept it would send it: REPLAY,
    // or the reply when the clinic answers it.
    const again = async ({ sent }) => {
      sock.send(sent);
      const res = await sock.next((m) => m.t === 'res' && m.id === sent.id, 'answer to the replay');
      sock.frames.splice(sock.frames.indexOf(res), 1);
      return res.err ?? (await R.open(pairing.key, 'r', pairing.dev, sent.id, res));
    };
    const visits = async () => (await records.query('visits', 'petId', { eq: p.id })).length;
    const failedPins = async () => (await records.as(null).listUsers()).find((u) => u.role === 'owner').failedPins ?? 0;

    const read = await call(sock, pairing, 'm.view');
    const wrongPin = await call(sock, pairing, 'm.login', { pin: '9999', user: '' });
    assert.deepEqual(wrongPin.reply, { ok: false, reason: 'BAD_PIN' });
    const login = await call(sock, pairing, 'm.login', { pin: '1234', user: '' });
    const { sess } = login.reply;
    const write = await call(sock, pairing, 'm.visit', { ownerId: o.id, petId: p.id, visit: { symptoms: 'ไอ' } }, { sess });
    assert.deepEqual(write.reply, { ok: true });
    assert.equal(await visits(), 1);

    // While the phone holds its pass, pruning forgets nothing of this hour.
    await clinic.client.pruneSeen();
    for (const sent of [read, wrongPin, login, write]) assert.equal(await again(sent), 'REPLAY');

    // The phone logs out (its logout carries no pass) and a day goes by.
    const logout = await call(sock, pairing, 'm.logout');
    assert.equal(passes.hasLive(pairing.dev), false);
    clock += SEEN_INERT_MS + 1;
    await clinic.client.pruneSeen();
    // The write's id is forgotten, and its pass with it: refused, nothing written.
    assert.deepEqual(await again(write), { ok: false, reason: 'NEED_LOGIN' });
    assert.equal(await visits(), 1);
    // A day-old read is answered again: it changes nothing.
    assert.equal((await again(read)).ok, true);
    // A login or logout acts without a pass: remembered for good, so a
    // replayed wrong PIN is never counted again.
    const failed = await failedPins();
    for (const sent of [wrongPin, login, logout]) assert.equal(await again(sent), 'REPLAY');
    assert.equal(await failedPins(), failed);
    assert.equal(passes.hasLive(pairing.dev), false);
  } finally {
    await done();
    records.close();
  }
});

test('snapshots: sealed for each phone after changes, at most once a minute, kept while the clinic is off', async () => {
  let clock = Date.now();
  const { relay, clinic, done } = await setup({ now: () => clock });
  try {
    let views = 0;
    clinic.answer = async (request, caller) => ({ ok: true, view: { ...VIEW, at: ++views, for: caller.device } });
    const a = await paired(relay, clinic, 'ก');
    const b = await paired(relay, clinic, 'ข');
    const snapOf = async (p) => {
      const stored = relay.shops.get(p.pairing.shop).devices.get(p.pairing.dev).snap;
      return stored ? R.open(p.pairing.key, 's', p.pairing.dev, '', stored) : null;
    };
    await until(async () => (await snapOf(a))?.for === a.pairing.dev && (await snapOf(b))?.for === b.pairing.dev, 'first snapshots');
    const before = views;
    clinic.client.recordsChanged();
    clinic.client.recordsChanged();
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(views, before, 'no second snapshot within the minute');
    // A minute later (the clock moved; a change makes the wait be worked out again).
    clock += 60 * 1000;
    clinic.client.recordsChanged();
    await until(() => views === before + 2, 'snapshots a minute later');
    await a.sock.next((m) => m.t === 'snapat', 'snapat');
    // b's snapshot is sealed for b alone.
    assert.equal(await R.open(a.pairing.key, 's', b.pairing.dev, '', relay.shops.get(b.pairing.shop).devices.get(b.pairing.dev).snap), null);

    // The clinic goes away: phones hear it, requests get off, the snapshot stays.
    clinic.stop();
    await a.sock.next((m) => m.t === 'pc' && m.on === false, 'pc off');
    const off = await call(a.sock, a.pairing, 'm.view');
    assert.equal(off.res.t, 'off');
    a.sock.send({ t: 'getsnap' });
    const snap = await a.sock.next((m) => m.t === 'snap', 'stored snapshot');
    assert.equal((await R.open(a.pairing.key, 's', a.pairing.dev, '', snap)).for, a.pairing.dev);
  } finally { await done(); }
});

test('pause closes the phone with 4005 and keeps it out; revoke closes with 4002 and ends its passes', async () => {
  const { relay, clinic, done } = await setup();
  try {
    const { pairing, sock } = await paired(relay, clinic);
    await clinic.client.pause(pairing.dev, true);
    await until(() => sock.closed, 'paused close');
    assert.equal(sock.closed, 4005);
    const whilePaused = phoneSocket(relay, pairing);
    await until(() => whilePaused.closed, 'refused while paused');
    assert.equal(whilePaused.closed, 4005);
    await clinic.client.pause(pairing.dev, false);
    const back = phoneSocket(relay, pairing);
    await back.next((m) => m.t === 'hello' && m.pc === true, 'hello after resume');
    assert.deepEqual((await call(back, pairing, 'm.view')).reply, { ok: true });

    const wrong = phoneSocket(relay, { ...pairing, secret: R.newSecret() });
    await until(() => wrong.closed, 'wrong secret');
    assert.equal(wrong.closed, 4004);

    await clinic.client.revoke(pairing.dev);
    await until(() => back.closed, 'revoked close');
    assert.equal(back.closed, 4002);
    assert.deepEqual(clinic.revoked, [pairing.dev]);
    assert.deepEqual(await clinic.store.phones(), []);
    const after = phoneSocket(relay, pairing);
    await until(() => after.closed, 'refused after revoke');
    assert.equal(after.closed, 4002);
  } finally { await done(); }
});

test('clinic role: a wrong clinic secret is refused with 4003, a second connection of the shop takes over with 4006', async () => {
  const relay = await startRelay();
  try {
    const { default: WebSocket } = await import('ws');
    const shop = R.newId();
    const secret = R.newSecret();
    const open = (s) => {
      const ws = new WebSocket(`${relay.wsUrl}?role=pc&shop=${shop}`, ['qelv1', 'c.' + s]);
      const sock = { ws, frames: [], closed: null };
      ws.on('message', (d) => sock.frames.push(d.toString()));
      ws.on('close', (code) => { sock.closed = code; });
      return sock;
    };
    const first = open(secret);
    await until(() => first.frames.includes('{"t":"hello"}'), 'hello');
    const thief = open(R.newSecret());
    await until(() => thief.closed, 'wrong secret');
    assert.equal(thief.closed, 4003);
    const bad = open('short');
    await until(() => bad.closed, 'malformed');
    assert.equal(bad.closed, 4001);
    const second = open(secret);
    await until(() => first.closed, 'taken over');
    assert.equal(first.closed, 4006);
    assert.ok(second.frames.includes('{"t":"hello"}'));
    second.ws.close();
  } finally { await relay.close(); }
});

test('dropped by the relay, the clinic connects again and tells the relay its phones again', async () => {
  const { relay, clinic, done } = await setup();
  try {
    const { pairing, sock } = await paired(relay, clinic);
    const devsSent = () => relay.log.filter((e) => e.from === 'pc' && e.msg.t === 'devs').length;
    const before = devsSent();
    relay.shops.get(pairing.shop).pc.close(4000);
    await sock.next((m) => m.t === 'pc' && m.on === false, 'clinic gone');
    await sock.next((m) => m.t === 'pc' && m.on === true, 'clinic back');
    await until(() => devsSent() === before + 1, 'phones told again');
    assert.deepEqual(relay.log.filter((e) => e.msg.t === 'devs').at(-1).msg.list.map((d) => d.dev), [pairing.dev]);
    assert.deepEqual((await call(sock, pairing, 'm.view')).reply, { ok: true });
  } finally { await done(); }
});

test('"add phone" with the relay out of reach gives up after a few seconds and says NET', async () => {
  // A relay that takes the connection and never answers it.
  const held = [];
  const silent = net.createServer((socket) => { held.push(socket); socket.on('error', () => {}); });
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  const { port } = silent.address();
  const wsUrl = `ws://127.0.0.1:${port}/ws`;
  const origin = `http://127.0.0.1:${port}`;
  // Timers that record what is asked of them and run a hundred times faster.
  const waits = [];
  let recording = false;
  const timers = {
    setTimeout: (fn, ms) => { if (recording) waits.push(ms); return setTimeout(fn, ms / 100); },
    clearTimeout: (t) => clearTimeout(t),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (t) => clearInterval(t),
  };
  const clinic = await startClinic({ wsUrl, origin }, { timers });
  try {
    recording = true;
    const shown = await clinic.client.addPhone('มือถือหมอเอ');
    assert.deepEqual(shown, { err: 'NET' });
    assert.equal(waits[0], 5000, `the wait for the relay: ${waits}`);
  } finally {
    clinic.close();
    for (const socket of held) socket.destroy();
    await new Promise((resolve) => silent.close(resolve));
  }
});
