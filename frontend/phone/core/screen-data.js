// The data the screens show: the clinic's view (home: figures, queue,
// appointments, and what this phone may do), the in-patient list, the open
// pet's record, and the tab change that asks for them.
import { codeOf } from '../lib/texts.js';
import { call, errText } from './calls.js';
import { connect, getSnap } from './relay-link.js';
import { LAN, app, cacheView, setSess } from './state.js';
import { render } from './view.js';

// keepErr: the view that a refused write asks for must not wipe the banner
// that explains the refusal. Gives the promise of the view request, settled
// when its answer is in, or nothing when no view was asked for.
export function refresh(keepErr) {
  if (app.busy) return null;
  if (!LAN) {
    if (!app.ws || app.ws.readyState !== 1) { connect(); return null; }
    if (app.pc !== true) { getSnap(); return null; }
  }
  app.busy = true;
  render();
  return call('view', {}).then((ans) => {
    app.busy = false;
    if (keepErr !== true) app.err = '';
    app.conn = 'on';
    if (ans.view && typeof ans.view === 'object') {
      app.view = ans.view;
      app.fromSnap = false;
      cacheView(ans.view);
    }
    if (app.petKey) rereadPet();
    render();
  }, (e) => {
    app.busy = false;
    const code = codeOf(e);
    if (!LAN && code === 'OFF') { app.pc = false; getSnap(); }
    else {
      app.err = errText(code);
      if (LAN) app.conn = 'off';
    }
    render();
  });
}

// The list is kept whatever the screen, but only the in-patient screen has
// its banner cleared or set by it. Settles (never fails) when the answer is in.
export function loadIpd() {
  app.ipdBusy = true;
  render();
  return call('ipd', {}).then((ans) => {
    app.ipdBusy = false;
    app.ipd = ans;
    if (app.tab === 'ipd') app.err = '';
    render();
  }, (e) => {
    app.ipdBusy = false;
    if (app.tab === 'ipd') app.err = errText(codeOf(e));
    render();
  });
}

export function rereadPet() {
  const p = app.pet;
  if (p) app.petKey = String(p.ownerId) + '|' + String(p.petId);
  readPet(app.petKey);
}

// A pet's record shows only while that pet is still the open one: an answer
// that arrives after another pet was opened, or after the back button, is
// dropped, and so is its error.
export function readPet(key) {
  const bar = key.indexOf('|');
  call('pet', { ownerId: key.slice(0, bar), petId: key.slice(bar + 1) }).then((ans) => {
    if (app.petKey !== key) return;
    app.pet = ans.pet || null;
    render();
  }, (e) => {
    if (app.petKey !== key || app.tab !== 'pet') return;
    app.err = errText(codeOf(e));
    render();
  });
}

export function showTab(tab) {
  app.tab = tab;
  app.err = '';
  render();
  if (tab === 'home') refresh();
  else if (tab === 'ipd') loadIpd();
}

// The text of a refused write. A refusal for want of a pass or of the right
// to write drops the pass and asks for the view again, which tells what the
// phone may do now.
export function writeFail(e) {
  const code = codeOf(e);
  if (code === 'NEED_LOGIN' || code === 'READ_ONLY') { setSess(''); refresh(true); }
  return errText(code);
}
