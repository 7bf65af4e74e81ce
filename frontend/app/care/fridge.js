// The vaccine fridge's temperature log: the morning and evening readings of
// a day (.v17-temp), the month's readings as chips (.v17-tchip, outside
// 2–8 °C marked .bad), the alert banner while a reading of today is out of
// range, and the month's log printed as the .v17-tp table on A4.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { messageOf } from '../lib/native.js';
import { printA4 } from '../lib/print-a4.js';
import { FRIDGE_MAX_C, FRIDGE_MIN_C, READING_SLOTS, alarmingReadings, isOutOfRange, monthTable, parseReading } from '../rules/fridge.js';

const { t } = app;

// One reading a day and slot: its id names both, so a second save of the
// same slot changes that reading instead of adding another.
const readingId = (date, slot) => `${date}|${slot}`;

// What the form shows besides the loaded readings: the month looked at, field errors, the save.
const ui = { month: '', errors: {}, message: '', busy: false };

const monthOf = (date) => date.slice(0, 7);
const monthRange = (month) => ({ from: `${month}-01`, to: `${month}-31` });

async function load() {
  ui.month ||= monthOf(app.today());
  return { month: ui.month, readings: await app.store().query('fridge', 'date', monthRange(ui.month), { limit: 200 }) };
}

const readingOf = (readings, date, slot) => readings.find((r) => r.date === date && r.slot === slot) ?? null;

async function save(e) {
  e.preventDefault();
  if (ui.busy) return;
  const date = app.today();
  const typed = Object.fromEntries(READING_SLOTS.map((slot) => [slot, e.target.elements[slot].value]));
  ui.errors = {};
  const changes = [];
  for (const slot of READING_SLOTS) {
    if (typed[slot].trim() === '') continue;
    const celsius = parseReading(typed[slot]);
    if (celsius === null) {
      ui.errors[slot] = t('fridge.badReading');
      continue;
    }
    let had;
    try {
      had = await app.store().get('fridge', readingId(date, slot));
    } catch (err) {
      // the records out of reach: said beside the save button
      ui.message = typeof err?.code === 'string' && err.code !== 'FAILED' ? err.message : t('app.saveFailed', { error: messageOf(err) });
      app.refresh();
      return;
    }
    if (had?.celsius === celsius) continue;
    changes.push(had
      // a reading taken again is alarmed about again: its acknowledgement goes
      ? { op: 'patch', kind: 'fridge', id: had.id, set: { celsius, ackAt: 0, ackBy: '' }, was: { celsius: had.celsius } }
      : { op: 'put', kind: 'fridge', record: { id: readingId(date, slot), date, slot, celsius } });
  }
  if (Object.keys(ui.errors).length) {
    app.refresh();
    queueMicrotask(() => e.target.querySelector('[aria-invalid="true"]')?.focus());
    return;
  }
  if (!changes.length) return;
  ui.busy = true;
  app.refresh();
  const result = await app.commit(changes);
  ui.busy = false;
  ui.message = result.ok ? '' : result.message;
  if (result.ok) app.notify(t('app.saved'));
  app.refresh();
}

function slotInput(readings, slot, date) {
  const had = readingOf(readings, date, slot);
  const err = ui.errors[slot];
  return html`<label class="v17-temp" for=${'fridge-' + slot}><span class="v17-slot">${t('fridge.slot.' + slot)}</span>
    <input class="inp" id=${'fridge-' + slot} name=${slot} inputmode="decimal" autocomplete="off"
      .value=${had ? String(had.celsius) : ''} aria-invalid=${err ? 'true' : 'false'}
      aria-describedby=${err ? 'fridge-' + slot + '-err' : nothing}> °C
    ${had ? chip(had) : nothing}
    ${err ? html`<span class="field-err" id=${'fridge-' + slot + '-err'} role="alert">${err}</span>` : nothing}</label>`;
}

