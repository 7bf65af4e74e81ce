// The application kernel, published as the global QelApp for the feature
// scripts that follow. It owns the frame (sidebar, top bar, narrow-window
// bar, content), the router and the screens' loads, dialogs, the session,
// the timer service and the message tables; features register screens,
// top-bar items, start steps and services here.
import { html, render, nothing } from '../lib/lit.js';
import { LANGUAGES, fieldError, formatDate, lang, setLang, t, today } from './i18n.js';
import { can, currentUser, principal, signIn, signOut } from './session.js';
import { defineScreen, navScreens, parseRoute, routeHash, screenById } from './router.js';
import { bindDialogs, dialogsView, onDialogKey, openDialog, opener, topDialog } from './dialogs.js';
import { icon } from './icons.js';
import { createTimers } from './timers.js';
import { cutAsRemembered, keepPresentFonts } from './font-lists.js';

const state = {
  phase: 'loading', // loading | failed | ready
  failure: '',
  route: { id: '', arg: '' },
  // What the screen on show was drawn from: the route it was loaded for and
  // its load's result. A view is only ever given data loaded for its route.
  shown: { id: '', arg: '', data: undefined, ready: false },
  screenError: '',
  clinic: null, // meta "clinic" value
  notice: null, // {text, tone}
  printView: null, // template shown in #print-area while printing
  // The content's entrance animation plays when the frame first appears,
  // not at every screen: replayed, it repaints the whole content area for
  // a third of a second after each click, which a PC without a GPU feels.
  entered: false,
};

const topbarItems = [];
// What a feature offers under the failure banner when the start failed (try again ...).
const failureItems = [];
const startSteps = [];
let stepsRun = 0;
const services = new Map();
// Registers the features the first screen does not need (given by the
// start; run once, see registerRest), and the start as a whole, which a
// session waits for.
let restToRegister = null;
let started = null;
let gate = null;
let host = null;
let renderQueued = false;
let loading = null; // {controller} of the screen's load that is running
let noticeTimer = 0;
// Made at its first use (the start's, once the first screen is drawn, or a
// feature's): making it reads the clinic's day, and the engine first loads
// the time zone's data then, several milliseconds the first screen does not need.
let timerService = null;
const timers = () => (timerService ??= createTimers());

// The store acting for the signed-in user (nobody before sign-in).
const store = () => globalThis.QelStore.as(principal());
// What only this page may do with its records (backup, restore, rebuild).
const storeLocal = () => globalThis.QelStore.local;
// Where this PC's records are when they are a main PC's ({address, port}), else null.
const mainPc = () => globalThis.QelStore?.mainPc ?? null;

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

/* Draws in a task of its own, unless the page was drawn before it comes: a
   route's change draws "loading" so, after its load has sent its reads (they
   go out in the turn that starts the load), and a load answered from memory
   within that turn draws the screen once. The page is not painted between
   the two. */
let laterQueued = false;
let drawings = 0;
let drawingsAsked = 0; // the count of drawings when a later one was last asked for
function refreshLater() {
  drawingsAsked = drawings;
  if (laterQueued) return;
  laterQueued = true;
  setTimeout(() => {
    laterQueued = false;
    if (drawings === drawingsAsked) renderNow();
  }, 0);
}

function renderNow() {
  renderQueued = false;
  drawings++;
  if (host) render(appView(), host);
}

function appView() {
  let body;
  if (state.phase === 'loading') body = html`<div class="usr-pick"><div class="usr-card"><p>${t('app.loading')}</p></div></div>`;
  else if (state.phase === 'failed') body = html`<div class="usr-pick"><div class="usr-card"><div class="alert-banner" role="alert">${state.failure}</div>${failureItems.map((view) => view())}</div></div>`;
  else if (!currentUser() && gate) body = gate();
  else body = frameView();
  return html`${body}
    <div id="modal-root">${dialogsView()}</div>
    <div id="print-area">${state.printView ?? nothing}</div>
    ${state.notice ? html`<div class="pill notice ${state.notice.tone === 'error' ? 't-red' : 't-emerald'}" role="status">${state.notice.text}</div>` : nothing}`;
}

// The data loaded for the route on show, or undefined while its load runs.
function shownData() {
  const { shown, route } = state;
  return shown.ready && shown.id === route.id && shown.arg === route.arg ? shown.data : undefined;
}

const isShownReady = () => state.shown.ready && state.shown.id === state.route.id && state.shown.arg === state.route.arg;

