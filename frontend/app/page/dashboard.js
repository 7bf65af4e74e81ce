// The dashboard, the start screen after sign-in: a greeting with quick
// actions, the day's figures, and a chart of visits over a chosen range.
// Every figure comes from an index count or a running total, never from
// reading a whole store.
import { html, svg, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { addDays, addMonths } from '../rules/dates.js';
import { formatBaht } from '../rules/money.js';
import { dayFigures } from '../reads/clinic-reads.js';
import { reloadWhenQuiet } from '../lib/quiet-reload.js';
import { FRIDGE_MAX_C, FRIDGE_MIN_C, openAlarms } from '../rules/fridge.js';

const { t } = app;

const RANGES = [
  { id: 'd7', label: 'dash.range.d7', days: 7 },
  { id: 'd30', label: 'dash.range.d30', days: 30 },
  { id: 'm12', label: 'dash.range.m12', months: 12 },
];

// The chart's range chosen on this page; the figures themselves come from the screen's load.
const ui = { range: 'd7' };

const loadTiles = () => dayFigures(app.store(), app.today());

const monthFormat = () => new Intl.DateTimeFormat(app.lang() === 'en' ? 'en-GB' : 'th-TH', { month: 'short', timeZone: 'UTC' });

// Visits per day (7 or 30 days up to today) or per month (12 months).
async function loadChart(rangeId) {
  const store = app.store();
  const day = app.today();
  const range = RANGES.find((r) => r.id === rangeId) || RANGES[0];
  let buckets;
  if (range.days) {
    buckets = Array.from({ length: range.days }, (_, i) => {
      const d = addDays(day, i - range.days + 1);
      return { key: d, label: String(Number(d.slice(8))), range: { eq: d } };
    });
  } else {
    const format = monthFormat();
    buckets = Array.from({ length: range.months }, (_, i) => {
      const m = addMonths(day.slice(0, 8) + '01', i - range.months + 1).slice(0, 7);
      return { key: m, label: format.format(new Date(m + '-01T00:00:00Z')), range: { prefix: m } };
    });
  }
  const values = await Promise.all(buckets.map((b) => store.count('visits', 'date', b.range)));
  return { range: range.id, bars: buckets.map((b, i) => ({ key: b.key, label: b.label, value: values[i] })) };
}

// How far back an out-of-range fridge reading still waits to be acknowledged here.
const FRIDGE_ALARM_DAYS = 7;

// The fridge's out-of-range readings of the last days that nobody acknowledged.
async function loadFridgeAlarms() {
  const today = app.today();
  const readings = await app.store().query('fridge', 'date', { from: addDays(today, 1 - FRIDGE_ALARM_DAYS), to: today }, { limit: 4 * FRIDGE_ALARM_DAYS });
  return openAlarms(readings);
}

// {tiles: {salesSatang, bills, visits, waiting, creditSatang}, chart: {range, bars: [{key, label, value}]}, alarms}
async function load() {
  const [tiles, chart, alarms] = await Promise.all([loadTiles(), loadChart(ui.range), loadFridgeAlarms()]);
  return { tiles, chart, alarms };
}

async function acknowledge(alarms) {
  const at = Date.now();
  const by = app.user()?.name ?? '';
  const result = await app.commit(alarms.map((r) => ({ op: 'patch', kind: 'fridge', id: r.id, base: r.rev, set: { ackAt: at, ackBy: by } })));
  if (!result.ok) app.notify(result.message, 'error');
}

// The fridge's alarm stays on the start screen until someone acknowledges it.
function fridgeAlarmView(alarms) {
  if (!alarms.length) return nothing;
  const readings = alarms.map((r) => `${app.formatDate(r.date)} ${t('fridge.slot.' + r.slot)} ${r.celsius.toFixed(1)} °C`).join(', ');
  return html`<div class="alert-banner dash-fridge" role="alert" id="dashFridgeAlarm">
    ${t('dash.fridgeAlarm', { readings, min: FRIDGE_MIN_C, max: FRIDGE_MAX_C })}
    <div class="q-btns">
      ${app.hasScreen('fridge') ? html`<button type="button" class="btn btn-ghost" @click=${() => app.go('fridge')}>${t('dash.fridgeOpen')}</button>` : nothing}
      ${app.can('records.edit') ? html`<button type="button" class="btn btn-primary" id="dashFridgeAck" @click=${() => acknowledge(alarms)}>${t('dash.fridgeAck')}</button>` : nothing}
    </div></div>`;
}

function chooseRange(id) {
  ui.range = id;
  app.reload();
}

// --- views -------------------------------------------------------------------

// A line icon sized for a tile's badge; the other badges are plain characters.
const lineIcon = (name) => html`<span class="ic ic-badge">${app.icon(name)}</span>`;

// How long a figure is, so the stylesheet sizes it to fit its tile's width.
const lengthClass = (text) => (text.length <= 6 ? 's' : text.length <= 9 ? 'm' : text.length <= 12 ? 'l' : 'xl');

function tile(id, label, value, sub, icon, tone) {
  return html`<div class="card stat" data-tile=${id}>
    <div class="stat-text"><div class="lab">${label}</div><div class="val tnum" data-len=${lengthClass(value)}>${value}</div>${sub ? html`<div class="sub">${sub}</div>` : nothing}</div>
    <div class="sico ${tone}" aria-hidden="true">${icon}</div>
  </div>`;
}

function tilesView(s) {
  return html`<div class="grid g4 dash-tiles">
    ${tile('sales', t('dash.sales'), formatBaht(s.salesSatang), t('dash.bills', { count: s.bills }), '฿', 'teal')}
    ${tile('visits', t('dash.visits'), String(s.visits), t('dash.today'), lineIcon('stethoscope'), 'emerald')}
    ${tile('waiting', t('dash.waiting'), String(s.waiting), t('dash.inQueue'), lineIcon('queue'), 'amber')}
    ${tile('credit', t('dash.credit'), formatBaht(s.creditSatang), t('dash.creditSub'), '!', 'red')}
  </div>`;
}

const CHART_W = 600;
const CHART_H = 210;
const PLOT_TOP = 18;
const PLOT_BOTTOM = 182;

function chartView(data) {
  const max = Math.max(1, ...data.map((d) => d.value));
  const slot = CHART_W / Math.max(1, data.length);
  const barW = Math.max(4, slot * 0.62);
  const every = data.length > 14 ? 5 : 1;
  const total = data.reduce((s, d) => s + d.value, 0);
  return html`${total === 0 ? html`<div class="empty">${t('dash.chartNone')}</div>` : nothing}<svg class="chart" viewBox=${`0 0 ${CHART_W} ${CHART_H}`} preserveAspectRatio="none" role="img"
      aria-label=${t('dash.chartLabel', { count: total })}>
    ${data.map((d, i) => {
      const h = Math.round(((PLOT_BOTTOM - PLOT_TOP) * d.value) / max);
      const x = i * slot + (slot - barW) / 2;
      const showLabel = i % every === 0 || i === data.length - 1;
      return svg`<g><title>${d.label}: ${d.value}</title>
        <rect class="bar" x=${x} y=${PLOT_BOTTOM - h} width=${barW} height=${Math.max(h, d.value ? 2 : 0)} rx="3" data-key=${d.key} data-value=${d.value}></rect>
        ${d.value ? svg`<text x=${x + barW / 2} y=${PLOT_BOTTOM - h - 4} text-anchor="middle">${d.value}</text>` : nothing}
        ${showLabel ? svg`<text x=${x + barW / 2} y=${CHART_H - 8} text-anchor="middle">${d.label}</text>` : nothing}</g>`;
    })}
  </svg>`;
}

// Quick actions; one whose screen is not part of this program is left out.
function actions() {
  const list = [
    { id: 'newOwner', icon: 'plus', label: t('dash.act.newOwner'), run: () => app.service('owners.openForm')(), show: app.can('records.edit') },
    { id: 'search', icon: 'search', label: t('dash.act.search'), run: focusSearch, show: true },
    { id: 'queue', icon: 'queue', label: t('dash.act.queue'), run: () => app.go('queue'), show: app.hasScreen('queue') },
    { id: 'appointment', icon: 'calendar', label: t('dash.act.appointment'), run: () => goAndFocus('appointments', 'apptFind'), show: app.hasScreen('appointments') },
  ];
  return list.filter((a) => a.show);
}

// The global search sits in the top bar; a narrow window hides it, and then
// the owners screen's finder is the search.
function focusSearch() {
  const box = document.getElementById('globalSearch');
  if (box && box.offsetParent !== null) {
    box.focus();
    return;
  }
  goAndFocus('owners', 'ownerFind');
}

// Opens a screen with the focus in its finder (a new appointment starts by finding the pet).
// The screen draws once its load is done, so the finder is waited for a few frames.
function goAndFocus(screen, fieldId) {
  app.go(screen);
  let frames = 120;
  const tryFocus = () => {
    const el = document.getElementById(fieldId);
    if (el) el.focus();
    else if (--frames > 0) requestAnimationFrame(tryFocus);
  };
  requestAnimationFrame(tryFocus);
}

function heroView() {
  const user = app.user();
  return html`<section class="v16-hero">
    <div class="v16-hi">${t('dash.hello', { name: user?.name ?? '' })}</div>
    <div class="v16-hs">${app.clinic()?.name ?? ''} · ${app.formatDate(app.today(), { long: true })}</div>
    <div class="v16-acts">${actions().map((a) => html`<button type="button" class="v16-act" data-act=${a.id} @click=${a.run}>
      <span class="ic" aria-hidden="true">${app.icon(a.icon)}</span>${a.label}</button>`)}</div>
  </section>`;
}

function view(arg, { tiles, chart, alarms }) {
  return html`${fridgeAlarmView(alarms)}${heroView()}${tilesView(tiles)}
    <div class="card">
      <div class="card-h"><h3>${t('dash.chartTitle')}</h3>
        <div class="ranges" role="group" aria-label=${t('dash.rangeLabel')}>${RANGES.map((r) => html`<button type="button"
            class="rbtn ${ui.range === r.id ? 'active' : ''}" aria-pressed=${ui.range === r.id ? 'true' : 'false'}
            data-range=${r.id} @click=${() => chooseRange(r.id)}>${t(r.label)}</button>`)}</div></div>
      ${chartView(chart.bars)}
    </div>`;
}

app.defineScreen({
  id: 'dashboard',
  nav: { order: 10, icon: 'home', label: 'nav.dashboard' },
  title: 'dash.title',
  load,
  view,
});

// The figures follow the day's visits, queue, bills (the sales) and the owners' balances; the alarm the fridge's log.
reloadWhenQuiet('dashboard', () => ['visits', 'queue', 'owners', 'bills', 'fridge']);
