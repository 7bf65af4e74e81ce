// Owners: the list with the customer picker, the owner's page with its pets,
// and the owner form. Every value is rendered through lit-html's escaping.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { areaField, fieldErrors, inputField, recordForm, selectField } from '../lib/form.js';
import { formatPhone } from '../rules/validate.js';
import { EMPTY_OWNER, checkOwnerForm, ownerAsShown, ownerFormTexts } from '../rules/owner-form.js';
import { formatBaht } from '../rules/money.js';

const { t } = app;

// Whether the list shows the owners hidden from it too.
const ui = { showRetired: false };

// The list (no argument): {list, total}; an owner's page: {owner, pets}.
async function load(arg) {
  const store = app.store();
  if (!arg) {
    const [list, total] = await Promise.all([store.query('owners', 'name', null, { limit: 50 }), store.count('owners')]);
    return { list, total };
  }
  const [owner, pets] = await Promise.all([store.get('owners', arg), store.query('pets', 'ownerId', { eq: arg }, { limit: 200 })]);
  return { owner, pets: owner ? pets : [] };
}

// Opens the owner form for a new owner (no record) or an existing one.
function openOwnerForm(existing = null) {
  const shown = ownerFormTexts(ownerAsShown(existing ?? EMPTY_OWNER, labelLanguage));
  const form = recordForm({
    check: (v) => {
      const { errors, change } = checkOwnerForm(existing, v, labelLanguage);
      return { errors: fieldErrors(errors), changes: [change] };
    },
    onSaved: ([owner]) => app.go('owners', owner.id),
  });
  form.openDialog({
    title: existing ? t('owners.edit') : t('owners.new'),
    body: () => html`<form novalidate @submit=${form.submit}>
      <div class="form-grid">
        ${inputField(form.errors, 'name', t('owners.name'), shown.name, { autofocus: true })}
        ${inputField(form.errors, 'phones', t('owners.phones'), shown.phones)}
        ${inputField(form.errors, 'lineId', t('owners.lineId'), shown.lineId)}
        ${inputField(form.errors, 'address', t('owners.address'), shown.address, { full: true })}
        ${areaField(form.errors, 'note', t('owners.note'), shown.note)}
        ${labelLanguageField(form.errors, shown.labelLang)}
      </div>
      ${form.foot()}
    </form>`,
  });
}

// The language of the second line of this owner's drug labels ("th": Thai only).
const labelLanguages = () => globalThis.QelLabelI18n?.languages ?? [];
const labelLanguage = (code) => globalThis.QelLabelI18n?.cleanLang(code) ?? 'th';
const labelLanguageField = (errors, value) => selectField(errors, 'labelLang', t('owners.labelLang'), labelLanguage(value),
  labelLanguages().map(([code, label]) => [code, label]));

const phonesText = (phones) => (phones || []).map(formatPhone).join(', ');

/* An owner or pet that others refer to is never deleted: it is hidden from
   the lists and the search (retired) and kept, and may be shown again.
   The clinic owner's, as deleting would be. */
const mayRetire = () => app.can('records.delete');

async function setRetired(kind, record, retired) {
  const result = await app.commit([{ op: 'patch', kind, id: record.id, set: { retired }, was: { retired: record.retired ?? null } }]);
  app.notify(result.ok ? t(retired ? 'owners.retired' : 'owners.restored') : result.message, result.ok ? undefined : 'error');
}

function confirmRetire(kind, record) {
  const dialog = app.openDialog({
    title: t('owners.retire'),
    body: () => html`<p>${t('owners.retireAsk', { name: record.name })}</p>
      <div class="modal-foot">
        <button type="button" class="btn btn-ghost" @click=${() => dialog.close()}>${t('app.cancel')}</button>
        <button type="button" class="btn btn-primary" id="retireConfirm"
          @click=${async () => { dialog.close(); await setRetired(kind, record, true); }}>${t('owners.retire')}</button>
      </div>`,
  });
}

// The retire (or show again) button of a record, for those who may.
const retireButton = (kind, record) => (!mayRetire() ? nothing : record.retired === true
  ? html`<button type="button" class="btn btn-ghost" data-restore=${record.id} @click=${() => setRetired(kind, record, false)}>${t('owners.restore')}</button>`
  : html`<button type="button" class="btn btn-ghost" data-retire=${record.id} @click=${() => confirmRetire(kind, record)}>${t('owners.retire')}</button>`);

