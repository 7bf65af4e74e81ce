// Visits: the treatment form (weight, temperature, symptoms, diagnosis,
// treatment, veterinarian, medicines and lab results) and a visit's row in
// the pet's history. Only veterinarians and the clinic owner write visits.
// Saving a visit with a weight also sets the pet's last weight, in the same
// change set, when the visit is the pet's newest.
import { html, nothing, repeat } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { areaField, errorLine, fieldErrors, inputField, recordForm, saveChange, selectField } from '../lib/form.js';
import { LAB_FLAGS, validateVisit } from '../rules/validate.js';
import { dropBlankRows } from '../rules/clinical.js';
import { lastWeightChange } from '../reads/clinic-reads.js';
import { defaultVetId, loadVets, mayEditMedical } from './clinical-fields.js';
import { petHeader } from '../lib/pet-header.js';
import { dateField } from '../lib/date-field.js';

const { t } = app;

const MED_FIELDS = ['name', 'dose', 'qty', 'unit', 'note'];
const LAB_FIELDS = ['test', 'value', 'unit'];
let nextRowKey = 1;

// Medicines of the starter catalogue, offered as suggestions while typing.
function catalogueMedicines() {
  const rows = Array.isArray(globalThis.SEED_CATALOG) ? globalThis.SEED_CATALOG : [];
  return rows.filter((r) => r && r.category === 'controlled' && typeof r.name === 'string');
}

const numberText = (n) => (typeof n === 'number' && Number.isFinite(n) ? String(n) : '');

const medRow = (m = {}) => ({ key: nextRowKey++, name: m.name ?? '', dose: m.dose ?? '', qty: numberText(m.qty), unit: m.unit ?? '', note: m.note ?? '' });
const labRow = (l = {}) => ({ key: nextRowKey++, test: l.test ?? '', value: l.value ?? '', unit: l.unit ?? '', flag: l.flag ?? '' });
const plainRow = (row, fields) => Object.fromEntries(fields.map((f) => [f, row[f]]));

/* Opens the visit form for a pet: a new visit, or `visit` to edit one.
   `onSaved(visit)` runs after the change set has completed. */
const openVisitForm = app.opener(async ({ pet, owner, visit = null, onSaved }) => {
  if (!mayEditMedical()) return;
  const vets = await loadVets(visit?.vetId ?? '');
  const medicines = catalogueMedicines();
  const base = visit ?? {
    petId: pet.id, ownerId: pet.ownerId || owner?.id || '', date: app.today(), weightKg: null, tempC: null,
    symptoms: '', diagnosis: '', treatment: '', vetId: '', vetName: '', meds: [], labs: [],
  };
  const meds = (base.meds || []).map(medRow);
  const labs = (base.labs || []).map(labRow);
  let vetId = defaultVetId(vets, base.vetId);

  // The newest visit's weight becomes the pet's last weight, in the same
  // change set, as a patch of that one field of the stored pet.
  const withLastWeight = async (record) => {
    const weight = await lastWeightChange(app.store(), record);
    return weight ? [saveChange('visits', visit, record), weight] : [saveChange('visits', visit, record)];
  };
  const form = recordForm({
    allowed: mayEditMedical,
    check: (v) => {
      const vet = vets.find((u) => u.id === v.vetId);
      const checked = validateVisit({
        ...base, date: v.date, weightKg: v.weightKg, tempC: v.tempC, symptoms: v.symptoms, diagnosis: v.diagnosis,
        treatment: v.treatment, vetId: vet?.id ?? '', vetName: vet?.name ?? '',
        at: visit ? base.at : Date.now(),
        meds: dropBlankRows(meds, MED_FIELDS).map((m) => plainRow(m, MED_FIELDS)),
        labs: dropBlankRows(labs, LAB_FIELDS).map((l) => plainRow(l, [...LAB_FIELDS, 'flag'])),
      });
      return { errors: fieldErrors(checked.errors), changes: () => withLastWeight(checked.value) };
    },
    onSaved: ([saved]) => onSaved?.(saved),
  });

  const cell = (row, f, label, { list, inputmode } = {}) => html`<input class="inp" aria-label=${label}
    placeholder=${label} .value=${row[f]} list=${list ?? nothing} inputmode=${inputmode ?? nothing} autocomplete="off"
    @input=${(e) => {
      row[f] = e.target.value;
      // a suggested medicine brings its unit along
      if (f === 'name' && !row.unit) {
        const known = medicines.find((m) => m.name === row.name);
        if (known) { row.unit = known.unit || ''; app.refresh(); }
      }
    }}>`;
  const removeButton = (list, row, label) => html`<button type="button" class="ico-btn del" aria-label=${label} title=${label}
    @click=${() => { list.splice(list.indexOf(row), 1); app.refresh(); }}>✕</button>`;
  const rowsBox = (id, error, content) => html`<div class="field full" id=${id} tabindex="-1"
      aria-invalid=${error ? 'true' : 'false'}>${content}
    ${errorLine(id, error)}</div>`;

  const medsView = () => rowsBox('meds', form.errors.meds, html`
    <span class="fl">${t('visits.meds')}</span>
    ${repeat(meds, (m) => m.key, (m, i) => html`<div class="med-row">
      ${cell(m, 'name', t('visits.medName') + ' ' + (i + 1), { list: 'medSuggest' })}
      ${cell(m, 'dose', t('visits.medDose'))}
      ${cell(m, 'qty', t('visits.medQty'), { inputmode: 'decimal' })}
      ${cell(m, 'unit', t('visits.medUnit'))}
      ${cell(m, 'note', t('visits.medNote'))}
      ${removeButton(meds, m, t('visits.medRemove'))}</div>`)}
    <datalist id="medSuggest">${medicines.map((m) => html`<option value=${m.name}></option>`)}</datalist>
    <button type="button" class="btn btn-soft" @click=${() => { meds.push(medRow()); app.refresh(); }}>${t('visits.medAdd')}</button>
    ${medicines.length ? html`<div class="dhint">${t('visits.medHint')}</div>` : nothing}`);

  const labsView = () => rowsBox('labs', form.errors.labs, html`
    <span class="fl">${t('visits.labs')}</span>
    ${repeat(labs, (l) => l.key, (l, i) => html`<div class="lab-row">
      ${cell(l, 'test', t('visits.labTest') + ' ' + (i + 1))}
      ${cell(l, 'value', t('visits.labValue'))}
      ${cell(l, 'unit', t('visits.labUnit'))}
      <select class="inp" aria-label=${t('visits.labFlag')} @change=${(e) => { l.flag = e.target.value; }}>
        ${LAB_FLAGS.map((f) => html`<option value=${f} ?selected=${f === l.flag}>${t('visits.flag.' + (f || 'none'))}</option>`)}</select>
      ${removeButton(labs, l, t('visits.labRemove'))}</div>`)}
    <button type="button" class="btn btn-soft" @click=${() => { labs.push(labRow()); app.refresh(); }}>${t('visits.labAdd')}</button>`);

  form.openDialog({
    title: visit ? t('visits.edit') : t('visits.new'),
    wide: true,
    body: () => html`<form novalidate @submit=${form.submit}>
      ${petHeader(pet, owner)}
      <div class="form-grid">
        ${dateField(form.errors, 'date', t('visits.date'), base.date)}
        ${selectField(form.errors, 'vetId', t('visits.vet'), vetId, vets.map((u) => [u.id, u.name]),
          { onChange: (e) => { vetId = e.target.value; } })}
        ${inputField(form.errors, 'weightKg', t('visits.weight'), numberText(base.weightKg), { inputmode: 'decimal', autofocus: true })}
        ${inputField(form.errors, 'tempC', t('visits.temp'), numberText(base.tempC), { inputmode: 'decimal' })}
        ${areaField(form.errors, 'symptoms', t('visits.symptoms'), base.symptoms)}
        ${areaField(form.errors, 'diagnosis', t('visits.diagnosis'), base.diagnosis)}
        ${areaField(form.errors, 'treatment', t('visits.treatment'), base.treatment)}
        ${medsView()}
        ${labsView()}
      </div>
      ${vets.length === 0 ? html`<p class="muted">${t('visits.noVets')}</p>` : nothing}
      ${form.foot()}
    </form>`,
  });
});

