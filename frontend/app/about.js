// About the program: its version, the notices of the libraries it carries
// (vendor/NOTICE.txt, shown as text), and the check for a newer version
// through the desktop program's updater. Nothing is downloaded or installed
// until the user asks for it.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { appVersion } from './version.js';

const { t } = app;

const ui = {
  version: '',
  notice: null, // text, or null while loading
  noticeError: '',
  update: null, // {state: 'checking' | 'none' | 'found' | 'installing' | 'installed' | 'failed', offer, error, received, total}
};

const updater = () => globalThis.__QELVANE__?.updater;
const messageOf = (err) => String(err?.message || err);

async function enter() {
  ui.version = await appVersion();
  if (ui.notice === null) {
    try {
      const response = await fetch('vendor/NOTICE.txt', { cache: 'no-store' });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      ui.notice = await response.text();
      ui.noticeError = '';
    } catch (err) {
      ui.noticeError = t('about.noticeFailed', { error: messageOf(err) });
    }
  }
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
  const percent = u.total ? Math.min(100, Math.floor((u.received / u.total) * 100)) : 0;
  return html`<div class="stack" id="updateOffer">
    <p><b>${t('about.found', { version: offer.version })}</b>${offer.date ? html` <span class="muted">${offer.date}</span>` : nothing}</p>
    ${offer.body ? html`<div class="lab-line" style="white-space:pre-wrap">${offer.body}</div>` : nothing}
    ${u.state === 'found' ? html`<div><button type="button" class="btn btn-primary" @click=${install}>${t('about.install')}</button></div>` : nothing}
    ${u.state === 'installing' ? html`<div class="bar-row" role="status"><div class="bar-lab">${t('about.installing')}
        ${u.total ? html` <span class="tnum">${percent}%</span>` : nothing}</div>
        <div class="bar-track"><div class="bar-fill" style=${`width:${percent}%`}></div></div></div>` : nothing}
    ${u.state === 'installed' ? html`<p role="status" class="pill t-emerald">${t('about.installed')}</p>` : nothing}
  </div>`;
}

function view() {
  return html`<div class="stack">
    <div class="card">
      <div class="card-h"><h3>Quelvane</h3></div>
      <div class="setrow"><span class="muted">${t('about.version')}</span> <b class="tnum" id="appVersion">${ui.version || '-'}</b></div>
      <div style="margin-top:14px"><button type="button" class="btn btn-primary" id="checkUpdates"
        ?disabled=${ui.update?.state === 'checking' || ui.update?.state === 'installing'} @click=${check}>${t('about.check')}</button></div>
      <div style="margin-top:12px">${updateView()}</div>
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('about.notices')}</h3></div>
      ${ui.noticeError ? html`<div class="alert-banner" role="alert">${ui.noticeError}</div>` : nothing}
      <pre id="noticeText" style="white-space:pre-wrap;overflow-wrap:anywhere;font-family:ui-monospace,Consolas,monospace;font-size:13px;margin:0">${ui.notice ?? ''}</pre>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'about',
  nav: { order: 95, icon: 'info', label: 'nav.about' },
  title: 'about.title',
  enter,
  view,
});
