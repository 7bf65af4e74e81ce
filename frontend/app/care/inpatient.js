// In-patient care (.v14-*): the three figures of the ward, the nursing tasks
// due within two hours (overdue ones first, late red, soon amber), the cages
// (occupied ones with pet, day of stay and diagnosis; a free one admits), and
// an admission's page: its treatment orders, today's round as time chips
// (given green, skipped grey, late red), marking a dose given or skipped,
// moving the pet to another cage, discharge, and the day's round sheet
// printed per patient.
//
// The round is worked out from the orders (rules/rounds.js); only what was
// done is stored, one administration record per dose whose id names the
// admission, order and dose, so a dose marked twice meets its first record.
// Nurses mark doses; orders, admission and discharge are medical records.
import { html, nothing, render } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { printA4 } from '../lib/print-a4.js';
import { areaField, fieldErrors, inputField, recordForm, selectField } from '../lib/form.js';
import { timeIn, todayIn } from '../rules/dates.js';
import { formatBaht } from '../rules/money.js';
import { doseTooClose, firstAtShown, orderIntervalMs, orderStart } from '../rules/order-edit.js';
import { parseTimeList } from '../rules/time-entry.js';
import { timeField } from '../lib/time-field.js';
import {
  MAX_EVERY_HOURS, TASKS_AHEAD_MS, administrationId, dueTasks, instantOf, orderProblem, roundRows, stayDay, taskPlan,
} from '../rules/rounds.js';
import { defaultVetId, loadVets, mayEditMedical } from './clinical-fields.js';
import { allergyBanner, petHeader } from '../lib/pet-header.js';
import { loadWard as readWard } from '../reads/clinic-reads.js';
import { wardMemory } from '../reads/ward-memory.js';
import { correctionNote, extraDoseButton, openDoseCorrection } from './dose-correction.js';
import { MAX_EXTRA_DOSES } from '../rules/dose-records.js';

const { t } = app;
const HOUR = 3600000;
const WARD_LIMIT = 500;
const DOSES_OF_STAY_LIMIT = 20000;
const ROUTES = ['PO', 'SC', 'IM', 'IV', 'topical', 'other'];
const SOON_MS = 30 * 60000;
const WARD_KINDS = ['cages', 'admissions', 'orders', 'administrations', 'pets'];

// `ui` below is the ward as loaded for the screen on show ({cages,
// admissions, orders, done, pets, now, open}, and for an admission's page
// also administrations, its own doses recorded, and owners: open is the
// admission shown on its page): the view passes its data to the helpers and
// the buttons, so they act on what the screen shows.

const hhmm = (ms) => timeIn(ms);
// The start of the clinic's calendar day that holds an instant.
const dayStart = (ms) => instantOf(todayIn(ms), '00:00');

// The orders, pets and dose ids the ward read, kept from one load to the
// next once the store tells this page every change (see
// reads/ward-memory.js). A second PC working on the main PC's records hears
// only its own changes: it reads them every time.
const memory = wardMemory();
let memoryHears = false;
app.onStart(async () => {
  if (app.mainPc()) return;
  await app.store().onChange((touched) => {
    memory.forget(touched);
    if (!memory.lastWard()) readAheadLater();
  });
  memoryHears = true;
});

const loadWard = () => readWard(app.store(), memoryHears ? memory : null);

/* The ward is read ahead, a while after a sign-in and after each change of
   it, while the page is idle: the first read of 40 stays (their orders and
   the ids of their doses) takes the better part of 100 ms, and the screen
   would wait for it at its opening. It is the screen's own read into the
   memory, which gives it again only while nothing of the ward has changed
   since; the task plan and the ward's blocks are made from it too (see
   wardView), to be brought up to date at the opening. Not while the ward is
   on show (it loads again itself), nor where the memory does not hear
   every change. */
const READ_AHEAD_AFTER_MS = 1500;
let readAheadTimer = 0;
function readAheadLater() {
  clearTimeout(readAheadTimer);
  readAheadTimer = setTimeout(readAhead, READ_AHEAD_AFTER_MS);
}
const wardOnShow = () => app.route().id === 'inpatient';
async function readAhead() {
  if (!memoryHears || !app.user() || wardOnShow() || memory.lastWard()) return;
  try {
    const ui = await load('');
    if (app.user() && !wardOnShow() && ui.generation !== null) wardView(ui);
  } catch {
    // The screen reads it at its opening.
  }
}
app.onSignIn(() => { readAheadLater(); });

