// Appointments: the form (date, time, reason, status), and the screen with
// today's and tomorrow's appointments, each marked done or cancelled with one
// button. A new appointment is offered a week ahead; the pet is chosen with
// the customer picker or comes from the pet's record.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { fieldErrors, inputField, recordForm, saveChange, selectField } from '../lib/form.js';
import { APPOINTMENT_STATUSES, validateAppointment } from '../rules/validate.js';
import { addDays } from '../rules/dates.js';
import { compareAppointments } from '../rules/clinical.js';
import { petHeader } from '../lib/pet-header.js';
import { dateField } from '../lib/date-field.js';
import { timeField } from '../lib/time-field.js';

const { t } = app;
const DAY_LIMIT = 500;
const OFFERED_DAYS_AHEAD = 7;

function mayEdit() {
  if (app.can('records.edit')) return true;
  app.notify(t('app.noAccess'), 'error');
  return false;
}

// Opens the appointment form for a pet: a new one, or `appt` to edit.
function openAppointmentForm({ pet, owner, appt = null, onSaved }) {
  if (!mayEdit()) return;
  const base = appt ?? {
    petId: pet.id, ownerId: pet.ownerId || owner?.id || '', date: addDays(app.today(), OFFERED_DAYS_AHEAD),
    time: '', reason: '', status: 'booked',
  };
  const form = recordForm({
    allowed: mayEdit,
    check: (v) => {
      const checked = validateAppointment({ ...base, date: v.date, time: v.time, reason: v.reason, status: v.status ?? base.status });
      return { errors: fieldErrors(checked.errors), changes: [saveChange('appointments', appt, checked.value)] };
    },
    onSaved: ([saved]) => onSaved?.(saved),
  });
  form.openDialog({
    title: appt ? t('appts.edit') : t('appts.new'),
    body: () => html`<form novalidate @submit=${form.submit}>
      ${petHeader(pet, owner)}
      <div class="form-grid">
        ${dateField(form.errors, 'date', t('appts.date'), base.date, { autofocus: true })}
        ${timeField(form.errors, 'time', t('appts.time'), base.time)}
        ${inputField(form.errors, 'reason', t('appts.reason'), base.reason, { full: true })}
        ${appt ? selectField(form.errors, 'status', t('appts.status'), base.status, APPOINTMENT_STATUSES.map((s) => [s, t('appts.status.' + s)])) : nothing}
      </div>
      ${form.foot()}
    </form>`,
  });
}

// A day's appointments with their pets and owners, read by the date index
// (the pets and owners side by side: the appointments name both).
async function loadDay(date) {
  const store = app.store();
  const appts = (await store.query('appointments', 'date', { eq: date }, { limit: DAY_LIMIT })).sort(compareAppointments);
  const [pets, owners] = await Promise.all([
    store.getMany('pets', [...new Set(appts.map((a) => a.petId))]),
    store.getMany('owners', [...new Set(appts.map((a) => a.ownerId))]),
  ]);
  const petById = new Map(pets.filter(Boolean).map((p) => [p.id, p]));
  const ownerById = new Map(owners.filter(Boolean).map((o) => [o.id, o]));
  return { date, rows: appts.map((a) => ({ appt: a, pet: petById.get(a.petId) ?? null, owner: ownerById.get(a.ownerId) ?? null })) };
}

// Today's and tomorrow's appointments: [{date, rows: [{appt, pet, owner}]}].
async function load() {
  const today = app.today();
  return Promise.all([loadDay(today), loadDay(addDays(today, 1))]);
}

async function setStatus(appt, status) {
  if (!mayEdit()) return;
  const result = await app.commit([{ op: 'patch', kind: 'appointments', id: appt.id, set: { status }, was: { status: appt.status } }]);
  if (result.ok) app.notify(t('app.saved'));
  else app.notify(result.message, 'error');
}

const STATUS_TONE = { booked: 't-teal', done: 't-emerald', cancelled: 't-red' };

function rowView({ appt, pet, owner }) {
  const canEdit = app.can('records.edit');
  return html`<div class="li appt-row" data-status=${appt.status}>
    <div class="appt-main">
      <span class="tnum appt-time">${appt.time || '—'}</span>
      <div class="grow">
        ${pet ? html`<button type="button" class="link" @click=${() => app.go('pets', pet.id)}><b>${pet.name}</b></button>` : html`<b>${t('appts.noPet')}</b>`}
        <span class="muted">${pet ? t('species.' + pet.species) : ''}${owner ? ' · ' + owner.name : ''}</span>
        ${appt.reason ? html`<div>${appt.reason}</div>` : nothing}
      </div>
    </div>
    <div class="row-btns">
      <span class="pill ${STATUS_TONE[appt.status] || ''}">${t('appts.status.' + appt.status)}</span>
      ${canEdit && appt.status === 'booked' ? html`
        <button type="button" class="btn btn-soft" @click=${() => setStatus(appt, 'done')}>${t('appts.markDone')}</button>
        <button type="button" class="btn btn-ghost" @click=${() => setStatus(appt, 'cancelled')}>${t('appts.cancel')}</button>` : nothing}
      ${canEdit && pet ? html`<button type="button" class="btn btn-ghost" @click=${() => openAppointmentForm({ pet, owner, appt })}>${t('app.edit')}</button>` : nothing}
    </div>
  </div>`;
}

function dayCard(day, titleKey) {
  return html`<div class="card appt-day" data-date=${day.date}>
    <div class="card-h"><h3>${t(titleKey)} <span class="muted">${app.formatDate(day.date)}</span></h3>
      <span class="pill">${t('appts.count', { count: day.rows.length })}</span></div>
    ${day.rows.length === 0 ? html`<div class="empty">${t('appts.none')}</div>` : day.rows.map(rowView)}
  </div>`;
}

function view(arg, days) {
  const picker = app.service('petPicker');
  const [today, tomorrow] = days;
  return html`
    ${app.can('records.edit') ? html`<div class="card finder-card">
      ${picker({ id: 'apptFind', label: t('appts.find'), onPet: (pet, owner) => openAppointmentForm({ pet, owner }) })}</div>` : nothing}
    <div class="grid g2">
      ${today ? dayCard(today, 'appts.today') : nothing}
      ${tomorrow ? dayCard(tomorrow, 'appts.tomorrow') : nothing}
    </div>`;
}

app.defineScreen({
  id: 'appointments',
  nav: { order: 40, icon: 'calendar', label: 'appts.nav' },
  title: 'appts.title',
  load,
  view,
  reloadOn: ['appointments', 'pets', 'owners'],
});

app.provide('appointments.openForm', openAppointmentForm);
