// The phone page's start: on the clinic's Wi-Fi (served by the clinic PC at
// "/m") it keeps the token of its link and asks the PC directly; outside
// (the copy published on the maker's web host) it loads its pairing and
// talks to the PC through the relay. Both refresh the screen on show while
// the page is visible.
import { back, closeForm, openForm, openPet, saveAppt, saveVac, saveVisit } from './core/pet.js';
import { markTask, setQueue } from './core/list-writes.js';
import { chooseUser, login, logout, pinKey } from './core/pass.js';
import { pair, unpair } from './core/pairing.js';
import { connect, loadKeys, whenPcThere } from './core/relay-link.js';
import { loadIpd, refresh, showTab } from './core/screen-data.js';
import { searchInput } from './core/search.js';
import { LAN, PERIOD_MS, R, S, app, cachedView, paired, saveS } from './core/state.js';
import { render, setActions } from './core/view.js';

const $ = (id) => document.getElementById(id);

whenPcThere(() => { refresh(); });
setActions({
  openPet, back, openForm, closeForm, saveVisit, saveVac, saveAppt,
  markTask, setQueue, searchInput,
  login, logout, chooseUser, pinKey,
  pair: () => pair($('code') ? $('code').value : ''),
  unpair,
});

function randomBase36(n) {
  let out = '';
  const buf = new Uint8Array(n);
  if (window.crypto && crypto.getRandomValues) crypto.getRandomValues(buf);
  else for (let i = 0; i < n; i++) buf[i] = Math.floor(Math.random() * 256);
  for (let j = 0; j < n; j++) out += (buf[j] % 36).toString(36);
  return out;
}

function bindOnce() {
  // A page written again in place (its markup kept) draws afresh.
  $('main').textContent = '';
  $('tabs').addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-tab]');
    if (b) showTab(b.getAttribute('data-tab'));
  });
  $('refresh').addEventListener('click', () => { app.err = ''; refresh(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') return;
    // Back on the page, the view may be minutes old: fetch it again. In
    // remote mode a socket still connecting brings its own view at its hello.
    if (LAN || (app.ws && app.ws.readyState === 1)) refresh();
    else if (!app.ws) connect();
  });
  setInterval(() => {
    if (document.visibilityState !== 'visible') return;
    if (app.tab === 'home') refresh();
    else if (app.tab === 'ipd') loadIpd();
  }, PERIOD_MS);
}

function startLan() {
  const tokens = new URLSearchParams(location.search).getAll('t');
  if (tokens.length) { S.t = tokens[tokens.length - 1]; saveS(); }
  else if (S.t) {
    try { history.replaceState(history.state, '', location.pathname + '?t=' + encodeURIComponent(S.t)); } catch (e) { /* address stays */ }
  }
  if (!S.id) { S.id = 'PH-' + randomBase36(8); saveS(); }
  bindOnce();
  render();
  refresh();
}

// How long after the first draw a code from the link fills the field.
const LINK_CODE_DELAY_MS = 50;

function startRemote() {
  bindOnce();
  const v = cachedView();
  if (v) { app.view = v; app.fromSnap = true; }
  loadKeys().then(() => {
    const code = R ? R.codeFromHash(location.hash) : '';
    if (!code) { render(); connect(); return; }
    app.tab = 'more';
    render();
    // No relay connection at start: a pairing opens its own. With a pairing
    // already stored, a code in the link only fills the field, since replacing
    // that pairing takes a press of the button.
    const autoPair = !paired();
    setTimeout(() => {
      if ($('code')) $('code').value = R.fmtCode(code);
      if (autoPair) pair(code);
    }, LINK_CODE_DELAY_MS);
  });
}

if (LAN) startLan(); else startRemote();