async function load(arg) {
  const now = Date.now();
  const store = app.store();
  const data = { ...(await loadWard()), now, open: null, administrations: [], owners: new Map() };
  if (!arg) return data;
  // An admission's page adds records of its own: no longer the ward of a generation.
  data.generation = null;
  data.open = data.admissions.find((a) => a.id === arg) ?? (await store.get('admissions', arg));
  if (!data.open) return data;
  // The admission's page: its doses recorded (today's round joins them to
  // the orders), and for a discharged stay its orders and pet as well.
  const discharged = data.open.status !== 'in';
  const billing = app.can('sales') ? app.service('stay.billing') : null;
  const [administrations, orders, stayPet, money] = await Promise.all([
    store.query('administrations', 'admissionId', { eq: data.open.id }, { limit: DOSES_OF_STAY_LIMIT }),
    discharged ? store.query('orders', 'admissionId', { eq: data.open.id }, { limit: WARD_LIMIT }) : [],
    discharged ? store.get('pets', data.open.petId) : null,
    billing ? billing.stayMoney(data.open) : null,
  ]);
  data.administrations = administrations;
  data.money = money;
  data.orders = [...data.orders, ...orders];
  if (stayPet) data.pets.set(stayPet.id, stayPet);
  const pet = data.pets.get(data.open.petId);
  const owner = pet?.ownerId ? await store.get('owners', pet.ownerId) : null;
  if (owner) data.owners.set(owner.id, owner);
  return data;
}

// Look-ups of the ward on show by id (and the admission in each cage),
// made once per load: the lists draw a row per task and per cage.
const lookups = new WeakMap();
function wardIndex(ui) {
  let index = lookups.get(ui);
  if (!index) {
    const byId = (rows, key = (r) => r.id) => {
      const map = new Map();
      for (const r of rows) if (!map.has(key(r))) map.set(key(r), r);
      return map;
    };
    index = { cages: byId(ui.cages), admissions: byId(ui.admissions), orders: byId(ui.orders), inCage: byId(ui.admissions, (a) => a.cageId) };
    lookups.set(ui, index);
  }
  return index;
}

const cageName = (ui, id) => wardIndex(ui).cages.get(id)?.name ?? '—';
const admissionOf = (ui, id) => wardIndex(ui).admissions.get(id) ?? (ui.open?.id === id ? ui.open : null);
const orderOf = (ui, id) => wardIndex(ui).orders.get(id) ?? null;
const orderText = (o) => (o ? [o.what, o.dose, o.route ? t('ipd.route.' + o.route) : ''].filter(Boolean).join(' · ') : t('ipd.orderGone'));

// --- marking doses ------------------------------------------------------------

async function markDose(admission, row, skip) {
  if (!app.can('records.edit')) { app.notify(t('app.noAccess'), 'error'); return; }
  let note = '';
  if (skip) {
    note = await askReason();
    if (note === null) return;
  }
  const record = {
    id: administrationId(admission.id, row.order, row.key), admissionId: admission.id, orderId: row.order,
    key: row.key, due: row.due, skip, note, at: Date.now(), byName: app.user()?.name ?? '',
  };
  const result = await app.commit([{ op: 'put', kind: 'administrations', record }]);
  if (result.ok) app.notify(skip ? t('ipd.skipped') : t('ipd.given'));
  else app.notify(result.code === 'CONFLICT' ? t('ipd.alreadyMarked') : result.message, 'error');
}

// The reason a dose was skipped, typed in a small dialog; null when cancelled.
function askReason() {
  return new Promise((resolve) => {
    let done = false;
    const finish = (value, dialog) => { if (!done) { done = true; resolve(value); dialog?.close(); } };
    const dialog = app.openDialog({
      title: t('ipd.skipTitle'),
      onClose: () => finish(null),
      body: () => html`<form novalidate @submit=${(e) => { e.preventDefault(); finish(e.target.elements.reason.value, dialog); }}>
        <div class="form-grid">${inputField({}, 'reason', t('ipd.skipReason'), '', { full: true, autofocus: true })}</div>
        <div class="modal-foot"><button type="button" class="btn btn-ghost" @click=${() => finish(null, dialog)}>${t('app.cancel')}</button>
          <button type="submit" class="btn btn-primary">${t('ipd.skip')}</button></div></form>`,
    });
  });
}

// --- admitting, moving, discharging --------------------------------------------

