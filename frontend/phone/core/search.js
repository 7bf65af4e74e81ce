// The find screen's search: 300 ms after the last key, blanks send nothing.
import { codeOf } from '../lib/texts.js';
import { call, errText } from './calls.js';
import { app } from './state.js';
import { render } from './view.js';

const PAUSE_MS = 300;
let findTimer = null;

export function searchInput(typed) {
  app.find.text = typed;
  clearTimeout(findTimer);
  findTimer = setTimeout(doFind, PAUSE_MS);
}

// Searches may overlap: only the latest one's outcome counts, so an older
// answer neither shows its rows, nor its error, nor ends the searching line.
function doFind() {
  const f = app.find, typed = f.text;
  f.q = typed;
  const n = ++f.sent;
  if (!typed.trim()) { f.rows = null; f.busy = false; render(); return; }
  f.busy = true;
  render();
  call('find', { q: typed }).then((ans) => {
    if (n !== f.sent) return;
    f.busy = false;
    f.rows = Array.isArray(ans.rows) ? ans.rows : [];
    render();
  }, (e) => {
    if (n !== f.sent) return;
    f.busy = false;
    if (app.tab === 'find') app.err = errText(codeOf(e));
    render();
  });
}
