// Backups: the whole clinic as one checked JSON file in the application's
// own folder below Documents, made automatically on the first start of each
// day (in the background after sign-in) and on demand; the list of backups;
// and the restore, which reads and checks the whole file before it asks the
// clinic owner and then replaces every store in one transaction.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import {
  BACKUP_FOLDER, backupErrorText, backupFileName, buildBackup, checkBackup, isFirstStartOfDay, parseBackupFileName,
} from './rules/backup.js';
import { timeIn, todayIn } from './rules/dates.js';
import { appVersion } from './version.js';
import { documentPath, hasFiles, messageOf, native, pause } from './lib/native.js';
import { progressBar } from './lib/progress.js';
import { fileButton } from './lib/file-button.js';

const { t } = app;

// Records read per step of the export, so 50,000 pets never hold up the page.
const PAGE_SIZE = 500;
// meta "backupLog": {lastDate, lastAt, lastPath} of the last backup written.
const LOG_ID = 'backupLog';
// Meta records the store derives from the others; a restore makes them afresh.
const isDerivedMeta = (id) => id === 'searchIndex' || id === 'totals' || id.startsWith('searchIndex:');

const ui = {
  job: null, // {what: 'backup' | 'check' | 'restore', done, total}
  error: '', // refusal or failure, shown on the screen
  auto: 'waiting', // today's automatic backup: waiting | running | done | notNeeded | failed
  autoError: '',
};
let running = null;
let autoChecked = false;

const isOwner = () => app.user()?.role === 'owner';

function setJob(what, done = 0, total = 0) {
  ui.job = what ? { what, done, total } : null;
  app.refresh();
}

// Every record of every store, a page at a time by key order.
async function readAllRecords(onProgress) {
  const store = app.store();
  const kinds = await store.kinds();
  const counts = await Promise.all(kinds.map((k) => store.count(k)));
  const total = counts.reduce((a, b) => a + b, 0);
  let done = 0;
  const stores = {};
  for (const kind of kinds) {
    const records = [];
    let range = null;
    for (;;) {
      // Read as stored (users with their PIN digests): only this page may.
      const page = await globalThis.QelStore.local.readPage(kind, range, { limit: PAGE_SIZE });
      for (const r of page) if (kind !== 'meta' || !isDerivedMeta(r.id)) records.push(r);
      done += page.length;
      onProgress(Math.min(done, total), total);
      if (page.length < PAGE_SIZE) break;
      range = { from: page.at(-1).id, fromOpen: true };
      await pause();
    }
    stores[kind] = records;
  }
  return stores;
}

// A file name of this minute that no backup has yet.
async function freePath(now) {
  const date = todayIn(now);
  const time = timeIn(now);
  for (let seq = 1; seq <= 999; seq++) {
    const path = await documentPath(backupFileName(date, time, seq));
    if (!(await native().fs.exists(path))) return path;
  }
  throw new Error(t('backups.noFreeName'));
}

// Writes one backup and reads it back through the same checks a restore
// makes; resolves to {path, createdAt} only when the file on disk passed them.
function makeBackup() {
  running ??= (async () => {
    setJob('backup');
    try {
      const stores = await readAllRecords((done, total) => setJob('backup', done, total));
      const createdAt = Date.now();
      const text = await buildBackup(stores, { createdAt, appVersion: await appVersion() });
      const fs = native().fs;
      await fs.mkdir(await documentPath(BACKUP_FOLDER), { recursive: true });
      const path = await freePath(createdAt);
      await fs.writeTextFile(path, text);
      const check = await checkBackup(await fs.readTextFile(path));
      if (!check.ok) throw new Error(backupErrorText(check.reason, check.params, app.lang()));
      const log = { lastDate: todayIn(createdAt), lastAt: createdAt, lastPath: path };
      const old = await app.store().get('meta', LOG_ID);
      const saved = await app.commit([old ? { op: 'patch', kind: 'meta', id: LOG_ID, set: { value: log } }
        : { op: 'put', kind: 'meta', record: { id: LOG_ID, value: log } }]);
      if (!saved.ok) throw new Error(saved.message);
      return { path, createdAt };
    } finally {
      running = null;
      setJob(null);
    }
  })();
  return running;
}

