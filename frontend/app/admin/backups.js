// Backups: the whole clinic as one checked, compressed file in the
// application's own folder below Documents, streamed page by page (the
// store's snapshot, see store/backup-run.js) so the page keeps answering at
// any size; made automatically on the first start of each day, in each
// later hour in which records changed and at a normal close of the program,
// and on demand by the clinic owner;
// the list of backups, thinned out by the retention rule; and the restore,
// which reads and checks the file into a staging copy before it asks the
// owner, and only then switches the clinic to it in one step.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { documentPath, hasFiles, messageOf, native } from '../lib/native.js';
import { progressBar } from '../lib/progress.js';
import { fileButton } from '../lib/file-button.js';
import {
  BACKUP_FOLDER, automaticBackupDue, backupErrorText, closingBackupDue, backupFileName, backupsToRemove, parseBackupFileName,
} from '../rules/backup.js';
import { timeIn, todayIn } from '../rules/dates.js';
import { appVersion } from './version.js';

const { t } = app;

// Backup files and their folder are the computer user's alone: they hold
// every owner's address and phone number and the users' PIN digests.
const FILE_MODE = 0o600;
const FOLDER_MODE = 0o700;
// A backup is first written under this ending and renamed once checked.
const PARTIAL = '.part';
// How often the automatic backups look whether one is due.
const CHECK_EVERY_MS = 60 * 1000;

// What outlives a visit to the screen: the job running, the last failure
// and the automatic backups' state. The list of files is the screen's data.
const ui = {
  job: null, // {what: 'backup' | 'check' | 'restore', done, total, unit: 'records' | 'bytes'}
  error: '',
  auto: 'waiting', // the automatic backups: waiting | running | done | notNeeded | failed
  autoError: '',
};
let running = null;
let autoStarted = false;
let changedSinceBackup = false;

const local = () => app.storeLocal();
// Backups stream through the file-handle commands besides the whole-file ones.
const hasFileHandles = () => hasFiles() && typeof native().fs.open === 'function';
const isOwner = () => app.can('backups.manage');
const me = () => ({ userId: app.user()?.id });

// Progress comes with every page of records. The screen is drawn again for
// it a few times a second: each drawing is work on the page's main thread,
// beside the backup's own, that a click would wait behind. A new job, its
// total and its end are always drawn.
const PROGRESS_DRAW_MS = 250;
let progressDrawn = 0;

function setJob(what, done = 0, total = 0, unit = 'records') {
  const previous = ui.job;
  ui.job = what ? { what, done, total, unit } : null;
  const now = performance.now();
  const news = !what || previous?.what !== what || previous.total !== total || done >= total;
  if (!news && now - progressDrawn < PROGRESS_DRAW_MS) return;
  progressDrawn = now;
  app.refresh();
}

// The backup files in the folder, newest first.
async function listBackups() {
  const n = native();
  const folder = await documentPath(BACKUP_FOLDER);
  const entries = (await n.fs.exists(folder)) ? await n.fs.readDir(folder) : [];
  const files = [];
  for (const e of entries) {
    const parsed = e.isFile ? parseBackupFileName(e.name) : null;
    if (parsed) files.push({ name: e.name, path: await n.path.join(folder, e.name), seq: 1, ...parsed });
  }
  const order = (f) => `${f.date} ${f.time} ${String(f.seq).padStart(3, '0')}`;
  return { folder, files: files.sort((a, b) => (order(a) < order(b) ? 1 : order(a) > order(b) ? -1 : 0)) };
}

// A file of this minute that no backup has yet.
async function freePath(now, beforeRestore) {
  const date = todayIn(now);
  const time = timeIn(now);
  for (let seq = 1; seq <= 999; seq++) {
    const path = await documentPath(backupFileName(date, time, seq, { beforeRestore }));
    if (!(await native().fs.exists(path)) && !(await native().fs.exists(path + PARTIAL))) return path;
  }
  throw new Error(t('backups.noFreeName'));
}

