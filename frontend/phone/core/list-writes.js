// The writes made from a list: a queue entry called in or finished (home),
// a nursing task given or skipped (in-patients).
import { queueKey } from '../screens/home.js';
import { taskKey } from '../screens/ipd.js';
import { writeCall } from './calls.js';
import { loadIpd, refresh, writeFail } from './screen-data.js';
import { app } from './state.js';
import { render } from './view.js';

// One write per task or queue entry at a time. Its buttons stay disabled
// from the tap until the list or view read after a success has settled, so
// that no draw in between (an answer, the periodic refresh) offers the same
// write again.
function writeOnce(key, op, payload, reread) {
  if (app.writing[key]) return;
  app.writing[key] = true;
  const release = () => { delete app.writing[key]; render(); };
  writeCall(op, payload).then(() => {
    const next = reread();
    if (next) next.then(release, release); else release();
  }, (e) => {
    delete app.writing[key];
    app.err = writeFail(e);
    render();
  });
}

// task: {adm, key, order} as texts.
export function markTask(button, task, skip) {
  const key = taskKey(task.adm, task.key, task.order);
  if (app.writing[key]) return;
  button.disabled = true;
  let note = '';
  if (skip) {
    const answer = window.prompt('เหตุที่ข้าม', '');
    // A cancelled prompt sends nothing; the button stays usable for another try.
    if (answer === null) { button.disabled = false; return; }
    note = answer;
  }
  writeOnce(key, 'mar', { adm: task.adm, key: task.key, order: task.order, skip, note }, loadIpd);
}

// id: the entry's id as text; status: "examining" or "done".
export function setQueue(button, id, status) {
  const key = queueKey(id);
  if (app.writing[key]) return;
  button.disabled = true;
  writeOnce(key, 'queue', { id, status }, () => refresh());
}
