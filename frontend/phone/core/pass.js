// The edit pass outside the clinic: a PIN sign-in on the home screen's card
// gives a pass (`sess`), kept in session storage and sent with every request
// until the clinic ends it (15 minutes unused), the user signs out, or a
// write is refused for want of it (screen-data.js writeFail).
import { has } from '../lib/format.js';
import { codeOf } from '../lib/texts.js';
import { call, errText } from './calls.js';
import { refresh } from './screen-data.js';
import { S, app, saveS, setSess } from './state.js';
import { render } from './view.js';

const $ = (id) => document.getElementById(id);

// byButton: the sign-in button (not Enter in the PIN field), which also
// keeps the user chosen for the next time.
export function login(byButton) {
  if (app.login.busy) return;
  const sel = $('puser');
  if (byButton && sel) { S.lastUser = sel.value; saveS(); }
  const pin = ($('pin') ? $('pin').value : '').trim();
  if (!/^[0-9]{4,8}$/.test(pin)) { app.login.err = 'PIN เป็นตัวเลข 4–8 หลัก'; render(); return; }
  app.login.busy = true;
  app.login.err = '';
  render();
  call('login', { pin, user: sel ? sel.value : '' }).then((ans) => {
    app.login.busy = false;
    app.login.err = '';
    setSess(has(ans.sess) ? String(ans.sess) : '');
    if ($('pin')) $('pin').value = '';
    render();
    refresh();
  }, (e) => {
    app.login.busy = false;
    app.login.err = errText(codeOf(e));
    render();
  });
}

export function logout() {
  const had = !!app.sess;
  setSess('');
  call('logout', {}).catch(() => { /* outcome ignored */ });
  if (had) refresh();
}

export function chooseUser(id) {
  app.login.user = id;
}

export function pinKey(ev) {
  if (ev.key === 'Enter') { ev.preventDefault(); login(false); }
}
