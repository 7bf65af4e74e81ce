// The clinic PC's side of the phone relay (docs/relay-protocol.md): one
// WebSocket in the clinic role, pairing phones by code, answering their
// sealed requests, and leaving a sealed snapshot of the view for each phone.
//
// createRelayClient({url, WebSocket, store, remote, answer, clinicName, pageUrl})
//   url         the relay's WebSocket address ("wss://HOST/qel/relay/ws")
//   store       openRelayStore(...) (keys and phones of this PC)
//   remote      QelRemote
//   answer      (request, caller) -> Promise of the answer object; never throws
//   clinicName  () -> the clinic's name, put in the pair box
//   pageUrl     the published phone page's address ("https://HOST/qel/m/")
//   revokePasses(dev)  ends a revoked phone's edit passes
//   hasLivePass(dev)   whether a phone holds a live edit pass (request ids
//                      kept for its passes are forgotten once it holds none)
// Returns the interface the phone settings use (see `api` below).
import { SEEN_KEEP } from './relay-store.js';

export const RECONNECT_WAITS = Object.freeze([1000, 3000, 6000, 15000, 30000]);
export const PING_MS = 30000;
export const PAIR_MS = 15 * 60 * 1000;
export const SNAPSHOT_GAP_MS = 60000;
// Request ids that no second run could make count are forgotten hourly
// (relay-store.js, SEEN_KEEP); inert ones after a day.
export const SEEN_PRUNE_EVERY_MS = 60 * 60 * 1000;
export const SEEN_INERT_MS = 24 * 60 * 60 * 1000;
const ACK_MS = 15000;
// "Add phone" waits this long for the relay before it says the relay cannot
// be reached: someone stands at the screen waiting for a code.
export const PAIR_CONNECT_MS = 5000;
const LAST_SEEN_STEP_MS = 60000;
// Close codes of the clinic role after which the relay wants a long wait.
const SLOW_RETRY = new Set([4001, 4003, 4006]);

const plainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// How long the id of an opened request is remembered: a login or logout acts
// without a pass; a request carrying a pass acts while that pass lives; the
// rest only read (a write without a pass is always refused).
function seenKeep(q) {
  if (q.op === 'm.login' || q.op === 'm.logout') return SEEN_KEEP.lasting;
  return typeof q.sess === 'string' && q.sess !== '' ? SEEN_KEEP.pass : SEEN_KEEP.inert;
}

