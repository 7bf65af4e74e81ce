// Pets: the pet's page, the pet form (birth date or estimated age through
// .age-mode, H.N. given by the store in sequence), and the printable pet
// card (.pcard, 8.6 x 5.4 cm).
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { asShown, fieldErrors, inputField, recordForm, saveChange, selectField } from '../lib/form.js';
import { SEXES, SPECIES, TEMPERS, validatePet, formatPhone } from '../rules/validate.js';
import { birthDateFromAge, petAgeText, ageFromBirthDate } from '../rules/age.js';
import { allergyBanner } from '../lib/pet-header.js';
import { dateField } from '../lib/date-field.js';
import { reloadWhenQuiet } from '../lib/quiet-reload.js';

const { t } = app;

// The rest of the pet's record (warnings, history, vaccinations, appointments,
// photos) comes from the features that own it: each registers a section
// {order, load(pet, {signal}) => data, reloadOn: [kinds],
//  top(pet, owner, data), bottom(pet, owner, data)} (top and bottom: drawn
// above and below the pet's details, each optional). The sections load
// while the owner is still being read, as part of the screen's one load;
// a section that needs no more than the pet's id gives loadById(petId,
// {signal}) instead of load, and is read beside the pet itself.
const sections = [];
app.provide('pets.addSection', (section) => {
  sections.push({ order: 50, ...section });
  sections.sort((a, b) => a.order - b.order);
});
const sectionViews = (area, { pet, owner, parts }) => sections.map((s, i) => s[area]?.(pet, owner, parts[i]) ?? nothing);

async function load(arg, { signal }) {
  const store = app.store();
  // The pet is asked for first: it comes back ahead of the sections' reads
  // that go beside it, and the owner's read then runs while they do.
  const petRead = store.get('pets', arg);
  const byId = sections.map((s) => s.loadById?.(arg, { signal }));
  // Dropped with the pet when there is none; otherwise awaited below.
  for (const part of byId) part?.catch(() => {});
  const pet = await petRead;
  if (!pet || signal.aborted) return { pet: null, owner: null, parts: [] };
  // The owner and the sections are read side by side: the screen waits for
  // one round of reads after the pet, not two.
  const [owner, ...parts] = await Promise.all([
    store.get('owners', pet.ownerId),
    ...sections.map((s, i) => (s.loadById ? byId[i] : s.load?.(pet, { signal }))),
  ]);
  return { pet, owner, parts };
}

const EMPTY_PET = {
  name: '', species: 'dog', breed: '', sex: 'unknown', birthDate: '', ageMode: 'birth', colour: '', microchip: '',
  hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false,
};

const wholeNumber = (text) => (/^\s*\d{1,3}\s*$/.test(text || '') ? Number(text) : null);