// The admission form: with the point of sale, the stay's daily rate (the
// cage's own by default) and a deposit, saved with the admission in one
// change set as a payment on the stay's bill.
const openAdmitForm = app.opener(async (ui, cage, pet, owner) => {
  if (!mayEditMedical()) return;
  const billing = app.can('sales') ? app.service('stay.billing') : null;
  const [vets, rates, deposit] = await Promise.all([
    loadVets(), billing?.rateChoices() ?? null, billing?.depositPart({ owner }) ?? null,
  ]);
  const free = ui.cages.filter((c) => !ui.admissions.some((a) => a.cageId === c.id));
  const admissionId = crypto.randomUUID();
  let payments = [];
  const form = recordForm({
    allowed: mayEditMedical,
    check: (v) => {
      const errors = {};
      const taken = deposit?.read() ?? { payments: [], changes: () => [] };
      if (taken.message) return { errors, message: taken.message };
      payments = taken.payments;
      if (!free.some((c) => c.id === v.cageId)) errors.cageId = t('ipd.cageTaken');
      if (!v.reason.trim()) errors.reason = t('ipd.needReason');
      const days = v.expectedDays.trim() === '' ? 0 : Number(v.expectedDays);
      if (!Number.isInteger(days) || days < 0 || days > 90) errors.expectedDays = t('ipd.badDays');
      const vet = vets.find((u) => u.id === v.vetId);
      return {
        errors,
        changes: [{ op: 'put', kind: 'admissions', record: {
          id: admissionId, petId: pet.id, ownerId: pet.ownerId || owner?.id || '', cageId: v.cageId, status: 'in', admittedAt: Date.now(),
          reason: v.reason.trim(), diagnosis: v.diagnosis.trim(), vetId: vet?.id ?? '', vetName: vet?.name ?? '',
          expectedDays: days, dischargedAt: 0, ...(rates ? { rateProductId: v.rateProductId ?? '' } : {}),
        } }, ...taken.changes(admissionId)],
      };
    },
    onSaved: async ([saved]) => {
      app.go('inpatient', saved.id);
      await deposit?.after(payments, { pet });
    },
  });
  const rateOf = (cageId) => ui.cages.find((c) => c.id === cageId)?.rateProductId ?? '';
  form.openDialog({
    title: t('ipd.admit'),
    body: () => html`<form novalidate @submit=${form.submit}>
      ${petHeader(pet, owner)}
      <div class="form-grid">
        ${selectField(form.errors, 'cageId', t('ipd.cage'), cage?.id ?? free[0]?.id ?? '', free.map((c) => [c.id, c.name]))}
        ${inputField(form.errors, 'reason', t('ipd.reason'), '', { autofocus: true })}
        ${inputField(form.errors, 'diagnosis', t('ipd.diagnosis'), '')}
        ${selectField(form.errors, 'vetId', t('visits.vet'), defaultVetId(vets, ''), vets.map((u) => [u.id, u.name]))}
        ${inputField(form.errors, 'expectedDays', t('ipd.expectedDays'), '', { inputmode: 'numeric' })}
        ${rates ? selectField(form.errors, 'rateProductId', t('stay.rate'), rateOf(cage?.id ?? free[0]?.id), rates) : nothing}
        ${deposit ? deposit.view() : nothing}
      </div>${form.foot()}</form>`,
  });
});

function openAdmitPicker(ui, cage) {
  const picker = app.service('petPicker');
  const dialog = app.openDialog({
    title: t('ipd.admitTo', { cage: cage.name }),
    body: () => picker({ id: 'admitFind', label: t('ipd.findPet'), onPet: (pet, owner) => { dialog.close(); openAdmitForm(ui, cage, pet, owner); } }),
  });
}

async function moveTo(ui, admission, cageId) {
  const result = await app.commit([{ op: 'patch', kind: 'admissions', id: admission.id, set: { cageId }, was: { cageId: admission.cageId } }]);
  if (result.ok) app.notify(t('ipd.moved', { cage: cageName(ui, cageId) }));
  else app.notify(result.message, 'error');
}

// Discharge: with the point of sale, through the dialog that bills the stay.
async function discharge(ui, admission) {
  if (!mayEditMedical()) return;
  const pet = ui.pets.get(admission.petId);
  if (app.can('sales')) {
    await app.service('stay.billing').openDischarge(admission, { pet });
    return;
  }
  if (!window.confirm(t('ipd.dischargeConfirm', { pet: pet?.name ?? '' }))) return;
  const result = await app.commit([{ op: 'patch', kind: 'admissions', id: admission.id,
    set: { status: 'out', dischargedAt: Date.now() }, was: { status: 'in' } }]);
  if (result.ok) { app.notify(t('ipd.discharged')); app.go('inpatient'); } else app.notify(result.message, 'error');
}