function screenTitle(screen) {
  if (!screen) return '';
  return typeof screen.title === 'function' ? screen.title(state.route.arg, shownData()) : t(screen.title || '');
}

function screenContent(screen) {
  if (!isShownReady()) return html`<div class="screen-loading" aria-busy="true"><span>${t('app.loadingScreen')}</span></div>`;
  return screen.view(state.route.arg, shownData());
}

// A screen's count in the navigation (nav.badge() gives a number; 0 shows nothing).
function navBadge(screen) {
  const n = screen.nav.badge?.() ?? 0;
  return n > 0 ? html` <span class="v13-count" aria-label=${t('app.badge', { count: n })}>${n}</span>` : nothing;
}

function navButton(screen, cls) {
  const active = state.route.id === screen.id;
  return html`<button type="button" class="${cls} ${active ? 'active' : ''}" aria-current=${active ? 'page' : 'false'}
      @click=${() => openWhenRead(screen.id)}><span class="ic" aria-hidden="true">${icon(screen.nav.icon)}</span>${t(screen.nav.label)}${navBadge(screen)}</button>`;
}

function endEntrance() {
  if (!state.entered) {
    state.entered = true;
    refresh();
  }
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
  else if (state.screenError && !isShownReady()) content = html`<div class="alert-banner" role="alert">${state.screenError}</div>`;
  else content = html`${state.screenError ? html`<div class="alert-banner" role="alert">${state.screenError}</div>` : nothing}${screenContent(screen)}`;
  return html`<div class="app">
    <aside class="sidebar">
      <div class="brand"><div class="korr"><b>Q</b></div>
        <div><div class="brand-name">Quel<span>vane</span></div><div class="brand-tag">${clinicName || t('app.brandTag')}</div></div></div>
      <nav class="nav" aria-label=${t('app.nav')}>${navs.map((s) => navButton(s, 'navi'))}</nav>
      <div class="side-foot">${t('app.signedInAs')}: <b class="side-user" title=${user?.name ?? ''}>${user?.name ?? ''}</b>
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
      <main class="content ${state.entered ? '' : 'v16-enter'}" id="content" @animationend=${endEntrance}>${content}</main>
    </div>
  </div>`;
}

// --- routing -----------------------------------------------------------------

/* Opens a screen: the address changes and the route is entered at once,
   not a task later when the browser tells the change (hashchange then
   finds the route entered already). */
function go(id, arg = '', early = null) {
  if (ahead !== early) dropAhead();
  const hash = routeHash(id, arg);
  if (location.hash !== hash) location.hash = hash;
  return enterRoute(early);
}

/* The navigation's buttons, and app.go() opening a record (a pet picked in
   the search, a bill from a list), open their screen once its data is
   there: the screen on show stays, under its own address, while the next
   one's load runs, for up to OPENING_WAIT_MS. Entered at once, the route
   would draw an empty "loading" frame first, whose painting (on the thread
   that also takes the load's answers) holds up the screen by about as long
   as its reads take; a load that takes longer shows "loading" as before.
   The load's result is taken only when nothing it shows has changed
   meanwhile, the day is the same and the same user is signed in;
   otherwise the route loads afresh. */
const OPENING_WAIT_MS = 100;
let ahead = null; // {id, arg, user, controller, result, changed}: an opening's load running before its route is entered

function dropAhead() {
  ahead?.controller.abort();
  ahead = null;
}

function openWhenRead(id, arg = '') {
  dropAhead();
  const screen = screenById(id);
  const user = currentUser();
  const onShow = state.route.id === id && state.route.arg === arg;
  if (!screen?.load || !user || (screen.right && !can(screen.right)) || onShow) return go(id, arg);
  const controller = new AbortController();
  const early = { id, arg, user, controller, changed: false };
  early.result = Promise.resolve()
    .then(() => screen.load(arg, { signal: controller.signal }))
    .then((data) => ({ data }), (error) => ({ error }));
  ahead = early;
  let timer = 0;
  const waited = new Promise((resolve) => { timer = setTimeout(resolve, OPENING_WAIT_MS); });
  return Promise.race([early.result, waited]).then(() => {
    clearTimeout(timer);
    if (ahead !== early) return undefined; // overtaken by another opening
    return go(id, arg, early);
  });
}