// Opens the pet form: {owner} for a new pet of that owner, {pet, owner} to edit.
function openPetForm({ pet = null, owner }) {
  // The pet as the form shows it: normalised by the pet's check, a missing
  // value as its default, whichever program or device stored it.
  const base = asShown(validatePet, pet ?? { ...EMPTY_PET, ownerId: owner.id }, { today: app.today() });
  let ageMode = base.ageMode;
  const medical = app.can('medical.edit');
  const age = ageFromBirthDate(base.birthDate, app.today());

  const check = (v) => {
    const errors = {};
    let birthDate = v.birthDate ?? '';
    if (ageMode === 'estimate') {
      const years = wholeNumber(v.years || '0');
      const months = wholeNumber(v.months || '0');
      birthDate = years === null || months === null ? null : birthDateFromAge(years, months, app.today());
      if (birthDate === null) errors.years = t('pets.ageInvalid');
      if (!v.years && !v.months) birthDate = '';
      // The age as shown, untouched: the stored birth date stays (counted
      // back again it would move to another day, a change nobody made).
      if (age && years === age.years && months === age.months) birthDate = base.birthDate;
    }
    const checked = validatePet({
      ...base, name: v.name, species: v.species, breed: v.breed, sex: v.sex, ageMode, birthDate: birthDate ?? '',
      colour: v.colour, microchip: v.microchip, weightKg: v.weightKg, caution: v.caution, temper: v.temper,
      // allergies and chronic diseases are medical records: kept as they were for other roles
      allergies: medical ? v.allergies : base.allergies, chronic: medical ? v.chronic : base.chronic,
    }, { today: app.today() });
    return {
      errors: { ...errors, ...fieldErrors(checked.errors) },
      // Only the fields this user changed: another user's edit of other fields is kept.
      changes: [saveChange('pets', pet, checked.value, base)],
    };
  };
  const form = recordForm({ check, onSaved: ([saved]) => app.go('pets', saved.id) });

  const text = (id, label, value, options = {}) => inputField(form.errors, id, label, value, { autofocus: id === 'name', ...options });
  const select = (id, label, value, values, prefix) => selectField(form.errors, id, label, value, values.map((x) => [x, t(prefix + x)]));
  const modeButton = (mode, label) => html`<button type="button" class=${ageMode === mode ? 'on' : ''}
      aria-pressed=${ageMode === mode ? 'true' : 'false'} @click=${() => { ageMode = mode; app.refresh(); }}>${label}</button>`;

  form.openDialog({
    title: pet ? t('pets.edit') : t('pets.new'),
    wide: true,
    body: () => html`<form novalidate @submit=${form.submit}>
      <p class="muted">${t('pets.owner')}: <b>${owner?.name ?? ''}</b> · ${t('pets.hn')}: ${base.hn || t('pets.hnNext')}</p>
      <div class="form-grid">
        ${text('name', t('pets.name'), base.name)}
        ${select('species', t('pets.species'), base.species, SPECIES, 'species.')}
        ${text('breed', t('pets.breed'), base.breed)}
        ${select('sex', t('pets.sex'), base.sex, SEXES, 'sex.')}
        <div class="field full"><span class="fl" id="ageModeLabel">${t('pets.ageMode')}</span>
          <div class="age-mode" role="group" aria-labelledby="ageModeLabel">
            ${modeButton('birth', t('pets.byBirth'))}${modeButton('estimate', t('pets.byAge'))}</div></div>
        ${ageMode === 'birth'
          ? dateField(form.errors, 'birthDate', t('pets.birthDate'), base.birthDate, { full: true })
          : html`${text('years', t('pets.years'), age ? String(age.years) : '', { inputmode: 'numeric' })}
                 ${text('months', t('pets.months'), age ? String(age.months) : '', { inputmode: 'numeric' })}`}
        ${text('colour', t('pets.colour'), base.colour)}
        ${text('microchip', t('pets.microchip'), base.microchip)}
        ${text('weightKg', t('pets.weight'), base.weightKg === null ? '' : String(base.weightKg), { inputmode: 'decimal' })}
        ${select('temper', t('pets.temper'), base.temper, TEMPERS, 'temper.')}
        ${text('allergies', t('pets.allergies'), base.allergies, { full: true, disabled: !medical })}
        ${text('chronic', t('pets.chronic'), base.chronic, { full: true, disabled: !medical })}
        ${medical ? nothing : html`<p class="muted full">${t('pets.noMedicalRight')}</p>`}
        ${text('caution', t('pets.caution'), base.caution, { full: true })}
      </div>
      ${form.foot()}
    </form>`,
  });
}

// The clinic's logo for printed documents, once settings has loaded it.
function clinicLogo() {
  try { return app.service('clinic.logoUrl')(); } catch { return ''; }
}