export function createRelayClient({
  url, WebSocket: Socket = globalThis.WebSocket, store, remote: R, answer, clinicName = () => '',
  pageUrl, revokePasses = () => {}, hasLivePass = () => true, now = () => Date.now(), timers = globalThis,
}) {
  const state = {
    conn: 'off', // off | connecting | on
    refused: 0, // the last refusing close code of the relay, 0 for none
    ws: null,
    tries: 0,
    retry: null,
    ping: null,
    running: false,
    pairing: null, // {code, box, dev, pk, label, until, claimed, phone}
    acks: new Map(), // ref -> {resolve, timer}
    nextRef: 1,
    snapDirty: new Set(), // phones whose snapshot is older than the records
    snapAt: new Map(), // dev -> when its last snapshot was sealed
    snapTimer: null,
    pruneTimer: null,
    // A change of the phone list that the relay has not been told yet: the
    // link stays wanted until it has, even with no phone left.
    mustSync: false,
    opening: null,
  };
  const listeners = new Set();
  let identity = null;
  const changed = () => { for (const fn of listeners) { try { fn(); } catch { /* a listener never stops the link */ } } };

  const sendRaw = (msg) => {
    if (!state.ws || state.ws.readyState !== 1) return false;
    try { state.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg)); return true; } catch { return false; }
  };

  // ---- connection -----------------------------------------------------------

  async function wanted() {
    return state.running && (!!state.pairing || state.mustSync || (await store.phones()).length > 0);
  }

  function retryLater() {
    timers.clearTimeout(state.retry);
    const wait = RECONNECT_WAITS[Math.min(state.tries, RECONNECT_WAITS.length - 1)];
    state.tries += 1;
    state.retry = timers.setTimeout(() => { state.retry = null; connect(); }, wait);
  }

  // One opening at a time: callers that come while one runs share it.
  function connect() {
    // A store that cannot be read now (identity, phones) is tried again later.
    state.opening ??= openSocket().catch(() => { if (state.running) retryLater(); }).finally(() => { state.opening = null; });
    return state.opening;
  }

  async function openSocket() {
    timers.clearTimeout(state.retry);
    state.retry = null;
    if (state.ws || !(await wanted())) return;
    identity ??= await store.identity();
    if (state.ws || !state.running) return;
    let ws;
    try {
      ws = new Socket(`${url}?role=pc&shop=${encodeURIComponent(identity.shop)}`, ['qelv1', 'c.' + identity.secret]);
    } catch {
      retryLater();
      return;
    }
    state.ws = ws;
    state.conn = 'connecting';
    changed();
    ws.onopen = () => {
      if (state.ws !== ws) return;
      state.tries = 0;
      timers.clearInterval(state.ping);
      state.ping = timers.setInterval(() => { try { ws.send('ping'); } catch { /* the close follows */ } }, PING_MS);
    };
    ws.onmessage = (ev) => {
      if (state.ws === ws && typeof ev.data === 'string') onFrame(ev.data);
    };
    // A failed connection is followed by its close, which is handled there.
    ws.onerror = () => {};
    ws.onclose = (ev) => {
      if (state.ws !== ws) return;
      timers.clearInterval(state.ping);
      state.ping = null;
      state.ws = null;
      state.conn = 'off';
      for (const { resolve, timer } of state.acks.values()) { timers.clearTimeout(timer); resolve({ err: 'NET' }); }
      state.acks.clear();
      state.refused = SLOW_RETRY.has(ev.code) ? ev.code : 0;
      if (state.refused) state.tries = RECONNECT_WAITS.length - 1;
      changed();
      if (state.running) retryLater();
    };
  }

  function disconnect() {
    timers.clearTimeout(state.retry);
    state.retry = null;
    timers.clearInterval(state.ping);
    state.ping = null;
    const ws = state.ws;
    state.ws = null;
    state.conn = 'off';
    if (ws) { try { ws.close(); } catch { /* closing already */ } }
  }

  function onFrame(text) {
    if (text === 'pong') return;
    let m;
    try { m = JSON.parse(text); } catch { return; }
    if (!plainObject(m)) return;
    if (m.t === 'hello') {
      state.conn = 'on';
      state.refused = 0;
      changed();
      sendDevices().then(disconnectIfIdle);
      recordsChanged(); // the relay gets a fresh snapshot of each phone
    } else if (m.t === 'ack') {
      const waiting = state.acks.get(m.ref);
      if (waiting) { state.acks.delete(m.ref); timers.clearTimeout(waiting.timer); waiting.resolve(m); }
    } else if (m.t === 'req' && typeof m.dev === 'string' && typeof m.id === 'string') {
      const work = m.pair === 1 ? answerClaim(m) : answerRequest(m);
      work.catch(() => sendRaw({ t: 'res', dev: m.dev, id: m.id, err: 'ERROR' }));
    }
  }

  // Sends a message that the relay acknowledges; resolves with the ack (or {err}).
  function withAck(msg) {
    const ref = String(state.nextRef++);
    return new Promise((resolve) => {
      if (!sendRaw({ ...msg, ref })) { resolve({ err: 'NET' }); return; }
      const timer = timers.setTimeout(() => { state.acks.delete(ref); resolve({ err: 'TIMEOUT' }); }, ACK_MS);
      state.acks.set(ref, { resolve, timer });
    });
  }

  // The relay's list of this clinic's phones is always the whole list kept here.
  async function sendDevices() {
    const list = (await store.phones()).map((p) => ({ dev: p.dev, h: p.h, paused: p.paused === true }));
    if (state.conn === 'on' && sendRaw({ t: 'devs', list })) state.mustSync = false;
    else state.mustSync = true;
  }

  // Resolves once the relay said hello on the current connection (false after `ms`).
  function connected(ms) {
    if (state.conn === 'on') return Promise.resolve(true);
    return new Promise((resolve) => {
      const done = (v) => { listeners.delete(check); timers.clearTimeout(timer); resolve(v); };
      const check = () => { if (state.conn === 'on') done(true); };
      const timer = timers.setTimeout(() => done(false), ms);
      listeners.add(check);
      connect();
    });
  }

  // ---- pairing --------------------------------------------------------------

  // "Add phone": a new code whose sealed pair box waits at the relay for one
  // claim within 15 minutes. Resolves with {code, link, until} or {err}.
  async function addPhone(label = '') {
    cancelPairing();
    identity ??= await store.identity();
    state.pairing = { placeholder: true };
    if (!(await connected(PAIR_CONNECT_MS))) { state.pairing = null; disconnectIfIdle(); return { err: 'NET' }; }
    for (let attempt = 0; attempt < 5; attempt++) {
      const code = R.newCode();
      const box = R.codeBox(code);
      const dev = R.newId();
      const oneTime = R.newSecret();
      const pk = await R.pairKey(code);
      const env = await R.seal(pk, 'pair', box, '', { s: identity.shop, d: dev, a: oneTime, n: String(clinicName() || '') });
      const ack = await withAck({ t: 'pairbox', box, dev, h: await R.hash(oneTime), iv: env.iv, c: env.c });
      if (ack.err === 'BOX_TAKEN') continue;
      if (!ack.ok) { state.pairing = null; disconnectIfIdle(); return { err: ack.err || 'NET' }; }
      const until = now() + PAIR_MS;
      state.pairing = { code, box, dev, pk, label: String(label || ''), until, claimed: false, phone: null };
      changed();
      return { code: R.fmtCode(code), link: R.pairLink(pageUrl, code), until };
    }
    state.pairing = null;
    return { err: 'BOX_TAKEN' };
  }

  function cancelPairing() {
    const p = state.pairing;
    if (!p || p.placeholder) return;
    state.pairing = null;
    if (!p.claimed) sendRaw({ t: 'unbox', box: p.box });
    changed();
    disconnectIfIdle();
  }

  async function answerClaim(m) {
    const refuse = (err) => sendRaw({ t: 'res', dev: m.dev, id: m.id, pair: 1, err });
    const p = state.pairing;
    if (!p || p.placeholder || p.dev !== m.dev) return refuse('UNKNOWN_DEVICE');
    if (p.claimed) return refuse('ALREADY_CLAIMED');
    if (now() >= p.until) { refuse('PAIR_EXPIRED'); cancelPairing(); return undefined; }
    const claim = await R.open(p.pk, 'claim', m.dev, m.id, m);
    const pub = claim?.claim?.pub;
    const h = claim?.claim?.h;
    if (!plainObject(claim) || typeof pub !== 'string' || !R.isSecret(h)) return refuse('BAD_CODE');
    if (p.claimed || state.pairing !== p) return refuse('ALREADY_CLAIMED');
    p.claimed = true; // one claim, even while this one is still being answered
    let key;
    let kp;
    try {
      kp = await R.ecdhPair();
      key = await store.importDeviceKey(await R.ecdhKey(kp.priv, pub, m.dev));
    } catch {
      p.claimed = false;
      return refuse('BAD_CODE');
    }
    const zip = claim.cap?.zip === true;
    const at = now();
    const phone = { dev: m.dev, label: p.label, added: at, lastSeen: at, paused: false, allowEdit: false, h, key, zip };
    await store.putPhone(phone);
    const name = String(clinicName() || '');
    const env = await R.seal(p.pk, 'claimok', m.dev, m.id, { ok: true, pub: kp.pub, shop: name, label: p.label }, { zip });
    sendRaw({ t: 'res', dev: m.dev, id: m.id, pair: 1, h, ...env });
    p.phone = m.dev;
    state.snapDirty.add(m.dev);
    scheduleSnapshots();
    changed();
    return undefined;
  }

  // ---- requests -------------------------------------------------------------

  async function answerRequest(m) {
    const refuse = (err) => sendRaw({ t: 'res', dev: m.dev, id: m.id, err });
    const phone = await store.phone(m.dev);
    if (!phone) return refuse('UNKNOWN_DEVICE');
    if (phone.paused) return refuse('PAUSED');
    const q = await R.open(phone.key, 'q', m.dev, m.id, m);
    if (!plainObject(q)) return refuse('BAD_KEY');
    // Only an envelope that opened counts as this phone's: a relay replaying
    // it gets a refusal, never a second run of the operation.
    if (!(await store.markSeen(m.dev, m.id, seenKeep(q)))) return refuse('REPLAY');
    const compress = q.cap?.zip === true;
    const request = { op: q.op, payload: q.payload };
    const caller = { kind: 'remote', device: m.dev, pass: typeof q.sess === 'string' ? q.sess : '', compress, editAllowed: phone.allowEdit === true };
    const reply = await answer(request, caller);
    const env = await R.seal(phone.key, 'r', m.dev, m.id, reply, { zip: compress });
    sendRaw({ t: 'res', dev: m.dev, id: m.id, ...env });
    const at = now();
    const seenChange = at - (phone.lastSeen || 0) >= LAST_SEEN_STEP_MS;
    if (seenChange || phone.zip !== compress) {
      await store.updatePhone(m.dev, { lastSeen: at, zip: compress });
      changed();
    }
    return undefined;
  }

  // ---- snapshots ------------------------------------------------------------

  // After changes, each phone's snapshot again, at most once a minute per phone.
  async function recordsChanged() {
    for (const phone of await store.phones()) state.snapDirty.add(phone.dev);
    scheduleSnapshots();
  }

  function scheduleSnapshots() {
    if (state.conn !== 'on' || state.snapDirty.size === 0) return;
    let due = Infinity;
    for (const dev of state.snapDirty) due = Math.min(due, (state.snapAt.get(dev) ?? -Infinity) + SNAPSHOT_GAP_MS);
    due = Math.max(due, now());
    timers.clearTimeout(state.snapTimer);
    state.snapTimer = timers.setTimeout(() => { state.snapTimer = null; sendSnapshots().catch(() => {}); }, due - now());
  }

  async function sendSnapshots() {
    if (state.conn !== 'on') return;
    const at = now();
    for (const phone of await store.phones()) {
      if (!state.snapDirty.has(phone.dev) || (state.snapAt.get(phone.dev) ?? -Infinity) + SNAPSHOT_GAP_MS > at) continue;
      state.snapDirty.delete(phone.dev);
      if (phone.paused) continue;
      state.snapAt.set(phone.dev, at);
      const reply = await answer({ op: 'm.view', payload: {} }, { kind: 'remote', device: phone.dev, pass: '', compress: phone.zip === true, editAllowed: phone.allowEdit === true });
      if (!reply || reply.ok !== true || !plainObject(reply.view)) continue;
      const env = await R.seal(phone.key, 's', phone.dev, '', reply.view, { zip: phone.zip === true });
      sendRaw({ t: 'snap', dev: phone.dev, ...env });
    }
    for (const dev of state.snapDirty) if (!(await store.phone(dev))) state.snapDirty.delete(dev);
    scheduleSnapshots();
  }

  // ---- managing phones ------------------------------------------------------

  async function disconnectIfIdle() {
    if (!(await wanted()) && state.ws) disconnect();
  }

  const phoneView = ({ dev, label, added, lastSeen, paused, allowEdit }) => ({ dev, label, added, lastSeen, paused: paused === true, allowEdit: allowEdit === true });

  // Forgets the request ids that a replay could no longer make count.
  const pruneSeen = () => store.pruneSeen({ hasLivePass, inertBefore: now() - SEEN_INERT_MS }).catch(() => { /* next hour */ });

  const api = {
    start() {
      if (state.running) return;
      state.running = true;
      connect();
      pruneSeen();
      state.pruneTimer = timers.setInterval(pruneSeen, SEEN_PRUNE_EVERY_MS);
    },
    stop() {
      state.running = false;
      disconnect();
      timers.clearTimeout(state.snapTimer);
      state.snapTimer = null;
      timers.clearInterval(state.pruneTimer);
      state.pruneTimer = null;
    },
    pruneSeen,
    status: () => ({ conn: state.conn, refused: state.refused }),
    async phones() {
      return (await store.phones()).map(phoneView).sort((a, b) => a.added - b.added);
    },
    // The pairing on show: {code, link, until, claimed} or null.
    pairing() {
      const p = state.pairing;
      if (!p || p.placeholder) return null;
      return { code: R.fmtCode(p.code), link: R.pairLink(pageUrl, p.code), until: p.until, claimed: p.claimed && !!p.phone, dev: p.dev };
    },
    addPhone,
    cancelPairing,
    async rename(dev, label) {
      await store.updatePhone(dev, { label: String(label || '').trim() });
      changed();
    },
    async pause(dev, paused) {
      if (await store.updatePhone(dev, { paused: paused === true })) {
        await sendDevices();
        if (state.mustSync) connect();
        if (!paused) recordsChanged();
      }
      changed();
    },
    async allowEdit(dev, allowed) {
      await store.updatePhone(dev, { allowEdit: allowed === true });
      if (!allowed) revokePasses(dev);
      changed();
    },
    async revoke(dev) {
      await store.deletePhone(dev);
      revokePasses(dev);
      await sendDevices();
      changed();
      if (state.mustSync) connect();
      else disconnectIfIdle();
    },
    recordsChanged,
    onChange(fn) { listeners.add(fn); return () => listeners.delete(fn); },
  };
  return api;
}