// A file opened through the file commands, read at any offset.
async function fileSource(path) {
  const handle = await native().fs.open(path, { read: true });
  const { size } = await handle.stat();
  return {
    size,
    async read(offset, length) {
      await handle.seek(offset, native().fs.SeekMode.Start);
      const buffer = new Uint8Array(length);
      let filled = 0;
      while (filled < length) {
        const n = await handle.read(buffer.subarray(filled));
        if (n === null || n === 0) break;
        filled += n;
      }
      return buffer.subarray(0, filled);
    },
    close: () => handle.close(),
  };
}

// A file the owner picked on the computer.
const pickedSource = (file) => ({
  size: file.size,
  read: async (offset, length) => new Uint8Array(await file.slice(offset, offset + length).arrayBuffer()),
  close: async () => {},
});

async function withSource(source, use) {
  try {
    return await use(source);
  } finally {
    await source.close().catch(() => {});
  }
}

/* Writes one backup: streamed into a new file readable by its user only,
   read back through the checks of a restore, and only then renamed to its
   name. Resolves to {path, createdAt}. `principal` is the owner, or the
   program itself for the automatic backups. A backup asked for while
   another runs follows it: the running one began earlier and lacks what
   was saved since. */
function makeBackup({ principal = me(), beforeRestore = false } = {}) {
  if (running) return running.catch(() => {}).then(() => makeBackup({ principal, beforeRestore }));
  running = (async () => {
    const fs = native().fs;
    setJob('backup');
    let partial = null;
    try {
      await fs.mkdir(await documentPath(BACKUP_FOLDER), { recursive: true, mode: FOLDER_MODE });
      await removeLeftovers();
      const createdAt = Date.now();
      changedSinceBackup = false;
      const path = await freePath(createdAt, beforeRestore);
      partial = path + PARTIAL;
      const out = await fs.open(partial, { write: true, createNew: true, mode: FILE_MODE });
      try {
        await local().writeBackup(principal, {
          createdAt,
          appVersion: await appVersion(),
          sink: (bytes) => out.write(bytes),
          onProgress: (done, total) => setJob('backup', done, total),
        });
      } finally {
        await out.close();
      }
      setJob('check', 0, 0, 'bytes');
      const check = await withSource(await fileSource(partial), (source) => local().checkBackup(source, {
        onProgress: (done, total) => setJob('check', done, total, 'bytes'),
      }));
      if (!check.ok) throw new Error(backupErrorText(check.reason, check.params, app.lang()));
      await fs.rename(partial, path);
      partial = null;
      await applyRetention();
      return { path, createdAt };
    } catch (err) {
      if (partial) await fs.remove(partial).catch(() => {});
      changedSinceBackup = true;
      throw err;
    } finally {
      running = null;
      setJob(null);
    }
  })();
  return running;
}

// Partial files of a backup that was stopped half-way (the program killed).
async function removeLeftovers() {
  const n = native();
  const folder = await documentPath(BACKUP_FOLDER);
  for (const e of await n.fs.readDir(folder)) {
    if (e.isFile && e.name.endsWith(PARTIAL) && parseBackupFileName(e.name.slice(0, -PARTIAL.length))) {
      await n.fs.remove(await n.path.join(folder, e.name));
    }
  }
}

// Removes the backups the retention rule no longer keeps.
async function applyRetention() {
  const { files } = await listBackups();
  const remove = new Set(backupsToRemove(files));
  for (const f of files) if (remove.has(f.name)) await native().fs.remove(f.path);
}

/* The screen's data: {folder, files, listError}, files [{name, path, date,
   time, seq, format, beforeRestore}] newest first. */
async function loadList() {
  if (!hasFiles()) return { folder: '', files: [], listError: '' };
  try {
    const { folder, files } = await listBackups();
    return { folder, files, listError: '' };
  } catch (err) {
    return { folder: '', files: [], listError: t('backups.listFailed', { error: messageOf(err) }) };
  }
}