// A new cage, with its daily rate when the clinic sells through the point of sale.
const openCageForm = app.opener(async (ui) => {
  const rates = app.can('sales') ? await app.service('stay.billing').rateChoices() : null;
  const form = recordForm({
    allowed: () => app.can('settings.edit'),
    check: (v) => {
      const name = v.name.trim();
      const errors = {};
      if (!name) errors.name = t('ipd.needCageName');
      else if (ui.cages.some((c) => c.name === name)) errors.name = t('ipd.cageExists');
      const order = ui.cages.reduce((m, c) => Math.max(m, c.order ?? 0), 0) + 1;
      const rate = rates ? { rateProductId: v.rateProductId ?? '' } : {};
      return { errors, changes: [{ op: 'put', kind: 'cages', record: { name, order, active: true, ...rate } }] };
    },
  });
  form.openDialog({
    title: t('ipd.addCage'),
    body: () => html`<form novalidate @submit=${form.submit}><div class="form-grid">
      ${inputField(form.errors, 'name', t('ipd.cageName'), '', { autofocus: true })}
      ${rates ? selectField(form.errors, 'rateProductId', t('stay.cageRate'), '', rates) : nothing}</div>${form.foot()}</form>`,
  });
});

// --- treatment orders -----------------------------------------------------------

// The doses given under an order and the orders it replaced, as far as the
// admission's page read them: {due, at}.
function givenUnder(ui, order) {
  const chain = new Set();
  for (let o = order; o && !chain.has(o.id); o = o.replaces ? orderOf(ui, o.replaces) : null) chain.add(o.id);
  return (ui.administrations ?? []).filter((a) => chain.has(a.orderId) && !a.skip)
    .map((a) => ({ due: Number.isFinite(a.due) ? a.due : Number(a.key), at: a.at }));
}

// "45 นาที", "8 ชั่วโมง", "1 ชั่วโมง 30 นาที"
function gapText(ms) {
  const minutes = Math.round(Math.abs(ms) / 60000);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return [hours ? t('ipd.hours', { n: hours }) : '', rest || !hours ? t('ipd.minutes', { n: rest }) : ''].filter(Boolean).join(' ');
}

/* The order form: what, dose, route, the schedule (times of day such as
   "08:00, 20:00", or every N hours from the first dose), the number of days
   (empty: until changed), and a note. A changed order starts from now; the
   doses already recorded stay as they were. With the point of sale, the
   catalogue's names are offered for "what": an order under a product's
   name is charged on the stay's bill for each dose given. */
