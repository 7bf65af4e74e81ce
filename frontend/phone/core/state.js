// What this page is (on the clinic's Wi-Fi or outside through the relay),
// what it keeps on the phone, and the one state object the screens draw from.
/* global VERSION, QelRemote */

// The relay's building blocks (qel-remote.js), loaded ahead of the page's
// script in the published copy only.
export const R = (typeof QelRemote === 'object' && QelRemote) ? QelRemote : null;
// The clinic PC's LAN server serves the page at "/m" over plain http.
export const LAN = (location.pathname === '/m' || location.pathname === '/m/') && location.protocol === 'http:';
// Written into the page's first line of script by whoever serves it.
export const APP_VERSION = typeof VERSION === 'string' ? VERSION : '';
export const PERIOD_MS = LAN ? 20000 : 60000;
export const CALL_LIMIT_MS = 25000;

// Local storage: the record of this phone (LAN: its token `t`, machine id
// `id`; remote: the pairing `shop`, the last user `lastUser`; both: the
// last veterinarian typed `vet`), and beside it under ".view" the last view.
const STORE = LAN ? 'qelv.m.lan' : 'qelv.m.remote.v1';
const VIEW_STORE = STORE + '.view';
// Session storage: the edit pass of the PIN sign-in (remote mode).
const SESS_KEY = 'qelv.m.sess';

function readRecord() {
  try {
    const v = JSON.parse(localStorage.getItem(STORE));
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch (e) { return {}; }
}
export const S = readRecord();
// Returns false when the browser refused the write; most callers go on from memory.
export function saveS() {
  try { localStorage.setItem(STORE, JSON.stringify(S)); return true; } catch (e) { return false; }
}

export function cacheView(v) {
  try { localStorage.setItem(VIEW_STORE, JSON.stringify(v)); } catch (e) { /* memory only */ }
}
export function cachedView() {
  try {
    const v = JSON.parse(localStorage.getItem(VIEW_STORE));
    return v && typeof v === 'object' ? v : null;
  } catch (e) { return null; }
}

export const app = {
  tab: 'home', view: null, fromSnap: false, conn: 'off', busy: false, err: '',
  pet: null, petKey: '', from: null,
  // q: the text last searched; text: what the field holds now, drawn back
  // into it on every draw; sent: the number of the latest search.
  find: { q: '', text: '', rows: null, busy: false, sent: 0 },
  ipd: null, ipdBusy: false, addVisit: false, vac: false, appt: false,
  // A pet write belongs to its pet: `saving` holds the keys of the pets with
  // a write in flight, `msg` shows only on the pet `msgFor`, and `later`
  // keeps the outcome of a write that ended while another screen was shown
  // until its pet is opened again.
  saving: {}, msg: '', msgFor: '', later: {},
  // Keys of the queue and task writes in flight, whose buttons stay disabled
  // through every draw until the write and the read after it are done.
  writing: {},
  // The relay link: whether the clinic PC is there, the socket, the requests
  // waiting for their answers, the reconnection's count and timer, the ping.
  pc: null, ws: null, pend: new Map(), tries: 0, retry: null, ping: null,
  // The paired device's keys (device/keys.js), once loaded.
  keys: null,
  pair: { state: '', err: '' }, revoked: false, paused: false, sess: '', login: { busy: false, err: '', user: null },
};
try { app.sess = sessionStorage.getItem(SESS_KEY) || ''; } catch (e) { app.sess = ''; }

// The edit pass: kept for the tab's life in session storage.
export function setSess(v) {
  app.sess = v || '';
  try {
    if (app.sess) sessionStorage.setItem(SESS_KEY, app.sess); else sessionStorage.removeItem(SESS_KEY);
  } catch (e) { /* the pass lives on in memory */ }
}

export function forgetView() {
  app.view = null;
  try { localStorage.removeItem(VIEW_STORE); } catch (e) { /* nothing stored */ }
}

export function paired() {
  return !LAN && !!(S.shop && app.keys && app.keys.d === S.shop.d);
}
export function canWrite() {
  return !!(app.view && app.view.caps && app.view.caps.write === true && !app.fromSnap);
}
// What the clinic allows this phone from outside (remote mode, live view only).
export function remoteCaps() {
  if (LAN || !app.view || !app.view.caps || !app.view.caps.remote || typeof app.view.caps.remote !== 'object') return null;
  return app.view.caps.remote;
}
