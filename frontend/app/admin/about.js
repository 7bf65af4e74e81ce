// About the program: its version, the notices of the libraries it carries
// (vendor/NOTICE.txt, shown as text), and the check for a newer version
// through the desktop program's updater. Nothing is downloaded or installed
// until the user asks for it.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { appVersion } from './version.js';
import { messageOf, native } from '../lib/native.js';
import { progressBar } from '../lib/progress.js';

const { t } = app;

const ui = {
  update: null, // {state: 'checking' | 'none' | 'found' | 'installing' | 'installed' | 'failed', offer, error, received, total}
};

const updater = () => native()?.updater;

// The notices file is read once; a failure is tried again on the next visit.
let notices = null;
function readNotices() {
  notices ??= fetch('vendor/NOTICE.txt', { cache: 'no-store' }).then((response) => {
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.text();
  }).catch((err) => {
    notices = null;
    throw err;
  });
  return notices;
}

// {version, notice, noticeError}
async function load() {
  const [version, notice] = await Promise.all([appVersion(), readNotices().then((text) => ({ text }), (err) => ({ err }))]);
  return { version, notice: notice.text ?? '', noticeError: notice.err ? t('about.noticeFailed', { error: messageOf(notice.err) }) : '' };
}

async function check() {
  if (!updater()) {
    ui.update = { state: 'failed', error: t('about.needsDesktop') };
    app.refresh();
    return;
  }
  ui.update = { state: 'checking' };
  app.refresh();
  try {
    const offer = await updater().check();
    ui.update = offer ? { state: 'found', offer } : { state: 'none' };
  } catch (err) {
    ui.update = { state: 'failed', error: t('about.checkFailed', { error: messageOf(err) }) };
  }
  app.refresh();
}

async function install() {
  const offer = ui.update?.offer;
  if (!offer || ui.update.state === 'installing') return;
  ui.update = { state: 'installing', offer, received: 0, total: 0 };
  app.refresh();
  try {
    await offer.downloadAndInstall((e) => {
      if (e?.event === 'Started') ui.update.total = Number(e.data?.contentLength) || 0;
      else if (e?.event === 'Progress') ui.update.received += Number(e.data?.chunkLength) || 0;
      app.refresh();
    });
    ui.update = { state: 'installed', offer };
  } catch (err) {
    ui.update = { state: 'failed', offer, error: t('about.installFailed', { error: messageOf(err) }) };
  }
  app.refresh();
}

function updateView() {
  const u = ui.update;
  if (!u) return nothing;
  if (u.state === 'checking') return html`<p role="status">${t('about.checking')}</p>`;
  if (u.state === 'none') return html`<p role="status" class="pill t-emerald">${t('about.upToDate')}</p>`;
  if (u.state === 'failed') {
    return html`<div class="alert-banner" role="alert">${u.error}</div>
      ${u.offer ? html`<button type="button" class="btn btn-primary" @click=${install}>${t('about.install')}</button>` : nothing}`;
  }
  const offer = u.offer;
  return html`<div class="stack" id="updateOffer">
    <p><b>${t('about.found', { version: offer.version })}</b>${offer.date ? html` <span class="muted">${offer.date}</span>` : nothing}</p>
    ${offer.body ? html`<div class="lab-line pre">${offer.body}</div>` : nothing}
    ${u.state === 'found' ? html`<div><button type="button" class="btn btn-primary" @click=${install}>${t('about.install')}</button></div>` : nothing}
    ${u.state === 'installing' ? progressBar({ done: u.received, total: u.total, label: t('about.installing') }) : nothing}
    ${u.state === 'installed' ? html`<p role="status" class="pill t-emerald">${t('about.installed')}</p>` : nothing}
  </div>`;
}

function view(arg, { version, notice, noticeError }) {
  return html`<div class="stack">
    <div class="card">
      <div class="card-h"><h3>Quelvane</h3></div>
      <div class="setrow"><span class="muted">${t('about.version')}</span> <b class="tnum" id="appVersion">${version || '-'}</b></div>
      <div class="gap-top"><button type="button" class="btn btn-primary" id="checkUpdates"
        ?disabled=${ui.update?.state === 'checking' || ui.update?.state === 'installing'} @click=${check}>${t('about.check')}</button></div>
      <div class="gap-top">${updateView()}</div>
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('about.notices')}</h3></div>
      ${noticeError ? html`<div class="alert-banner" role="alert">${noticeError}</div>` : nothing}
      <pre id="noticeText" class="notice-text">${notice}</pre>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'about',
  nav: { order: 95, icon: 'info', label: 'nav.about' },
  title: 'about.title',
  load,
  view,
});