// The backups in the folder: {folder, files: [{name, path, date, time, seq}] newest first, listError}.
async function loadList() {
  if (!hasFiles()) return { folder: '', files: [], listError: '' };
  const n = native();
  let folder = '';
  try {
    folder = await documentPath(BACKUP_FOLDER);
    const entries = (await n.fs.exists(folder)) ? await n.fs.readDir(folder) : [];
    const files = [];
    for (const e of entries) {
      const parsed = e.isFile ? parseBackupFileName(e.name) : null;
      if (parsed) files.push({ name: e.name, path: await n.path.join(folder, e.name), seq: 1, ...parsed });
    }
    const order = (f) => `${f.date} ${f.time} ${String(f.seq).padStart(3, '0')}`;
    files.sort((a, b) => (order(a) < order(b) ? 1 : order(a) > order(b) ? -1 : 0));
    return { folder, files, listError: '' };
  } catch (err) {
    return { folder, files: [], listError: t('backups.listFailed', { error: messageOf(err) }) };
  }
}

async function backupNow() {
  ui.error = '';
  try {
    const { path } = await makeBackup();
    if (app.route().id === 'backups') app.reload();
    app.notify(t('backups.done', { path }));
  } catch (err) {
    ui.error = t('backups.failed', { error: messageOf(err) });
  }
  app.refresh();
}

// The automatic backup: once, in the background, after the first sign-in of
// a program start, when no backup was written yet today.
function scheduleAutoBackup() {
  if (autoChecked || !hasFiles() || !app.user()) return;
  autoChecked = true;
  setTimeout(async () => {
    try {
      const log = (await app.store().get('meta', LOG_ID))?.value;
      if (!isFirstStartOfDay(log?.lastDate ?? '', app.today())) {
        ui.auto = 'notNeeded';
        return;
      }
      ui.auto = 'running';
      await makeBackup();
      ui.auto = 'done';
      if (app.route().id === 'backups') app.reload();
      app.notify(t('backups.autoDone'));
    } catch (err) {
      ui.auto = 'failed';
      ui.autoError = messageOf(err);
      app.notify(t('backups.failed', { error: ui.autoError }), 'error');
    } finally {
      app.refresh();
    }
  }, 300);
}

// --- restore ------------------------------------------------------------------

async function restoreFrom(readText, name) {
  if (!isOwner() || ui.job) return;
  ui.error = '';
  setJob('check');
  let checked;
  try {
    checked = await checkBackup(await readText());
  } catch (err) {
    checked = null;
    ui.error = t('backups.readFailed', { error: messageOf(err) });
  } finally {
    setJob(null);
  }
  if (!checked) return;
  if (!checked.ok) {
    ui.error = backupErrorText(checked.reason, checked.params, app.lang());
    app.refresh();
    return;
  }
  confirmRestore(checked, name);
}

function confirmRestore(checked, name) {
  let busy = false;
  let message = '';
  const counts = ['owners', 'pets', 'visits', 'vaccines', 'appointments', 'users']
    .map((k) => [k, checked.stores[k]?.length ?? 0]);
  const when = new Date(checked.createdAt);
  const go = async () => {
    if (busy) return;
    busy = true;
    message = '';
    app.refresh();
    try {
      // What is there now is written away first, so a restore never loses it.
      await makeBackup();
    } catch (err) {
      busy = false;
      message = t('backups.safetyFailed', { error: messageOf(err) });
      app.refresh();
      return;
    }
    setJob('restore');
    try {
      await globalThis.QelStore.local.replaceAll(checked.stores);
    } catch (err) {
      busy = false;
      message = t('backups.restoreFailed', { error: messageOf(err) });
      setJob(null);
      return;
    }
    setJob(null);
    dialog.close();
    await afterRestore();
  };
  const dialog = app.openDialog({
    title: t('backups.confirmTitle'),
    body: () => html`
      <div class="alert-banner" role="alert">${t('backups.confirmWarn')}</div>
      <p>${t('backups.confirmFile', { name })}</p>
      <p>${t('backups.confirmMade', { date: app.formatDate(todayIn(when)), time: timeIn(when) })}</p>
      <div class="stack">${counts.map(([k, n]) => html`<div class="setrow"><span class="muted">${t('backups.kind.' + k)}</span> <b class="tnum">${n}</b></div>`)}</div>
      <p class="muted">${t('backups.confirmSafety')}</p>
      ${message ? html`<div class="alert-banner" role="alert">${message}</div>` : nothing}
      <div class="modal-foot">
        <button type="button" class="btn btn-ghost" @click=${() => dialog.close()} ?disabled=${busy}>${t('app.cancel')}</button>
        <button type="button" class="btn btn-primary" id="restoreConfirm" @click=${go} ?disabled=${busy}>
          ${busy ? t('backups.restoring') : t('backups.restoreNow')}</button>
      </div>`,
  });
}