const openOrderForm = app.opener(async (ui, admission, order = null) => {
  if (!mayEditMedical()) return;
  const names = app.can('sales') ? await app.service('stay.billing').productNames() : [];
  const live = { mode: order?.everyHours ? 'every' : 'times' };
  const base = order ?? { what: '', dose: '', route: 'PO', times: ['08:00', '20:00'], everyHours: 0, note: '', days: 0 };
  const form = recordForm({
    allowed: mayEditMedical,
    check: (v) => {
      const errors = {};
      if (!v.what.trim()) errors.what = t('ipd.needWhat');
      const now = Date.now();
      let times = null;
      let everyHours = null;
      if (live.mode === 'times') {
        // Times of today already past are not planned: the order starts now.
        const read = parseTimeList(v.times);
        times = read.value ?? [];
        if (read.error || !times.length) errors.times = t('ipd.badTimes');
      } else {
        everyHours = Number(v.everyHours);
        if (!Number.isInteger(everyHours) || everyHours < 1 || everyHours > MAX_EVERY_HOURS) errors.everyHours = t('ipd.badEvery', { max: MAX_EVERY_HOURS });
        if (!v.firstAt && !errors.firstAt) errors.firstAt = t('ipd.badTime');
      }
      const start = errors.everyHours || errors.firstAt ? now : orderStart({ everyHours, firstAt: v.firstAt, old: order, now });
      const days = v.days.trim() === '' ? 0 : Number(v.days);
      if (!Number.isInteger(days) || days < 0 || days > 90) errors.days = t('ipd.badDays');
      const extraDoses = v.extraDoses.trim() === '' ? 0 : Number(v.extraDoses);
      if (!Number.isInteger(extraDoses) || extraDoses < 0 || extraDoses > MAX_EXTRA_DOSES) errors.extraDoses = t('ipd.badExtra', { max: MAX_EXTRA_DOSES });
      const record = {
        admissionId: admission.id, what: v.what.trim(), dose: v.dose.trim(), route: v.route, times, everyHours,
        start, end: days ? start + days * 24 * HOUR : null, days, note: v.note.trim(), extraDoses,
        byName: app.user()?.name ?? '',
      };
      if (!Object.keys(errors).length && orderProblem(record)) errors.what = t('ipd.badOrder');
      if (!order) return { errors, changes: [{ op: 'put', kind: 'orders', record }] };
      // A dose brought nearer to one already given than the order's
      // interval is saved only once the vet has said so.
      const close = Object.keys(errors).length ? null : doseTooClose({ order: record, given: givenUnder(ui, order) });
      if (close && !window.confirm(t('ipd.closeDoseAsk', {
        given: hhmm(close.given), next: hhmm(close.next), gap: gapText(close.next - close.given), interval: gapText(orderIntervalMs(record)),
      }))) return { errors, message: t('ipd.closeDoseKept') };
      // An edited order ends now and a new one takes over: the doses recorded
      // under the old one keep pointing at it.
      return {
        errors,
        changes: [
          { op: 'patch', kind: 'orders', id: order.id, set: { end: Math.max(order.start + 1, now) }, was: { end: order.end } },
          { op: 'put', kind: 'orders', record: { ...record, replaces: order.id } },
        ],
      };
    },
  });
  form.openDialog({
    title: order ? t('ipd.editOrder') : t('ipd.newOrder'),
    body: () => html`<form novalidate @submit=${form.submit} class="v14-form">
      <div class="form-grid">
        ${inputField(form.errors, 'what', t('ipd.what'), base.what, { autofocus: true, full: true, list: names.length ? 'ipdProducts' : undefined })}
        ${names.length ? html`<datalist id="ipdProducts">${names.map((n) => html`<option value=${n}></option>`)}</datalist>` : nothing}
        ${inputField(form.errors, 'dose', t('ipd.dose'), base.dose)}
        ${selectField(form.errors, 'route', t('ipd.routeLabel'), base.route, ROUTES.map((r) => [r, t('ipd.route.' + r)]))}
        ${selectField(form.errors, 'mode', t('ipd.schedule'), live.mode, [['times', t('ipd.byTimes')], ['every', t('ipd.byEvery')]],
          { onChange: (e) => { live.mode = e.target.value; app.refresh(); } })}
        ${live.mode === 'times'
          ? inputField(form.errors, 'times', t('ipd.times'), (base.times ?? []).join(', '))
          : html`${inputField(form.errors, 'everyHours', t('ipd.everyHours'), base.everyHours || '', { inputmode: 'numeric' })}
            ${timeField(form.errors, 'firstAt', t('ipd.firstAt'), firstAtShown(order, Date.now()))}`}
        ${inputField(form.errors, 'days', t('ipd.days'), base.days || '', { inputmode: 'numeric' })}
        ${inputField(form.errors, 'extraDoses', t('ipd.extraDoses'), base.extraDoses || '', { inputmode: 'numeric' })}
        ${areaField(form.errors, 'note', t('ipd.note'), base.note)}
      </div>${form.foot()}</form>`,
  });
});

async function stopOrder(order) {
  if (!mayEditMedical()) return;
  const result = await app.commit([{ op: 'patch', kind: 'orders', id: order.id, set: { end: Math.max(order.start + 1, Date.now()) }, was: { end: order.end } }]);
  if (!result.ok) app.notify(result.message, 'error');
}

// --- views ----------------------------------------------------------------------

// The tasks of the ward on show, worked out once per load. The doses are
// planned once for a ward that has not changed (a read of the memory's one
// generation), for an hour ahead: the task list at each opening is then
// picked from that plan at the clock's time (the tasks and their late
// state move with it).
let wardPlan = null; // {generation, plan}
function tasksNow(ui) {
  const index = wardIndex(ui);
  if (index.tasks) return index.tasks;
  const ward = { admissions: ui.admissions, orders: ui.orders, doneIds: ui.done, now: ui.now };
  const generation = ui.generation ?? null;
  if (generation === null) {
    wardPlan = null;
    index.tasks = dueTasks(ward);
    return index.tasks;
  }
  if (wardPlan?.generation !== generation || !wardPlan.plan.covers(ui.now)) wardPlan = { generation, plan: taskPlan(ward) };
  index.tasks = wardPlan.plan.at(ui.now);
  return index.tasks;
}

function statsView(ui, tasks) {
  const late = tasks.filter((x) => x.late).length;
  const soon = tasks.length - late;
  return html`<div class="v14-stat teal"><b>${ui.admissions.length}</b>${t('ipd.statAdmitted')}</div>
    <div class="v14-stat red"><b>${late}</b>${t('ipd.statLate')}</div>
    <div class="v14-stat amber"><b>${soon}</b>${t('ipd.statSoon', { hours: TASKS_AHEAD_MS / HOUR })}</div>`;
}

