// The paired phone's link through the relay: one device socket, opened again
// after a pause that grows with each failure; the relay's hello and its news
// of the clinic PC coming and going; the clinic's sealed summary ("snap")
// while the PC is away; and the requests sealed with the device key.
import { readKeys } from '../device/keys.js';
import { deviceSocket, relayWs } from '../transport/relay-address.js';
import { answerPending, failPending, sealedRequest } from '../transport/relay-request.js';
import { CALL_LIMIT_MS, R, S, app, cacheView, forgetView, paired } from './state.js';
import { render } from './view.js';

const WAITS = [1000, 3000, 6000, 15000, 30000];

// What the page does when the relay says the clinic PC is there: ask it for
// the view (main.js gives it).
let pcThere = () => {};
export function whenPcThere(fn) {
  pcThere = fn;
}
const PING_MS = 30000;
// The relay's close codes: the device was revoked or is unknown, the clinic
// paused viewing from outside.
const REVOKED = [4002, 4004];
const PAUSED = 4005;

// The stored keys of the pairing kept in local storage, if any.
export function loadKeys() {
  if (!R || !S.shop || typeof S.shop !== 'object' || !S.shop.d || !window.indexedDB || !window.crypto || !crypto.subtle) return Promise.resolve();
  return readKeys(String(S.shop.d)).then((keys) => { if (keys) app.keys = keys; }).catch(() => { app.keys = null; });
}

function retryLater() {
  clearTimeout(app.retry);
  const wait = WAITS[Math.min(app.tries, WAITS.length - 1)];
  app.tries++;
  app.retry = setTimeout(() => {
    app.retry = null;
    if (document.visibilityState !== 'visible') return;
    connect();
  }, wait);
}

export function connect() {
  clearTimeout(app.retry);
  app.retry = null;
  if (app.ws) {
    const old = app.ws;
    app.ws = null;
    try { old.close(); } catch (e) { /* already closing */ }
  }
  if (!paired()) { render(); return; }
  let ws;
  try {
    ws = deviceSocket(relayWs(), S.shop.s, S.shop.d, app.keys.a);
  } catch (e) { retryLater(); return; }
  app.ws = ws;
  app.conn = 'connecting';
  render();
  ws.onopen = () => {
    if (app.ws !== ws) return;
    app.tries = 0;
    clearInterval(app.ping);
    app.ping = setInterval(() => { try { ws.send('ping'); } catch (e) { /* the close will follow */ } }, PING_MS);
  };
  ws.onmessage = (ev) => { if (app.ws === ws && typeof ev.data === 'string') onMessage(ev.data); };
  ws.onclose = (ev) => {
    if (app.ws !== ws) return;
    clearInterval(app.ping);
    app.ping = null;
    app.ws = null;
    app.conn = 'off';
    app.pc = null;
    failPending(app.pend, 'NET');
    if (REVOKED.includes(ev.code)) { app.revoked = true; forgetView(); render(); return; }
    if (ev.code === PAUSED) { app.paused = true; forgetView(); app.tries = 4; }
    retryLater();
    render();
  };
}

function onMessage(data) {
  if (data === 'pong') return;
  let m;
  try { m = JSON.parse(data); } catch (e) { return; }
  if (!m || typeof m !== 'object') return;
  if (m.t === 'hello') {
    app.conn = 'on';
    app.paused = false;
    app.pc = m.pc === true;
    if (app.pc) pcThere(); else getSnap();
    render();
  } else if (m.t === 'pc') {
    app.pc = m.on === true;
    if (app.pc) pcThere(); else getSnap();
    render();
  } else if (m.t === 'snapat') {
    if (app.pc !== true) getSnap();
  } else if (m.t === 'snap') onSnap(m);
  else answerPending(app.pend, m);
}

// Asks the relay for the clinic's last summary.
export function getSnap() {
  if (app.ws && app.ws.readyState === 1) { try { app.ws.send(JSON.stringify({ t: 'getsnap' })); } catch (e) { /* ignored */ } }
}

function onSnap(m) {
  if (m.none || !paired()) { render(); return; }
  const keys = app.keys;
  R.open(keys.k, 's', keys.d, '', m).then((v) => {
    if (!v || typeof v !== 'object' || app.keys !== keys) return;
    if (app.pc === true && app.view && !app.fromSnap) return;
    app.view = v;
    app.fromSnap = true;
    cacheView(v);
    render();
  });
}

export function remoteCall(op, payload) {
  if (!paired() || !app.ws || app.ws.readyState !== 1) return Promise.reject('NET');
  const content = { op: 'm.' + op, payload: payload || {}, cap: { zip: R.canZip() }, sess: app.sess || '' };
  return sealedRequest({ R, keys: app.keys, socket: () => app.ws, pending: app.pend, limitMs: CALL_LIMIT_MS }, content);
}