// The list read again when it is on show (a backup written, a restore done).
async function reloadList() {
  if (app.route().id === 'backups') await app.reload();
}

async function backupNow() {
  if (!isOwner()) return;
  ui.error = '';
  try {
    const { path } = await makeBackup();
    await reloadList();
    app.notify(t('backups.done', { path }));
  } catch (err) {
    ui.error = t('backups.failed', { error: messageOf(err) });
  }
  app.refresh();
}

// --- automatic backups ------------------------------------------------------

// The newest backup's day and hour, from the names in the folder.
async function lastBackup() {
  const newest = (await listBackups()).files[0];
  return newest ? { lastDate: newest.date, lastHour: `${newest.date} ${newest.time.slice(0, 2)}` } : null;
}

async function checkAutomatic() {
  if (running) return;
  const now = Date.now();
  const due = automaticBackupDue({ today: todayIn(now), hour: timeIn(now), log: await lastBackup(), changed: changedSinceBackup });
  if (!due) {
    if (ui.auto === 'waiting') {
      ui.auto = 'notNeeded';
      app.refresh();
    }
    return;
  }
  ui.auto = 'running';
  app.refresh();
  try {
    await makeBackup({ principal: local().AUTOMATIC });
    ui.auto = 'done';
    ui.autoError = '';
    await reloadList();
    app.notify(t(due === 'daily' ? 'backups.autoDone' : 'backups.hourlyDone'));
  } catch (err) {
    ui.auto = 'failed';
    ui.autoError = messageOf(err);
    app.notify(t('backups.failed', { error: ui.autoError }), 'error');
  } finally {
    app.refresh();
  }
}

// The automatic backups start after the first sign-in of a program start
// and then look each minute whether one is due. A second PC working on the
// main PC's records makes none: the main PC backs its records up.
function scheduleAutoBackup() {
  if (autoStarted || !hasFileHandles() || !app.user() || app.mainPc()) return;
  autoStarted = true;
  app.store().onChange((touched) => {
    if (touched.length > 0) changedSinceBackup = true;
  });
  const loop = async () => {
    try { await checkAutomatic(); } catch { /* the folder could not be read: the next round tries again */ }
    setTimeout(loop, CHECK_EVERY_MS);
  };
  setTimeout(loop, 300);
}

// --- at the program's close ----------------------------------------------------

// The program offers a normal close (its window closed) to the page first:
// the page backs up what changed since the last backup, then ends the
// program. The program closes by itself when the page takes too long or
// the close is asked for again, so a stuck backup never keeps it open.
const CLOSE_EVENT = 'window://close-requested';
let closing = false;

async function backupBeforeExit() {
  // The automatic backups run in this start (someone signed in, files reachable).
  if (!autoStarted) return;
  await running?.catch(() => {});
  const now = Date.now();
  if (!closingBackupDue({ today: todayIn(now), log: await lastBackup(), changed: changedSinceBackup })) return;
  app.openDialog({
    title: t('backups.closing'),
    body: () => html`<p role="status" id="closingBackup">${t('backups.closingNote')}</p>${progressView()}`,
  });
  await makeBackup({ principal: local().AUTOMATIC });
}

async function onCloseRequested() {
  if (closing) return;
  closing = true;
  try {
    await backupBeforeExit();
  } catch {
    // The program ends all the same; the next start backs up what is missing.
  }
  await native().process.exit(0);
}

function listenForClose() {
  const n = native();
  if (typeof n?.event?.listen !== 'function' || typeof n?.process?.exit !== 'function') return;
  n.event.listen(CLOSE_EVENT, onCloseRequested).catch(() => { /* the program then closes without asking */ });
}

// --- restore ------------------------------------------------------------------

