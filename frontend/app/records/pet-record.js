// The pet's record below its details: warning lines (chronic diseases,
// cautions, a biting temper), the next appointment, the actions of the day
// (visit, vaccination, appointment, queue), the visits newest first, the
// vaccinations and dewormings with their due states, and the booked
// appointments. It opens fast on any clinic size: visits come from the
// [petId, date] index newest first and a page at a time, the rest from the
// pet's own index entries; no store is read whole.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { sortVaccineRows } from '../rules/due.js';
import { compareVisitsNewestFirst, nextAppointment } from '../rules/phone-records.js';
import { compareAppointments } from '../rules/clinical.js';

const { t } = app;
const VISIT_PAGE = 20;
const PER_PET_LIMIT = 500;
// A pet's visits up to this many are read in the one request that lists
// them (a pet's range of the index is read whole anyway), and counted there;
// beyond it they are counted apart.
const VISITS_READ_WHOLE = 1000;

// How many visits the pet's page shows (more on request), for the pet it was set for.
const more = { petId: '', visitLimit: VISIT_PAGE };

// Reads by the pet's id alone, beside the pet's own read.
async function load(petId) {
  if (more.petId !== petId) Object.assign(more, { petId, visitLimit: VISIT_PAGE });
  const store = app.store();
  const visitRange = { from: [petId, ''], to: [petId, '\uffff'] };
  const [visits, vaccines, appts] = await Promise.all([
    store.query('visits', 'petId_date', visitRange, { limit: Math.max(VISITS_READ_WHOLE, more.visitLimit), reverse: true }),
    store.query('vaccines', 'petId', { eq: petId }, { limit: PER_PET_LIMIT }),
    store.query('appointments', 'petId', { eq: petId }, { limit: PER_PET_LIMIT }),
  ]);
  const allRead = visits.length < Math.max(VISITS_READ_WHOLE, more.visitLimit);
  return {
    visits: visits.sort(compareVisitsNewestFirst).slice(0, more.visitLimit),
    visitCount: allRead ? visits.length : await store.count('visits', 'petId', { eq: petId }),
    vaccines: sortVaccineRows(vaccines),
    appts: appts.filter((a) => a.status === 'booked' && a.date >= app.today()).sort(compareAppointments),
  };
}

function showMoreVisits(pet) {
  if (more.petId === pet.id) more.visitLimit += VISIT_PAGE;
  app.reload();
}

function warningsView(pet, owner, rec) {
  if (!rec) return nothing;
  const next = nextAppointment(rec.appts, app.today());
  const medical = app.can('medical.edit');
  const records = app.can('records.edit');
  const lines = [
    pet.chronic ? t('record.chronic', { text: pet.chronic }) : '',
    pet.caution ? t('record.caution', { text: pet.caution }) : '',
    pet.temper === 'aggressive' ? t('record.bites') : '',
  ].filter((x) => x);
  return html`${lines.map((line) => html`<div class="alert-banner record-warning" role="alert">⚠ ${line}</div>`)}
    <div class="card record-actions">
      <div class="record-next">${next
        ? html`<span class="muted">${t('record.nextAppt')}:</span> <b class="next-appt">${app.formatDate(next.date)}${next.time ? ' ' + next.time : ''}</b>${next.reason ? ' · ' + next.reason : ''}`
        : html`<span class="muted">${t('record.noNextAppt')}</span>`}</div>
      ${medical ? html`<button type="button" class="btn btn-primary" @click=${() => app.service('visits.openForm')({ pet, owner })}>${t('record.addVisit')}</button>
        <button type="button" class="btn btn-soft" @click=${() => app.service('vaccines.openForm')({ pet, owner })}>${t('record.addVaccine')}</button>
        <button type="button" class="btn btn-soft" @click=${() => app.service('vaccines.openForm')({ pet, owner, kind: 'deworm' })}>${t('record.addDeworm')}</button>` : nothing}
      ${records ? html`<button type="button" class="btn btn-soft" @click=${() => app.service('appointments.openForm')({ pet, owner })}>${t('record.addAppt')}</button>
        <button type="button" class="btn btn-soft" @click=${() => app.service('queue.addPet')({ pet, owner })}>${t('record.addQueue')}</button>` : nothing}
    </div>`;
}

function historyView(pet, owner, rec) {
  if (!rec) return nothing;
  const medical = app.can('medical.edit');
  const visitRow = app.service('visits.rowView');
  const vaccineRow = app.service('vaccines.rowView');
  return html`<div class="grid g2 record-history">
    <div class="card record-visits">
      <div class="card-h"><h3>${t('record.visits')}</h3><span class="pill">${t('record.visitCount', { count: rec.visitCount })}</span></div>
      ${rec.visits.length === 0 ? html`<div class="empty">${t('record.noVisits')}</div>` : rec.visits.map((v) => visitRow(v,
        { onEdit: medical ? () => app.service('visits.openForm')({ pet, owner, visit: v }) : undefined }))}
      ${rec.visits.length < rec.visitCount ? html`<button type="button" class="btn btn-ghost more-visits"
          @click=${() => showMoreVisits(pet)}>${t('record.moreVisits')}</button>` : nothing}
    </div>
    <div class="stack record-side">
      <div class="card record-vaccines">
        <div class="card-h"><h3>${t('record.vaccines')}</h3></div>
        ${rec.vaccines.length === 0 ? html`<div class="empty">${t('record.noVaccines')}</div>` : rec.vaccines.map((r) => vaccineRow(r,
          { onEdit: medical ? () => app.service('vaccines.openForm')({ pet, owner, row: r }) : undefined }))}
      </div>
      <div class="card record-appts">
        <div class="card-h"><h3>${t('record.appts')}</h3></div>
        ${rec.appts.length === 0 ? html`<div class="empty">${t('record.noAppts')}</div>` : rec.appts.map((a) => html`<div class="li">
          <div><b>${app.formatDate(a.date)}</b> ${a.time ? html`<span class="tnum">${a.time}</span>` : nothing}
            ${a.reason ? html`<div class="muted">${a.reason}</div>` : nothing}</div>
          ${app.can('records.edit') ? html`<button type="button" class="btn btn-ghost"
              @click=${() => app.service('appointments.openForm')({ pet, owner, appt: a })}>${t('app.edit')}</button>` : nothing}
        </div>`)}
      </div>
    </div>
  </div>`;
}

app.service('pets.addSection')({
  order: 10, loadById: load, reloadOn: ['visits', 'vaccines', 'appointments'], top: warningsView, bottom: historyView,
});
