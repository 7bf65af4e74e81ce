// Today's queue (.q-row): a pet joins with a reason and gets the day's next
// number (from 1 each day, given by the store inside the transaction that
// saves the entry); each row shows how long the pet has waited, the call-in
// button (status "examining", the row marked .now), the done button, and the
// visit form for that pet.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { fieldErrors, inputField, recordForm } from '../lib/form.js';
import { validateQueueEntry } from '../rules/validate.js';
import { queueEntry } from '../rules/phone-records.js';
import { queueStatusChange } from '../rules/clinical.js';
import { petHeader } from '../lib/pet-header.js';

const { t } = app;
const DAY_LIMIT = 1000;
const WAIT_TICK_MS = 30000;

const withoutNumber = ({ no, ...entry }) => entry;

function mayEdit() {
  if (app.can('records.edit')) return true;
  app.notify(t('app.noAccess'), 'error');
  return false;
}

// Today's queue: {date, rows: [{entry, pet, owner}]}.
async function load() {
  const store = app.store();
  const date = app.today();
  const entries = await store.query('queue', 'date_no', { from: [date], to: [date, '\uffff'] }, { limit: DAY_LIMIT });
  const pets = await store.getMany('pets', [...new Set(entries.map((e) => e.petId).filter(Boolean))]);
  const petById = new Map(pets.filter(Boolean).map((p) => [p.id, p]));
  const owners = await store.getMany('owners', [...new Set(entries.map((e) => e.ownerId).filter(Boolean))]);
  const ownerById = new Map(owners.filter(Boolean).map((o) => [o.id, o]));
  return { date, rows: entries.map((entry) => ({ entry, pet: petById.get(entry.petId) ?? null, owner: ownerById.get(entry.ownerId) ?? null })) };
}

// Opens the dialog that puts a pet into today's queue with a reason.
function openAddToQueue({ pet, owner, onSaved }) {
  if (!mayEdit()) return;
  const form = recordForm({
    allowed: mayEdit,
    check: (v) => {
      // Checked as the day's first entry; the store gives the real number as it saves.
      const checked = validateQueueEntry({
        date: app.today(), no: 1, petId: pet.id, ownerId: pet.ownerId || owner?.id || '', reason: v.reason,
        status: 'waiting', arrivedAt: Date.now(), calledAt: 0, doneAt: 0,
      });
      return {
        errors: fieldErrors(checked.errors),
        // Without a number: the store gives the day's next one as it saves.
        changes: [{ op: 'put', kind: 'queue', record: withoutNumber(checked.value) }],
      };
    },
    notice: ([saved]) => t('queue.added', { no: saved.no }),
    onSaved: ([saved]) => onSaved?.(saved),
  });
  form.openDialog({
    title: t('queue.add'),
    body: () => html`<form novalidate @submit=${form.submit}>
      ${petHeader(pet, owner)}
      <div class="form-grid">${inputField(form.errors, 'reason', t('queue.reason'), '', { full: true, autofocus: true })}</div>
      ${form.foot()}
    </form>`,
  });
}

async function setStatus(entry, status) {
  if (!mayEdit()) return;
  const result = await app.commit([queueStatusChange(entry, status, Date.now())]);
  if (result.ok) app.notify(t('app.saved'));
  else app.notify(result.message, 'error');
}

function rowView({ entry, pet, owner }) {
  const shown = queueEntry(entry, pet, owner, Date.now());
  const canEdit = app.can('records.edit');
  const waitKey = entry.status === 'waiting' ? 'queue.waiting' : 'queue.waited';
  return html`<div class="q-row ${entry.status === 'examining' ? 'now' : ''}" data-status=${entry.status}>
    <div class="q-no" aria-label=${t('queue.number', { no: entry.no })}>${entry.no}</div>
    <div class="q-main">
      ${pet ? html`<button type="button" class="link" @click=${() => app.go('pets', pet.id)}><b>${pet.name}</b></button>` : html`<b>${t('queue.walkIn')}</b>`}
      <span class="muted">${pet ? t('species.' + pet.species) : ''}${owner ? ' · ' + owner.name : ''}</span>
      ${pet?.allergies ? html` <span class="cust-alg">⚠ ${t('pets.allergies')}</span>` : nothing}
      <div>${entry.reason} <span class="pill">${t('queue.status.' + entry.status)}</span></div>
    </div>
    ${entry.status !== 'done' ? html`<div class="q-wait" data-wait=${shown.waitMin}>${t(waitKey, { min: shown.waitMin })}</div>` : nothing}
    <div class="q-btns">
      ${canEdit && entry.status === 'waiting' ? html`<button type="button" class="btn btn-primary" @click=${() => setStatus(entry, 'examining')}>${t('queue.callIn')}</button>` : nothing}
      ${canEdit && entry.status !== 'done' ? html`<button type="button" class="btn btn-soft" @click=${() => setStatus(entry, 'done')}>${t('queue.done')}</button>` : nothing}
      ${pet && app.can('medical.edit') && entry.status !== 'done' ? html`<button type="button" class="btn btn-ghost"
          @click=${() => app.service('visits.openForm')({ pet, owner })}>${t('queue.visit')}</button>` : nothing}
    </div>
  </div>`;
}

function view(arg, { date, rows }) {
  const picker = app.service('petPicker');
  const waiting = rows.filter((r) => r.entry.status === 'waiting').length;
  return html`
    ${app.can('records.edit') ? html`<div class="card finder-card">
      ${picker({ id: 'queueFind', label: t('queue.find'), onPet: (pet, owner) => openAddToQueue({ pet, owner }) })}</div>` : nothing}
    <div class="card">
      <div class="card-h"><h3>${t('queue.today')} <span class="muted">${app.formatDate(date)}</span></h3>
        <span class="pill t-amber">${t('queue.waitingCount', { count: waiting })}</span></div>
      ${rows.length === 0 ? html`<div class="empty">${t('queue.none')}</div>` : rows.map(rowView)}
    </div>`;
}

app.defineScreen({
  id: 'queue',
  nav: { order: 30, icon: 'queue', label: 'queue.nav' },
  title: 'queue.title',
  load,
  view,
  reloadOn: ['queue', 'pets', 'owners'],
});

// The waiting times move on while the queue is on screen.
app.every(WAIT_TICK_MS, () => { if (app.route().id === 'queue') app.refresh(); });

app.provide('queue.addPet', openAddToQueue);