function taskView(ui, task, canMark) {
  const admission = admissionOf(ui, task.adm);
  const pet = admission ? ui.pets.get(admission.petId) : null;
  const order = orderOf(ui, task.order);
  const soon = !task.late && task.due - ui.now <= SOON_MS;
  return html`<div class="v14-task ${task.late ? 'late' : soon ? 'soon' : ''}" data-task=${administrationId(task.adm, task.order, task.key)}>
    <span class="v14-tm">${hhmm(task.due)}</span>
    <div class="v14-what">
      <b>${orderText(order)}</b>
      <div class="v14-sm">${cageName(ui, admission?.cageId)} · <button type="button" class="link" @click=${() => app.go('inpatient', task.adm)}>${pet?.name ?? ''}</button>
        ${pet?.allergies ? html` <span class="v14-bad">${t('pets.allergyFlag', { text: pet.allergies })}</span>` : nothing}
        ${order?.note ? ' · ' + order.note : ''}</div>
    </div>
    ${canMark ? html`<div class="q-btns"><button type="button" class="btn btn-primary" @click=${() => markDose(admission, task, false)}>${t('ipd.give')}</button>
      <button type="button" class="btn btn-ghost" @click=${() => markDose(admission, task, true)}>${t('ipd.skip')}</button></div>` : nothing}
  </div>`;
}

function cageView(ui, cage) {
  const admission = wardIndex(ui).inCage.get(cage.id);
  if (!admission) {
    return html`<div class="v14-cage free" data-cage=${cage.name}><div class="v14-cn">${cage.name}</div>
      <div class="v14-sm">${t('ipd.free')}</div>
      ${app.can('medical.edit') ? html`<button type="button" class="btn btn-soft" @click=${() => openAdmitPicker(ui, cage)}>${t('ipd.admit')}</button>` : nothing}</div>`;
  }
  const pet = ui.pets.get(admission.petId);
  return html`<div class="v14-cage" data-cage=${cage.name}>
    <div class="v14-cn">${cage.name}</div>
    <button type="button" class="link" @click=${() => app.go('inpatient', admission.id)}><b>${pet?.name ?? ''}</b></button>
    ${pet?.allergies ? html`<div class="v14-bad">${t('pets.allergyFlag', { text: pet.allergies })}</div>` : nothing}
    <div class="v14-sm">${t('ipd.day', { day: stayDay(admission.admittedAt, ui.now) })}${admission.diagnosis ? ' · ' + admission.diagnosis : ''}</div>
  </div>`;
}

// The task list draws its first rows, soonest first, and the rest when
// asked: a full ward has hundreds of tasks, more than a screen shows, and
// drawing them all holds up every opening of the screen. The stat tiles
// count them all. Asked for, all stay drawn until the page goes elsewhere.
const TASKS_DRAWN_FIRST = 40;
let allTasksDrawn = false;
window.addEventListener('hashchange', () => { allTasksDrawn = false; });

function taskList(ui, tasks) {
  if (tasks.length === 0) return html`<div class="empty">${t('ipd.noTasks')}</div>`;
  const canMark = app.can('records.edit');
  const drawn = allTasksDrawn ? tasks : tasks.slice(0, TASKS_DRAWN_FIRST);
  return html`${drawn.map((task) => taskView(ui, task, canMark))}
    ${drawn.length < tasks.length ? html`<button type="button" class="btn btn-ghost v14-more"
      @click=${() => { allTasksDrawn = true; app.refresh(); }}>${t('ipd.allTasks', { count: tasks.length })}</button>` : nothing}`;
}

function wardCards(ui, tasks) {
  return html`<div class="card">
      <div class="card-h"><h3>${t('ipd.tasks')}</h3></div>
      ${taskList(ui, tasks)}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('ipd.cages')}</h3>
        ${app.can('settings.edit') ? html`<button type="button" class="btn btn-ghost" @click=${() => openCageForm(ui)}>${t('ipd.addCage')}</button>` : nothing}</div>
      ${ui.cages.length === 0 ? html`<div class="empty">${t('ipd.noCages')}</div>` : html`<div class="v14-cages">${ui.cages.map((cage) => cageView(ui, cage))}</div>`}
    </div>`;
}

/* The ward's two blocks (the figures, and the cards of tasks and cages) are
   elements of their own, kept while the page shows other screens: each
   opening brings them up to date with the ward, the clock and the one
   signed in through the same templates (as a reload on show does), instead
   of making the thousand-odd elements of 40 patients again. They hold
   nothing typed or chosen, so brought up to date they are what making them
   afresh would give. */
const wardBlocks = { stats: null, cards: null };
function block(className) {
  const element = document.createElement('div');
  element.className = className;
  return element;
}