const retiredFlag = (record) => (record.retired === true ? html`<span class="pill">${t('owners.retiredFlag')}</span>` : nothing);

function petRow(p) {
  return html`<div class="li row-spread ${p.retired ? 'muted' : ''}" data-pet=${p.id}>
    <div><b>${p.name}</b> <span class="muted">${p.hn} · ${t('species.' + p.species)}${p.breed ? ' · ' + p.breed : ''}</span>
      ${retiredFlag(p)}
      ${p.allergies ? html`<div class="cust-alg">${t('pets.allergyFlag', { text: p.allergies })}</div>` : nothing}</div>
    <div class="li-actions">${retireButton('pets', p)}
      <button type="button" class="btn btn-soft" @click=${() => app.go('pets', p.id)}>${t('app.edit')}</button></div>
  </div>`;
}

function listView({ list, total }) {
  const picker = app.service('customerPicker');
  return html`<div class="card">
    <div class="toolbar">
      <div class="grow">${picker({ id: 'ownerFind', label: t('owners.find'),
        onPick: (o) => (o.kind === 'pet' ? app.go('pets', o.id) : app.go('owners', o.id)) })}</div>
      ${app.can('records.edit') ? html`<button type="button" class="btn btn-primary" @click=${() => openOwnerForm()}>${t('owners.new')}</button>` : nothing}
    </div>
    <p class="muted">${t('owners.count', { count: total })}
      <label><input type="checkbox" id="ownersShowRetired" .checked=${ui.showRetired}
        @change=${(e) => { ui.showRetired = e.target.checked; app.refresh(); }}> ${t('owners.showRetired')}</label></p>
    ${list.length === 0 ? html`<div class="empty">${t('owners.none')}</div>` : nothing}
    ${list.filter((o) => ui.showRetired || o.retired !== true).map((o) => html`<div class="li row-spread ${o.retired ? 'muted' : ''}">
      <div><b>${o.name}</b> <span class="muted">${phonesText(o.phones)}</span> ${retiredFlag(o)}</div>
      <button type="button" class="btn btn-soft" @click=${() => app.go('owners', o.id)}>${t('app.edit')}</button></div>`)}
  </div>`;
}

function ownerView({ owner: o, pets }) {
  if (!o) return html`<div class="empty">${t('owners.missing')}</div>`;
  const canEdit = app.can('records.edit');
  return html`<div class="grid g2">
    <div class="card">
      <div class="card-h"><h3>${o.name} ${retiredFlag(o)}</h3>
        <div class="li-actions">${retireButton('owners', o)}
          ${canEdit ? html`<button type="button" class="btn btn-ghost" @click=${() => openOwnerForm(o)}>${t('app.edit')}</button>` : nothing}</div></div>
      <div class="setrow"><span class="muted">${t('owners.phone')}</span> ${phonesText(o.phones)}</div>
      ${o.lineId ? html`<div class="setrow"><span class="muted">${t('owners.lineId')}</span> ${o.lineId}</div>` : nothing}
      ${o.address ? html`<div class="setrow"><span class="muted">${t('owners.address')}</span> ${o.address}</div>` : nothing}
      ${o.note ? html`<div class="setrow"><span class="muted">${t('owners.note')}</span> ${o.note}</div>` : nothing}
      ${o.labelLang && o.labelLang !== 'th' ? html`<div class="setrow"><span class="muted">${t('owners.labelLang')}</span> ${globalThis.QelLabelI18n?.language(o.labelLang)[1] ?? o.labelLang}</div>` : nothing}
      ${o.creditSatang > 0 ? html`<div class="credit-box">${t('owners.credit')}: <b class="tnum">${formatBaht(o.creditSatang)}</b></div>` : nothing}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('owners.pets')}</h3>
        ${canEdit ? html`<button type="button" class="btn btn-primary" @click=${() => app.service('pets.openForm')({ owner: o })}>${t('pets.new')}</button>` : nothing}</div>
      ${pets.length === 0 ? html`<div class="empty">${t('owners.noPets')}</div>` : pets.map(petRow)}
    </div>
  </div>`;
}

app.defineScreen({
  id: 'owners',
  nav: { order: 20, icon: 'paw', label: 'nav.owners' },
  title: (arg, data) => (arg && data?.owner ? data.owner.name : t('owners.title')),
  load,
  view: (arg, data) => (arg ? ownerView(data) : listView(data)),
  reloadOn: ['owners', 'pets'],
});

app.provide('owners.openForm', openOwnerForm);