// The address changed (back, forward, a link, or go): its route is entered
// unless it is the route on show already.
function onAddressChange() {
  const route = parseRoute(location.hash) || defaultRoute();
  if (route.id === state.route.id && route.arg === state.route.arg) return;
  dropAhead();
  enterRoute();
}

function defaultRoute() {
  const first = navScreens().find((s) => !s.right || can(s.right));
  return first ? { id: first.id, arg: '' } : { id: '', arg: '' };
}

/* Shows the route of the address: the screen's load runs with an abort
   signal, and only the newest load's result is ever drawn. Opening pet B
   while pet A is still being read aborts A's load and drops its result, so
   A's record (or A's owner on B's printed card) can never appear under B.
   A new route shows "loading" until its data is there; a reload of the same
   route keeps what is on show until the fresh data replaces it. */
async function enterRoute(early = null) {
  const route = parseRoute(location.hash) || defaultRoute();
  state.route = route;
  state.screenError = '';
  loading?.controller.abort();
  loading = null;
  const screen = screenById(route.id);
  if (state.shown.id !== route.id || state.shown.arg !== route.arg) state.shown = { ...route, data: undefined, ready: false };
  refreshLater();
  if (!screen || !currentUser() || (screen.right && !can(screen.right))) return;
  if (!screen.load) {
    state.shown = { ...route, data: undefined, ready: true };
    refresh();
    return;
  }
  // An opening's load that ran ahead (see openWhenRead), when it still
  // holds: for this route, nothing it shows changed, the same user.
  const adopted = early && ahead === early && !early.changed && !early.controller.signal.aborted
    && early.user === currentUser() && early.id === route.id && early.arg === route.arg;
  if (early && ahead === early) ahead = null;
  if (early && !adopted) early.controller.abort();
  const controller = adopted ? early.controller : new AbortController();
  const mine = { controller };
  loading = mine;
  let data;
  try {
    if (adopted) {
      const { data: read, error } = await early.result;
      if (error) throw error;
      data = read;
    } else {
      data = await screen.load(route.arg, { signal: controller.signal });
    }
  } catch (err) {
    if (loading === mine && !controller.signal.aborted) {
      loading = null;
      state.screenError = String(err?.message || err);
      refresh();
    }
    return;
  }
  if (loading !== mine || controller.signal.aborted) return; // overtaken by a newer load: dropped
  loading = null;
  state.shown = { ...route, data, ready: true };
  refresh();
}

// The kinds a screen shows, whose changes make it load again.
function reloadKinds(screen) {
  const kinds = typeof screen?.reloadOn === 'function' ? screen.reloadOn() : screen?.reloadOn;
  return Array.isArray(kinds) ? kinds : [];
}

// After a change set: the screen on show loads again only when it shows a kind that changed.
function onStoreChange(touched) {
  if (!currentUser()) return;
  if (ahead && (touched || []).some((c) => c.op === 'replace' || reloadKinds(screenById(ahead.id)).includes(c.kind))) ahead.changed = true;
  const kinds = reloadKinds(screenById(state.route.id));
  if (kinds.length && (touched || []).some((c) => kinds.includes(c.kind))) enterRoute();
}

/* A form that reads before it opens: a read that fails (the main PC out of
   reach, say) is told where the user clicked, as a notice, instead of the
   click doing nothing. */
function openerTelling(open) {
  return opener(async (...args) => {
    try {
      return await open(...args);
    } catch (err) {
      const text = typeof err?.code === 'string' && err.code !== 'FAILED' && err.message ? err.message : t('app.openFailed', { error: err?.message || String(err) });
      notify(text, 'error');
      return undefined;
    }
  });
}

// --- session -------------------------------------------------------------------

async function switchUser() {
  await signOut();
  while (topDialog()) topDialog().close();
  // the next user's screens load afresh, under their own rights
  dropAhead();
  loading?.controller.abort();
  loading = null;
  state.shown = { id: '', arg: '', data: undefined, ready: false };
  refresh();
}

/* The main PC no longer knows this PC's sign-in (`why` its reason). With a
   form open the user signs in again over it, so nothing typed is lost
   (a save tried meanwhile is sent again under its id); otherwise, or when
   the user would rather, the user picker shows with the reason. */