// The wallet-size pet card; the same template on screen and in print.
export function petCard(pet, owner) {
  const clinic = app.clinic();
  const logo = clinicLogo();
  const clinicLine = [clinic?.address, clinic?.phone, clinic?.taxId ? t('settings.taxIdShort', { id: clinic.taxId }) : '']
    .filter((x) => x).join(' · ');
  return html`<div class="pcard">
    <div class="hd"><span>${logo ? html`<img src=${logo} alt="" class="pcard-logo">` : nothing}${clinic?.name ?? ''}</span><span>${pet.hn}</span></div>
    <div><b>${pet.name}</b> · ${t('species.' + pet.species)}${pet.breed ? ' · ' + pet.breed : ''} · ${t('sex.' + pet.sex)}</div>
    ${pet.birthDate ? html`<div>${t('pets.birthDate')}: ${app.formatDate(pet.birthDate)}</div>` : nothing}
    <div>${t('pets.owner')}: ${owner?.name ?? ''} ${owner?.phones?.[0] ? '· ' + formatPhone(owner.phones[0]) : ''}</div>
    ${pet.allergies ? html`<div><b>${t('pets.allergyFlag', { text: pet.allergies })}</b></div>` : nothing}
    ${clinicLine ? html`<div class="pcard-clinic">${clinicLine}</div>` : nothing}
  </div>`;
}

// Prints the card of the pet and owner that the page on show was drawn from.
async function printCard(pet, owner) {
  try {
    await app.service('print')({ view: () => petCard(pet, owner), kind: 'card', widthMm: 86, heightMm: 54 });
  } catch (err) {
    app.notify(t('app.printFailed', { error: err?.message || String(err) }), 'error');
  }
}

// The card on the pet's page, at its printed size where the window is wide
// enough; a narrow window narrows it (.pcard-preview) rather than letting it
// run out of its box. The printed card is drawn apart and keeps its size.
const cardPreview = (p, owner) => html`<div class="pcard-preview">${petCard(p, owner)}</div>`;

function petView(data) {
  const { pet: p, owner } = data;
  if (!p) return html`<div class="empty">${t('pets.missing')}</div>`;
  const row = (label, value) => (value ? html`<div class="setrow"><span class="muted">${label}</span> ${value}</div>` : nothing);
  return html`
    ${allergyBanner(p)}
    ${sectionViews('top', data)}
    <div class="grid g2">
      <div class="card">
        <div class="card-h"><h3>${p.name} <span class="muted">${p.hn}</span></h3>
          ${app.can('records.edit') ? html`<button type="button" class="btn btn-ghost" @click=${() => openPetForm({ pet: p, owner })}>${t('app.edit')}</button>` : nothing}</div>
        ${row(t('pets.owner'), owner ? html`<button type="button" class="link" @click=${() => app.go('owners', owner.id)}>${owner.name}</button>` : '')}
        ${row(t('pets.species'), t('species.' + p.species) + (p.breed ? ' · ' + p.breed : ''))}
        ${row(t('pets.sex'), t('sex.' + p.sex))}
        ${row(t('pets.age'), petAgeText(p, app.today(), app.lang()))}
        ${row(t('pets.birthDate'), app.formatDate(p.birthDate))}
        ${row(t('pets.colour'), p.colour)}
        ${row(t('pets.microchip'), p.microchip)}
        ${row(t('pets.weight'), p.weightKg === null ? '' : String(p.weightKg))}
        ${row(t('pets.chronic'), p.chronic)}
        ${row(t('pets.caution'), p.caution)}
        ${row(t('pets.temper'), p.temper ? t('temper.' + p.temper) : '')}
      </div>
      <div class="card">
        <div class="card-h"><h3>${t('pets.card')}</h3>
          <button type="button" class="btn btn-primary" @click=${() => printCard(p, owner)}>${t('app.print')}</button></div>
        ${cardPreview(p, owner)}
      </div>
    </div>
    ${sectionViews('bottom', data)}`;
}

app.defineScreen({
  id: 'pets',
  title: (arg, data) => (data?.pet ? data.pet.name : t('owners.title')),
  load,
  view: (arg, data) => petView(data),
});

reloadWhenQuiet('pets', () => [...new Set(['pets', 'owners', ...sections.flatMap((s) => s.reloadOn || [])])]);

app.provide('pets.openForm', openPetForm);
