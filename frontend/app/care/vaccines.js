// Vaccinations and dewormings: the form (kind, product, date given, next
// due, lot, veterinarian) and a row with its due state: late in a red due
// chip, soon in an amber pill. The next dose is offered one year after the
// date given for a vaccination. Only veterinarians and the clinic owner
// write these rows.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { fieldErrors, inputField, recordForm, saveChange, selectField } from '../lib/form.js';
import { VACCINE_KINDS, validateVaccine } from '../rules/validate.js';
import { dueState } from '../rules/due.js';
import { offeredNextDue } from '../rules/clinical.js';
import { defaultVetId, loadVets, mayEditMedical } from './clinical-fields.js';
import { petHeader } from '../lib/pet-header.js';
import { dateField } from '../lib/date-field.js';

const { t } = app;

// Vaccines of the starter catalogue, offered while typing the product.
function catalogueVaccines() {
  const rows = Array.isArray(globalThis.SEED_CATALOG) ? globalThis.SEED_CATALOG : [];
  return rows.filter((r) => r && r.category === 'dangerous' && typeof r.name === 'string');
}

/* Opens the form for a pet: a new row (kind "vaccine" unless given), or
   `row` to edit one. */
const openVaccineForm = app.opener(async ({ pet, owner, row = null, kind = 'vaccine', onSaved }) => {
  if (!mayEditMedical()) return;
  const vets = await loadVets(row?.vetId ?? '');
  const vaccines = catalogueVaccines();
  const today = app.today();
  const base = row ?? {
    petId: pet.id, ownerId: pet.ownerId || owner?.id || '', kind, product: '', date: today,
    nextDue: offeredNextDue(kind, today), lot: '', vetId: '', vetName: '',
  };
  // The form's live values: the next due date follows the date given while
  // it still holds the offered value.
  const live = { kind: base.kind, date: base.date, nextDue: base.nextDue };
  const follow = (nextKind, nextDate) => {
    if (live.nextDue === offeredNextDue(live.kind, live.date)) live.nextDue = offeredNextDue(nextKind, nextDate);
    live.kind = nextKind;
    live.date = nextDate;
    app.refresh();
  };

  const form = recordForm({
    allowed: mayEditMedical,
    check: (v) => {
      const vet = vets.find((u) => u.id === v.vetId);
      const checked = validateVaccine({
        ...base, kind: v.kind, product: v.product, date: v.date, nextDue: v.nextDue, lot: v.lot,
        vetId: vet?.id ?? '', vetName: vet?.name ?? '',
      });
      return { errors: fieldErrors(checked.errors), changes: [saveChange('vaccines', row, checked.value)] };
    },
    onSaved: ([saved]) => onSaved?.(saved),
  });

  form.openDialog({
    title: row ? t('vaccines.edit') : t('vaccines.new'),
    body: () => html`<form novalidate @submit=${form.submit}>
      ${petHeader(pet, owner)}
      <div class="form-grid">
        ${selectField(form.errors, 'kind', t('vaccines.kind'), live.kind, VACCINE_KINDS.map((k) => [k, t('vaccines.kind.' + k)]),
          { onChange: (e) => follow(e.target.value, live.date) })}
        ${inputField(form.errors, 'product', t('vaccines.product'), base.product,
          { autofocus: true, list: live.kind === 'vaccine' ? 'vaccineSuggest' : undefined })}
        ${dateField(form.errors, 'date', t('vaccines.date'), live.date, { onChange: (date) => follow(live.kind, date) })}
        ${dateField(form.errors, 'nextDue', t('vaccines.nextDue'), live.nextDue, { onChange: (date) => { live.nextDue = date; } })}
        ${inputField(form.errors, 'lot', t('vaccines.lot'), base.lot)}
        ${selectField(form.errors, 'vetId', t('visits.vet'), defaultVetId(vets, base.vetId), vets.map((u) => [u.id, u.name]))}
      </div>
      ${live.kind === 'vaccine' ? html`<div class="dhint">${t('vaccines.nextDueHint')}</div>` : nothing}
      <datalist id="vaccineSuggest">${vaccines.map((m) => html`<option value=${m.name}></option>`)}</datalist>
      ${form.foot()}
    </form>`,
  });
});

// The due state's mark: late as a red due chip, soon as an amber pill.
function dueMark(state) {
  if (state === 'late') return html`<span class="due-chip" data-due="late">${t('vaccines.late')}</span>`;
  if (state === 'soon') return html`<span class="pill t-amber" data-due="soon">${t('vaccines.soon')}</span>`;
  return nothing;
}

// One vaccination or deworming of the pet's record; `onEdit` only for those who may edit.
function vaccineRowView(r, { onEdit } = {}) {
  const state = dueState(r.nextDue, app.today());
  return html`<div class="li vac-row" data-due=${state}>
    <div><b>${r.product}</b> <span class="muted">${t('vaccines.kind.' + r.kind)}</span>
      <div class="muted">${app.formatDate(r.date)}${r.lot ? ' · ' + t('vaccines.lotShort', { lot: r.lot }) : ''}${r.vetName ? ' · ' + r.vetName : ''}</div></div>
    <div class="row-btns">
      ${r.nextDue ? html`<span>${t('vaccines.nextShort', { date: app.formatDate(r.nextDue) })}</span>` : nothing}
      ${dueMark(state)}
      ${onEdit ? html`<button type="button" class="btn btn-ghost" @click=${onEdit}>${t('app.edit')}</button>` : nothing}
    </div>
  </div>`;
}

app.provide('vaccines.openForm', openVaccineForm);
app.provide('vaccines.rowView', vaccineRowView);
app.provide('vaccines.dueMark', dueMark);