function sessionLost(why) {
  const user = currentUser();
  if (!user || !topDialog()) {
    switchUser().then(() => notify(why || t('app.signInAgain'), 'error'));
    return;
  }
  let message = why || t('app.signInAgain');
  let busy = false;
  const renew = async (event) => {
    event.preventDefault();
    if (busy) return;
    busy = true;
    refresh();
    try {
      await store().signIn(user.id, event.currentTarget.elements.pin.value);
      dialog.close();
      notify(t('app.signedInAgain'));
    } catch (err) {
      message = String(err?.message || err);
      busy = false;
      refresh();
    }
  };
  const dialog = openDialog({
    title: t('app.signInAgainTitle', { name: user.name }),
    body: () => html`<form novalidate @submit=${renew}>
      <div class="alert-banner" role="alert">${message}</div>
      <div class="field"><label class="fl" for="renewPin">${t('app.pin')}</label>
        <input class="inp" id="renewPin" name="pin" type="password" inputmode="numeric" autocomplete="off" autofocus></div>
      <div class="modal-foot">
        <button type="button" class="btn btn-ghost" @click=${() => { switchUser(); }}>${t('app.switchUser')}</button>
        <button type="submit" class="btn btn-primary" ?disabled=${busy}>${t('app.signInAgainButton')}</button></div></form>`,
  });
}

// Work that follows a sign-in (seeding the catalogue once, under the rights
// of whoever signed in); a failure is told and does not stop the session.
const signInSteps = [];

async function startSession(userRecord) {
  registerRest();
  await started;
  await signIn(userRecord);
  for (const step of signInSteps) {
    try {
      await step(currentUser());
    } catch (err) {
      notify(String(err?.message || err), 'error');
    }
  }
  // The address may be one the user before left (the settings, say): a user
  // lands on a screen their role may see, else on their first one.
  const route = parseRoute(location.hash);
  const screen = route ? screenById(route.id) : null;
  if (route && (!screen || (screen.right && !can(screen.right)))) {
    await go(defaultRoute().id);
    return;
  }
  await enterRoute();
}

// --- saving ----------------------------------------------------------------------

// Commits one change set. Resolves to {ok: true, saved} only after the
// transaction has completed, otherwise to {ok: false, code, message} with
// the store's message for the user. Every change set carries an id made
// here ({id} to send one again): the store applies a change set once,
// however often it arrives (a retry after an answer lost on the way).
async function commit(changes, { id = newChangeSetId() } = {}) {
  try {
    const { saved } = await store().commit(changes, { id });
    return { ok: true, saved };
  } catch (err) {
    if (typeof err?.code === 'string' && err.code !== 'FAILED') return { ok: false, code: err.code, message: err.message };
    return { ok: false, code: 'FAILED', message: t('app.saveFailed', { error: err?.message || String(err) }) };
  }
}

// The id of a change set composed on this device.
const newChangeSetId = () => `cs-${crypto.randomUUID()}`;

function notify(text, tone = 'ok') {
  state.notice = { text, tone };
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { state.notice = null; refresh(); }, 3500);
  refresh();
}

// --- start -----------------------------------------------------------------------

/* The features the first screen does not need register after it is drawn
   (their scripts are parked until then); anything that asks for one of
   them sooner (a service, a screen, a session) has them registered at
   once, so no feature is ever missing when it is used. */
function registerRest() {
  const run = restToRegister;
  restToRegister = null;
  run?.();
}

// Work that waits for the first screen (the LAN side's start): run once the
// first screen is drawn, before the parked features; at once when the start
// has drawn it already, or failed.
const firstScreenWork = [];
let firstScreenDone = false;
function firstScreenDrawn() {
  firstScreenDone = true;
  for (const work of firstScreenWork.splice(0)) {
    try { work(); } catch (e) { setTimeout(() => { throw e; }); }
  }
}
function afterFirstScreen(work) {
  firstScreenWork.push(work);
  if (firstScreenDone) firstScreenDrawn();
}

// The start steps registered and not run yet (up to the `upTo`th), in their order.
async function runStartSteps(upTo = Infinity) {
  while (stepsRun < Math.min(upTo, startSteps.length)) await startSteps[stepsRun++]();
}

// After the page has painted what it drew: a task after the next frame,
// or after PAINT_WAIT_MS at most (a page not shown has no frames).
const PAINT_WAIT_MS = 100;
const afterPaint = () => new Promise((resolve) => {
  const fallback = setTimeout(resolve, PAINT_WAIT_MS);
  requestAnimationFrame(() => setTimeout(() => { clearTimeout(fallback); resolve(); }, 0));
});