const chip = (r) => html`<span class="v17-tchip ${isOutOfRange(r.celsius) ? 'bad' : ''}"
  data-reading=${r.id}>${t('fridge.slotShort.' + r.slot)} ${r.celsius.toFixed(1)} °C</span>`;

function moveMonth(step) {
  const [y, m] = ui.month.split('-').map(Number);
  const index = y * 12 + (m - 1) + step;
  ui.month = `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`;
  app.reload();
}

const monthTitle = (month) => new Intl.DateTimeFormat(app.lang() === 'en' ? 'en-GB-u-ca-gregory' : 'th-TH-u-ca-buddhist',
  { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(new Date(`${month}-01T00:00:00Z`));

// The month's log as printed: a row a day, the out-of-range cells marked.
function printedLog({ month, readings }) {
  const [y, m] = month.split('-').map(Number);
  const rows = monthTable(y, m, readings);
  const cell = (c, bad) => html`<td class=${bad ? 'bad' : ''}>${c === null ? '' : c.toFixed(1)}</td>`;
  return html`<div class="prep"><h2>${t('fridge.printTitle', { month: monthTitle(month) })}</h2>
    <p>${app.clinic()?.name ?? ''} · ${t('fridge.range', { min: FRIDGE_MIN_C, max: FRIDGE_MAX_C })}</p>
    <table class="v17-tp"><thead><tr><th>${t('fridge.day')}</th><th>${t('fridge.slot.am')}</th><th>${t('fridge.slot.pm')}</th><th>${t('fridge.signature')}</th></tr></thead>
    <tbody>${rows.map((r) => html`<tr><td>${Number(r.date.slice(8))}</td>${cell(r.am, r.bad.am)}${cell(r.pm, r.bad.pm)}<td></td></tr>`)}</tbody></table></div>`;
}

const printLog = (data) => printA4(() => printedLog(data));

function view(arg, data) {
  const { month, readings } = data;
  const date = app.today();
  const alarming = alarmingReadings(readings, date);
  const canRecord = app.can('records.edit');
  const byDay = [...readings].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : a.slot.localeCompare(b.slot)));
  return html`
    ${alarming.length ? html`<div class="alert-banner" role="alert">${t('fridge.alarm', {
      readings: alarming.map((r) => `${t('fridge.slot.' + r.slot)} ${r.celsius.toFixed(1)} °C`).join(', '),
      min: FRIDGE_MIN_C, max: FRIDGE_MAX_C })}</div>` : nothing}
    <div class="stack">
    ${canRecord ? html`<div class="card">
      <div class="card-h"><h3>${t('fridge.today', { date: app.formatDate(date) })}</h3></div>
      <form novalidate @submit=${save}>
        ${READING_SLOTS.map((slot) => slotInput(readings, slot, date))}
        ${ui.message ? html`<div class="alert-banner" role="alert">${ui.message}</div>` : nothing}
        <button type="submit" class="btn btn-primary" ?disabled=${ui.busy}>${ui.busy ? t('app.saving') : t('app.save')}</button>
      </form></div>` : nothing}
    <div class="card">
      <div class="card-h"><h3>${monthTitle(month)}</h3>
        <div class="q-btns">
          <button type="button" class="btn btn-ghost" aria-label=${t('fridge.prevMonth')} @click=${() => moveMonth(-1)}>‹</button>
          <button type="button" class="btn btn-ghost" aria-label=${t('fridge.nextMonth')} @click=${() => moveMonth(1)}>›</button>
          <button type="button" class="btn btn-soft" @click=${() => printLog(data)}>${t('fridge.print')}</button></div></div>
      ${byDay.length === 0 ? html`<div class="empty">${t('fridge.none')}</div>`
        : byDay.map((r) => html`<div class="li"><span>${app.formatDate(r.date)}</span>${chip(r)}</div>`)}
    </div></div>`;
}

app.defineScreen({
  id: 'fridge',
  nav: { order: 75, icon: 'thermometer', label: 'fridge.nav' },
  title: 'fridge.title',
  load,
  view,
  reloadOn: ['fridge'],
});
