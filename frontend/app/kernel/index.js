// The application kernel, published as the global QelApp for the feature
// scripts that follow. It owns the frame (sidebar, top bar, narrow-window
// bar, content), the router, dialogs, the session and the message tables;
// features register screens, top-bar items, start steps and services here.
import { html, render, nothing } from '../lib/lit.js';
import { LANGUAGES, fieldError, formatDate, lang, setLang, t, today } from './i18n.js';
import { can, currentUser, principal, signIn, signOut } from './session.js';
import { defineScreen, navScreens, parseRoute, routeHash, screenById } from './router.js';
import { bindDialogs, dialogsView, onDialogKey, openDialog, topDialog } from './dialogs.js';
import { icon } from './icons.js';

const state = {
  phase: 'loading', // loading | failed | ready
  failure: '',
  route: { id: '', arg: '' },
  screenError: '',
  clinic: null, // meta "clinic" value
  notice: null, // {text, tone}
  printView: null, // template shown in #print-area while printing
};

const topbarItems = [];
const startSteps = [];
const services = new Map();
let gate = null;
let host = null;
let renderQueued = false;
let enterToken = 0;
let noticeTimer = 0;

// The store acting for the signed-in user (nobody before sign-in).
const store = () => globalThis.QelStore.as(principal());

// --- rendering -------------------------------------------------------------

function refresh(now = false) {
  if (now) return renderNow();
  if (renderQueued) return undefined;
  renderQueued = true;
  queueMicrotask(() => {
    renderQueued = false;
    renderNow();
  });
  return undefined;
}

function renderNow() {
  renderQueued = false;
  if (host) render(appView(), host);
}

function appView() {
  let body;
  if (state.phase === 'loading') body = html`<div class="usr-pick"><div class="usr-card"><p>${t('app.loading')}</p></div></div>`;
  else if (state.phase === 'failed') body = html`<div class="usr-pick"><div class="usr-card"><div class="alert-banner" role="alert">${state.failure}</div></div></div>`;
  else if (!currentUser() && gate) body = gate();
  else body = frameView();
  return html`${body}
    <div id="modal-root">${dialogsView()}</div>
    <div id="print-area">${state.printView ?? nothing}</div>
    ${state.notice ? html`<div class="pill ${state.notice.tone === 'error' ? 't-red' : 't-emerald'}" role="status"
         style="position:fixed;right:20px;bottom:20px;z-index:90">${state.notice.text}</div>` : nothing}`;
}

function screenTitle(screen) {
  if (!screen) return '';
  return typeof screen.title === 'function' ? screen.title(state.route.arg) : t(screen.title || '');
}

// A screen's count in the navigation (nav.badge() gives a number; 0 shows nothing).
function navBadge(screen) {
  const n = screen.nav.badge?.() ?? 0;
  return n > 0 ? html` <span class="v13-count" aria-label=${t('app.badge', { count: n })}>${n}</span>` : nothing;
}

function navButton(screen, cls) {
  const active = state.route.id === screen.id;
  return html`<button type="button" class="${cls} ${active ? 'active' : ''}" aria-current=${active ? 'page' : 'false'}
      @click=${() => go(screen.id)}><span class="ic" aria-hidden="true">${icon(screen.nav.icon)}</span>${t(screen.nav.label)}${navBadge(screen)}</button>`;
}

function frameView() {
  const screen = screenById(state.route.id);
  const user = currentUser();
  const clinicName = state.clinic?.name || '';
  const navs = navScreens().filter((s) => !s.right || can(s.right));
  const items = (area) => topbarItems.filter((i) => i.area === area).map((i) => i.view());
  let content;
  if (!screen) content = html`<div class="empty">${t('app.notFound')}</div>`;
  else if (screen.right && !can(screen.right)) content = html`<div class="alert-banner" role="alert">${t('app.noAccess')}</div>`;
  else content = html`${state.screenError ? html`<div class="alert-banner" role="alert">${state.screenError}</div>` : nothing}${screen.view(state.route.arg)}`;
  return html`<div class="app">
    <aside class="sidebar">
      <div class="brand"><div class="korr"><b>Q</b></div>
        <div><div class="brand-name">Quel<span>vane</span></div><div class="brand-tag">${clinicName || t('app.brandTag')}</div></div></div>
      <nav class="nav" aria-label=${t('app.nav')}>${navs.map((s) => navButton(s, 'navi'))}</nav>
      <div class="side-foot">${t('app.signedInAs')}: <b>${user?.name ?? ''}</b>
        ${user ? html`<div>${t('role.' + user.role)} · <button type="button" class="link" @click=${switchUser}>${t('app.switchUser')}</button></div>` : nothing}</div>
    </aside>
    <div class="main">
      <div class="mobilebrand"><div class="korr"><b>Q</b></div><div class="mb-name">Quel<span>vane</span></div></div>
      <nav class="mobilenav" aria-label=${t('app.nav')}>${navs.map((s) => navButton(s, 'mnavi'))}</nav>
      <header class="topbar">
        <div><h1>${screenTitle(screen)}</h1><div class="date">${formatDate(today(), { long: true })}</div></div>
        ${items('middle')}
        <div class="tb-right">${items('right')}
          <label class="langsel"><span class="hide-sm">${t('app.language')}</span>
            <select aria-label=${t('app.language')} @change=${(e) => { setLang(e.target.value); refresh(); }}>
              ${LANGUAGES.map((l) => html`<option value=${l} ?selected=${l === lang()}>${t('lang.' + l)}</option>`)}
            </select></label>
        </div>
      </header>
      <main class="content v16-enter" id="content">${content}</main>
    </div>
  </div>`;
}