async function restoreFrom(source, name) {
  if (!isOwner() || ui.job) return;
  ui.error = '';
  setJob('check', 0, source.size, 'bytes');
  let loaded = null;
  try {
    loaded = await withSource(source, (s) => local().loadBackup(me(), s, {
      onProgress: (done, total) => setJob('check', done, total, 'bytes'),
    }));
  } catch (err) {
    ui.error = t('backups.readFailed', { error: messageOf(err) });
  } finally {
    setJob(null);
  }
  if (!loaded) return;
  if (!loaded.ok) {
    ui.error = backupErrorText(loaded.reason, loaded.params, app.lang());
    app.refresh();
    return;
  }
  confirmRestore(loaded, name);
}

function confirmRestore(loaded, name) {
  let busy = false;
  let done = false;
  let message = '';
  const counts = ['owners', 'pets', 'visits', 'vaccines', 'appointments', 'users'].map((k) => [k, loaded.counts[k] ?? 0]);
  const when = new Date(loaded.createdAt);
  const go = async () => {
    if (busy) return;
    busy = true;
    message = '';
    app.refresh();
    try {
      // What is there now is written away first, so a restore never loses it:
      // a backup already running began earlier, so a new one follows it.
      await running?.catch(() => {});
      await makeBackup({ beforeRestore: true });
    } catch (err) {
      busy = false;
      message = t('backups.safetyFailed', { error: messageOf(err) });
      app.refresh();
      return;
    }
    setJob('restore');
    try {
      await local().switchToBackup(me(), loaded.staging);
      done = true;
    } catch (err) {
      busy = false;
      message = t('backups.restoreFailed', { error: messageOf(err) });
      return;
    } finally {
      setJob(null);
    }
    dialog.close();
    await afterRestore();
  };
  const dialog = app.openDialog({
    title: t('backups.confirmTitle'),
    onClose: () => { if (!done) local().dropBackup(loaded.staging).catch(() => {}); },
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
  const user = app.user() ? await store.get('users', app.user().id) : null;
  await reloadList();
  app.notify(t('backups.restored'));
  // The restored clinic may not know who is signed in, or may have them off.
  if (!user || user.active === false) await app.switchUser();
}

async function restoreListed(file) {
  let source;
  try {
    source = await fileSource(file.path);
  } catch (err) {
    ui.error = t('backups.readFailed', { error: messageOf(err) });
    app.refresh();
    return;
  }
  await restoreFrom(source, file.name);
}

function restorePicked(file) {
  restoreFrom(pickedSource(file), file.name);
}

// --- views --------------------------------------------------------------------

const shown = (job, n) => (job.unit === 'bytes' ? `${(n / (1024 * 1024)).toFixed(1)} MB` : n.toLocaleString('th-TH'));

function progressView() {
  const job = ui.job;
  if (!job) return nothing;
  const label = t('backups.job.' + job.what) + (job.total ? ` (${shown(job, job.done)} / ${shown(job, job.total)})` : '');
  return html`<div id="backupProgress">${progressBar({ done: job.done, total: job.total, label })}</div>`;
}

function rowView(file) {
  return html`<div class="bk-row">
    <div><b>${app.formatDate(file.date)} ${file.time}</b>${file.beforeRestore ? html` <span class="muted">${t('backups.beforeRestore')}</span>` : nothing}
      <div class="bk-path">${file.path}</div></div>
    <button type="button" class="btn btn-soft" ?disabled=${!!ui.job} @click=${() => restoreListed(file)}>${t('backups.restore')}</button>
  </div>`;
}

function view(arg, { folder, files, listError }) {
  if (!hasFileHandles()) return html`<div class="card"><div class="empty">${t('backups.needsDesktop')}</div></div>`;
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
      <div class="gap-top">${fileButton({ id: 'restoreFile', label: t('backups.fromFile'), accept: '.qvb,.json', disabled: !!ui.job, onFile: restorePicked })}</div>
    </div>
  </div>`;
}

// A small status in the top bar while a backup runs in the background; its
// first showing after sign-in starts the automatic backups.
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
  right: 'backups.manage',
  // the list of files is read afresh on every visit (files are not records)
  load: () => loadList(),
  view,
});

app.addTopbarItem({ area: 'right', order: 5, view: topbarView });
app.provide('backups.make', makeBackup);
listenForClose();