function start(options = {}) {
  if (host) return started;
  started = runStart(options);
  return started;
}

async function runStart({ registerRest: rest = null } = {}) {
  restToRegister = rest;
  // In the desktop program, before the page's style is first worked out:
  // the font lists as the last start found them (see keepPresentFonts below).
  if (globalThis.__QELVANE__) cutAsRemembered();
  host = document.createElement('div');
  host.className = 'qel-host';
  document.getElementById('root').append(host);
  document.documentElement.lang = lang();
  bindDialogs(refresh);
  document.addEventListener('keydown', (e) => { onDialogKey(e); });
  window.addEventListener('hashchange', onAddressChange);
  renderNow();
  try {
    await globalThis.QelStore.open();
    // The clinic's details are read beside the start steps registered so far
    // (the user list of the first screen), not before them: one round trip
    // less before the first screen. Steps registered meanwhile run after.
    const firstSteps = startSteps.length;
    const [clinic] = await Promise.all([store().get('meta', 'clinic'), runStartSteps(firstSteps)]);
    state.clinic = clinic?.value ?? null;
    await runStartSteps();
    state.phase = 'ready';
    if (restToRegister) {
      // The first screen (the user picker, the first start) is drawn first.
      renderNow();
      await afterPaint();
      firstScreenDrawn();
      registerRest();
      await runStartSteps();
    }
    firstScreenDrawn();
    (await store().onChange(onStoreChange));
    // A new clinic day (midnight, or a wake after it): today's figures and lists move on.
    timers().onDayChange(() => {
      if (ahead) ahead.changed = true;
      if (currentUser()) enterRoute();
      refresh();
    });
    document.addEventListener('visibilitychange', () => { if (!document.hidden) timers().check(); });
    await enterRoute();
  } catch (err) {
    state.phase = 'failed';
    state.failure = t('app.failed', { error: err?.message || String(err) });
    // what the features offer under the failure (try again, ...)
    registerRest();
    firstScreenDrawn();
  }
  renderNow();
  // In the desktop program (its engine looks missing fonts up at every new
  // size); a browser's font lists are left as written.
  if (globalThis.__QELVANE__) keepPresentFonts().catch(() => {});
}

globalThis.QelApp = Object.freeze({
  // views and texts
  t, lang, fieldError, formatDate, today, refresh, icon,
  // screens
  // go(id) enters the route at once; go(id, arg) opens a record once it is read (see openWhenRead)
  defineScreen, go: (id, arg = '') => (arg ? openWhenRead(id, String(arg)) : go(id)), route: () => ({ ...state.route }), hasScreen: (id) => { registerRest(); return !!screenById(id); }, setScreenError(text) { state.screenError = text; refresh(); },
  // loads the screen on show again (its view keeps showing until the fresh data is there)
  reload: () => enterRoute(),
  addFailureItem(view) { failureItems.push(view); },
  addTopbarItem(item) {
    topbarItems.push({ area: 'right', order: 50, ...item });
    topbarItems.sort((a, b) => a.order - b.order);
  },
  // dialogs and notices; opener(fn): a form that opens after a read, opened once however often it is clicked
  openDialog, opener: openerTelling, notify,
  // the timer service: every(ms, fn), at('HH:MM', fn), onDayChange(fn(day, previous)); each returns its remover
  every: (...args) => timers().every(...args), at: (...args) => timers().at(...args),
  onDayChange: (...args) => timers().onDayChange(...args),
  // session
  user: currentUser, can, startSession, switchUser, sessionLost,
  defineGate(view) { gate = view; },
  // clinic details (meta "clinic")
  clinic: () => state.clinic,
  setClinic(value) { state.clinic = value; refresh(); },
  // the store, through which every read and write goes
  store, commit, newChangeSetId, storeLocal, mainPc,
  // start steps and shared services of features
  onStart(step) { startSteps.push(step); },
  // work(): once the first screen is drawn (or the start failed), before the parked features
  afterFirstScreen,
  onSignIn(step) { signInSteps.push(step); },
  provide(name, impl) {
    if (services.has(name)) throw new Error(`service ${name} is provided twice`);
    services.set(name, impl);
  },
  service(name) {
    if (!services.has(name)) registerRest();
    if (!services.has(name)) throw new Error(`no service ${name}`);
    return services.get(name);
  },
  // printing: the document shown in #print-area (see page/print.js)
  setPrintView(view) { state.printView = view; renderNow(); },
  start,
});