async function afterRestore() {
  const store = app.store();
  app.setClinic((await store.get('meta', 'clinic'))?.value ?? null);
  try { await app.service('users.reload')(); } catch { /* no user list on this page */ }
  const me = app.user() ? await store.get('users', app.user().id) : null;
  if (app.route().id === 'backups') app.reload();
  app.notify(t('backups.restored'));
  // The restored clinic may not know who is signed in, or may have them off.
  if (!me || me.active === false) await app.switchUser();
}

function restoreListed(file) {
  return restoreFrom(() => native().fs.readTextFile(file.path), file.name);
}

function restorePicked(file) {
  restoreFrom(() => file.text(), file.name);
}

// --- views --------------------------------------------------------------------

function progressView() {
  const job = ui.job;
  return job ? progressBar({ done: job.done, total: job.total, label: t('backups.job.' + job.what) }) : nothing;
}

function rowView(file) {
  return html`<div class="bk-row row-spread">
    <div><b>${app.formatDate(file.date)} ${file.time}</b><div class="bk-path">${file.path}</div></div>
    ${isOwner() ? html`<button type="button" class="btn btn-soft" ?disabled=${!!ui.job}
        @click=${() => restoreListed(file)}>${t('backups.restore')}</button>` : nothing}
  </div>`;
}

function view(arg, { folder, files, listError }) {
  if (!hasFiles()) return html`<div class="card"><div class="empty">${t('backups.needsDesktop')}</div></div>`;
  return html`<div class="stack">
    <div class="card">
      <div class="card-h"><h3>${t('backups.title')}</h3>
        <button type="button" class="btn btn-primary" id="backupNow" ?disabled=${!!ui.job} @click=${backupNow}>${t('backups.now')}</button></div>
      <p class="muted">${t('backups.intro')}</p>
      <p id="autoBackupState" data-state=${ui.auto}>${t('backups.auto.' + ui.auto, { error: ui.autoError })}</p>
      ${progressView()}
      ${ui.error ? html`<div class="alert-banner" role="alert" id="backupError">${ui.error}</div>` : nothing}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('backups.list')}</h3></div>
      <p class="muted">${t('backups.folder')}: <span class="bk-path">${folder}</span></p>
      ${listError ? html`<div class="alert-banner" role="alert">${listError}</div>` : nothing}
      ${files.length === 0 ? html`<div class="empty">${t('backups.none')}</div>` : files.map(rowView)}
      ${isOwner() ? html`<div class="gap-top">${fileButton({ id: 'restoreFile', label: t('backups.fromFile'),
        accept: '.json,application/json', disabled: !!ui.job, onFile: restorePicked })}</div>` : nothing}
    </div>
  </div>`;
}

// A small status in the top bar while a backup runs in the background; its
// first showing after sign-in is also the moment of the automatic backup.
function topbarView() {
  queueMicrotask(scheduleAutoBackup);
  const job = ui.job;
  if (!job || app.route().id === 'backups') return nothing;
  const percent = job.total ? Math.floor((job.done / job.total) * 100) : 0;
  return html`<span class="pill t-teal tnum" role="status">${t('backups.job.' + job.what)} ${percent}%</span>`;
}

app.defineScreen({
  id: 'backups',
  nav: { order: 80, icon: 'save', label: 'nav.backups' },
  title: 'backups.title',
  load: loadList,
  view,
});

app.addTopbarItem({ area: 'right', order: 5, view: topbarView });
app.provide('backups.make', makeBackup);