function wardView(ui) {
  const tasks = tasksNow(ui);
  wardBlocks.stats ??= block('v14-stats');
  wardBlocks.cards ??= block('stack');
  render(statsView(ui, tasks), wardBlocks.stats);
  render(wardCards(ui, tasks), wardBlocks.cards);
  return html`${wardBlocks.stats}${wardBlocks.cards}`;
}

const chipClass = { given: 'ok', skipped: 'skip', late: 'late', due: '' };

// A dose of the medication record: its time (+ an extra dose, * corrected),
// state, who and any correction; a recorded dose of a stay in the ward is
// corrected from it.
function doseChip(ui, r, inWard, order) {
  const a = r.administration;
  const title = a ? [a.byName, a.note, a.extra ? t('ipd.extra') : '', correctionNote(a)].filter(Boolean).join(' · ') : '';
  const text = `${hhmm(r.due)}${a?.extra ? ' +' : ''}${a?.correction ? ' *' : ''}`;
  if (!a || !inWard || !app.can('records.edit')) {
    return html`<span class="v14-tchip ${chipClass[r.state]}" data-state=${r.state} title=${title}>${text}</span>`;
  }
  return html`<button type="button" class="v14-tchip ${chipClass[r.state]}" data-state=${r.state} title=${title}
    @click=${() => openDoseCorrection(r, ui.administrations, `${hhmm(r.due)} · ${orderText(order)}`)}>${text}</button>`;
}

// Today's round of one admission, per order (orders ended before today stay out).
function todaysRound(ui, admission) {
  const from = dayStart(ui.now);
  const to = from + 24 * HOUR;
  const rows = roundRows({ admission, orders: ui.orders, administrations: ui.administrations, from, to, now: ui.now });
  const byOrder = new Map();
  for (const r of rows) {
    if (!byOrder.has(r.order)) byOrder.set(r.order, []);
    byOrder.get(r.order).push(r);
  }
  return { rows, byOrder, from };
}

function roundSheet(ui, admission) {
  const pet = ui.pets.get(admission.petId);
  const { rows, from } = todaysRound(ui, admission);
  return html`<div class="prep"><h2>${t('ipd.sheetTitle', { date: app.formatDate(app.today()) })}</h2>
    <p>${app.clinic()?.name ?? ''} · ${cageName(ui, admission.cageId)} · ${pet?.name ?? ''} ${pet?.hn ?? ''}
      ${pet?.allergies ? ' · ' + t('pets.allergyFlag', { text: pet.allergies }) : ''}</p>
    <p>${t('ipd.diagnosis')}: ${admission.diagnosis || '—'} · ${t('ipd.day', { day: stayDay(admission.admittedAt, from) })}</p>
    <table class="v14-tbl"><thead><tr><th>${t('ipd.time')}</th><th>${t('ipd.what')}</th><th>${t('ipd.state')}</th><th>${t('ipd.by')}</th><th>${t('ipd.note')}</th></tr></thead>
    <tbody>${rows.map((r) => html`<tr><td>${hhmm(r.due)}</td><td>${orderText(orderOf(ui, r.order))}</td>
      <td>${t('ipd.state.' + r.state)}</td><td>${r.administration?.byName ?? ''}</td>
      <td>${[r.administration?.note ?? '', correctionNote(r.administration)].filter(Boolean).join(' · ')}</td></tr>`)}</tbody></table></div>`;
}

const printSheet = (ui, admission) => printA4(() => roundSheet(ui, admission));

// The stay's money on its page (with the point of sale): the deposit taken,
// the stay's bill linked, a further deposit while in, and a bill made again
// once the stay's bill was voided.
function stayMoneyView(ui, admission, pet, owner) {
  const { billing, billNo, deposit } = ui.money;
  const stayBilling = app.service('stay.billing');
  const inWard = admission.status === 'in';
  return html`<div class="v14-money" id="stayMoney">
    <span>${deposit ? t('stay.depositShown', { amount: formatBaht(deposit) }) : t('stay.noDeposit')}</span>
    ${billing.bill ? html`<button type="button" class="link" id="stayBill" @click=${() => app.go('bills', billing.bill.id)}>${t('stay.billLink', { no: billNo })}</button>`
      : billing.voided.length ? html`<span class="pill t-red">${t('stay.billVoided')}</span>` : nothing}
    ${inWard ? html`<button type="button" class="btn btn-soft" id="stayMoreDeposit"
      @click=${() => stayBilling.openDeposit(admission, { pet, owner })}>${t('stay.moreDeposit')}</button>` : nothing}
    ${!inWard && !billing.bill && billing.voided.length ? html`<button type="button" class="btn btn-primary" id="stayBillAgain"
      @click=${() => stayBilling.openDischarge(admission, { pet, again: true })}>${t('stay.billAgainButton')}</button>` : nothing}
  </div>`;
}