// --- routing -----------------------------------------------------------------

function go(id, arg = '') {
  const hash = routeHash(id, arg);
  if (location.hash === hash) return enterRoute();
  location.hash = hash;
  return undefined;
}

function defaultRoute() {
  const first = navScreens().find((s) => !s.right || can(s.right));
  return first ? { id: first.id, arg: '' } : { id: '', arg: '' };
}

async function enterRoute() {
  const route = parseRoute(location.hash) || defaultRoute();
  state.route = route;
  state.screenError = '';
  const token = ++enterToken;
  const screen = screenById(route.id);
  refresh();
  if (!screen || !screen.enter || !currentUser() || (screen.right && !can(screen.right))) return;
  try {
    await screen.enter(route.arg);
  } catch (err) {
    if (token === enterToken) state.screenError = String(err?.message || err);
  }
  if (token === enterToken) refresh();
}

// --- session -------------------------------------------------------------------

async function switchUser() {
  await signOut();
  while (topDialog()) topDialog().close();
  refresh();
}

async function startSession(userRecord) {
  await signIn(userRecord);
  await enterRoute();
}

// --- saving ----------------------------------------------------------------------

// Commits one change set. Resolves to {ok: true, saved} only after the
// transaction has completed, otherwise to {ok: false, code, message} with
// the store's message for the user.
async function commit(changes) {
  try {
    const { saved } = await store().commit(changes);
    return { ok: true, saved };
  } catch (err) {
    if (typeof err?.code === 'string' && err.code !== 'FAILED') return { ok: false, code: err.code, message: err.message };
    return { ok: false, code: 'FAILED', message: t('app.saveFailed', { error: err?.message || String(err) }) };
  }
}

function notify(text, tone = 'ok') {
  state.notice = { text, tone };
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { state.notice = null; refresh(); }, 3500);
  refresh();
}

// --- start -----------------------------------------------------------------------

async function start() {
  if (host) return;
  host = document.createElement('div');
  host.className = 'qel-host';
  document.getElementById('root').append(host);
  document.documentElement.lang = lang();
  bindDialogs(refresh);
  document.addEventListener('keydown', (e) => { onDialogKey(e); });
  window.addEventListener('hashchange', () => { enterRoute(); });
  renderNow();
  try {
    await globalThis.QelStore.open();
    state.clinic = (await store().get('meta', 'clinic'))?.value ?? null;
    for (const step of startSteps) await step();
    state.phase = 'ready';
    (await store().onChange(() => { if (currentUser()) enterRoute(); }));
    await enterRoute();
  } catch (err) {
    state.phase = 'failed';
    state.failure = t('app.failed', { error: err?.message || String(err) });
  }
  renderNow();
}

globalThis.QelApp = Object.freeze({
  // views and texts
  t, lang, fieldError, formatDate, today, refresh, icon,
  // screens
  defineScreen, go, route: () => ({ ...state.route }), hasScreen: (id) => !!screenById(id), setScreenError(text) { state.screenError = text; refresh(); },
  addTopbarItem(item) {
    topbarItems.push({ area: 'right', order: 50, ...item });
    topbarItems.sort((a, b) => a.order - b.order);
  },
  // dialogs and notices
  openDialog, notify,
  // session
  user: currentUser, can, startSession, switchUser,
  defineGate(view) { gate = view; },
  // clinic details (meta "clinic")
  clinic: () => state.clinic,
  setClinic(value) { state.clinic = value; refresh(); },
  // the store, through which every read and write goes
  store, commit,
  // start steps and shared services of features
  onStart(step) { startSteps.push(step); },
  provide(name, impl) {
    if (services.has(name)) throw new Error(`service ${name} is provided twice`);
    services.set(name, impl);
  },
  service(name) {
    if (!services.has(name)) throw new Error(`no service ${name}`);
    return services.get(name);
  },
  // printing: the document shown in #print-area (see print.js)
  setPrintView(view) { state.printView = view; renderNow(); },
  start,
});