function medLine(m) {
  const qty = typeof m.qty === 'number' ? String(m.qty) : '';
  return [m.name, m.dose, qty, m.unit].filter((x) => x).join(' ') + (m.note ? ` (${m.note})` : '');
}

function labLine(l) {
  return html`<div class="lab-line">${l.test}: ${l.value} ${l.unit}${l.flag
    ? html` <span class="lab-chip">${t('visits.flag.' + l.flag)}</span>` : nothing}</div>`;
}

// One visit in the pet's history; `onEdit` is given only to those who may edit.
function visitRowView(v, { onEdit } = {}) {
  const part = (label, value) => (value ? html`<div><span class="muted">${label}:</span> <span class="pre">${value}</span></div>` : nothing);
  const measures = [
    v.weightKg !== null && v.weightKg !== undefined ? t('visits.weightShort', { value: v.weightKg }) : '',
    v.tempC !== null && v.tempC !== undefined ? t('visits.tempShort', { value: v.tempC }) : '',
  ].filter((x) => x).join(' · ');
  return html`<div class="li visit-row">
    <div class="row-spread">
      <div><b>${app.formatDate(v.date)}</b> ${v.vetName ? html`<span class="muted">· ${v.vetName}</span>` : nothing}
        ${measures ? html`<span class="tnum"> · ${measures}</span>` : nothing}</div>
      ${onEdit ? html`<button type="button" class="btn btn-ghost" @click=${onEdit}>${t('app.edit')}</button>` : nothing}
    </div>
    ${part(t('visits.symptoms'), v.symptoms)}
    ${part(t('visits.diagnosis'), v.diagnosis)}
    ${part(t('visits.treatment'), v.treatment)}
    ${(v.meds || []).length ? html`<div><span class="muted">${t('visits.meds')}:</span>
      <ul class="med-list">${v.meds.map((m) => html`<li>${medLine(m)}</li>`)}</ul>
      <button type="button" class="btn btn-ghost visit-labels" @click=${() => app.service('labels.fromVisit')(v)}>${t('labels.fromVisit')}</button></div>` : nothing}
    ${(v.labs || []).map(labLine)}
  </div>`;
}

app.provide('visits.openForm', openVisitForm);
app.provide('visits.rowView', visitRowView);