function admissionView(ui, admission) {
  const pet = ui.pets.get(admission.petId);
  const owner = pet ? ui.owners.get(pet.ownerId) : null;
  const { byOrder } = todaysRound(ui, admission);
  const inWard = admission.status === 'in';
  const orders = ui.orders.filter((o) => o.admissionId === admission.id)
    .sort((a, b) => a.start - b.start);
  const current = orders.filter((o) => !o.end || o.end > ui.now);
  const free = ui.cages.filter((c) => !ui.admissions.some((a) => a.cageId === c.id));
  const canMedical = app.can('medical.edit');
  return html`<div class="stack"><div class="card">
      <div class="card-h"><h3>${pet?.name ?? ''} <span class="muted">${pet?.hn ?? ''}${owner ? ' · ' + owner.name : ''}</span></h3>
        <button type="button" class="btn btn-ghost" @click=${() => app.go('inpatient')}>${t('app.back')}</button></div>
      ${allergyBanner(pet)}
      <p>${cageName(ui, admission.cageId)} · ${t('ipd.day', { day: stayDay(admission.admittedAt, ui.now) })} · ${t('ipd.diagnosis')}: ${admission.diagnosis || '—'}
        ${admission.vetName ? ' · ' + admission.vetName : ''}</p>
      ${ui.money ? stayMoneyView(ui, admission, pet, owner) : nothing}
      ${inWard ? html`<div class="q-btns">
        ${canMedical ? html`<button type="button" class="btn btn-primary" @click=${() => openOrderForm(ui, admission)}>${t('ipd.newOrder')}</button>` : nothing}
        <button type="button" class="btn btn-soft" @click=${() => printSheet(ui, admission)}>${t('ipd.printSheet')}</button>
        ${app.can('records.edit') && free.length ? html`<label>${t('ipd.moveTo')}
          <select class="inp" @change=${(e) => e.target.value && moveTo(ui, admission, e.target.value)}>
            <option value="">—</option>${free.map((c) => html`<option value=${c.id}>${c.name}</option>`)}</select></label>` : nothing}
        ${canMedical ? html`<button type="button" class="btn btn-ghost" @click=${() => discharge(ui, admission)}>${t('ipd.discharge')}</button>` : nothing}
      </div>` : html`<div class="pill">${t('ipd.wasDischarged', { date: app.formatDate(todayIn(admission.dischargedAt)) })}</div>`}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('ipd.orders')}</h3></div>
      ${current.length === 0 && byOrder.size === 0 ? html`<div class="empty">${t('ipd.noOrders')}</div>` : nothing}
      ${[...new Set([...current.map((o) => o.id), ...byOrder.keys()])].map((id) => {
        const order = orderOf(ui, id);
        const doses = byOrder.get(id) ?? [];
        return html`<div class="li" data-order=${id}><div class="v14-what"><b>${orderText(order)}</b>
            ${order?.note ? html`<div class="v14-sm">${order.note}</div>` : nothing}
            <div>${doses.map((r) => doseChip(ui, r, inWard, order))}</div></div>
          ${inWard && order && (!order.end || order.end > ui.now) ? extraDoseButton(admission, order) : nothing}
          ${inWard && canMedical && order && (!order.end || order.end > ui.now) ? html`<div class="q-btns">
            <button type="button" class="btn btn-ghost" @click=${() => openOrderForm(ui, admission, order)}>${t('app.edit')}</button>
            <button type="button" class="btn btn-ghost" @click=${() => stopOrder(order)}>${t('ipd.stop')}</button></div>` : nothing}
        </div>`;
      })}
    </div></div>`;
}


function view(arg, data) {
  const ui = data;
  if (arg && ui.open) return admissionView(ui, ui.open);
  if (arg) return html`<div class="empty">${t('ipd.notFound')}</div>`;
  return wardView(ui);
}

app.defineScreen({
  id: 'inpatient',
  nav: { order: 35, icon: 'bed', label: 'ipd.nav' },
  title: 'ipd.title',
  load,
  view,
  // An admission's page shows its stay's money too; the ward does not.
  reloadOn: () => (app.route().arg ? [...WARD_KINDS, 'payments', 'bills'] : WARD_KINDS),
});

// The task times move on while the ward is on screen.
app.every(30000, () => { if (app.route().id === 'inpatient') app.reload(); });

app.provide('inpatient.ward', loadWard);
