// Form pieces shared by the medical screens (visits, vaccinations,
// appointments, queue): labelled controls with the Thai message next to the
// wrong field, the dialog's foot, and the veterinarians to choose from.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { field } from './lib/form.js';

const { t } = app;

const invalid = (errors, id) => (errors[id] ? 'true' : 'false');
const described = (errors, id) => (errors[id] ? id + '-err' : nothing);

// A one-line input; options: full, type, inputmode, autofocus, list, onInput.
export function inputField(errors, id, label, value, options = {}) {
  const { full = false, type = 'text', inputmode, autofocus = false, list, onInput } = options;
  return field({ id, label, error: errors[id], full }, html`<input class="inp" id=${id} name=${id} type=${type}
    .value=${value ?? ''} ?autofocus=${autofocus} inputmode=${inputmode ?? nothing} list=${list ?? nothing}
    autocomplete="off" aria-invalid=${invalid(errors, id)} aria-describedby=${described(errors, id)}
    @input=${onInput ?? nothing}>`);
}

export function areaField(errors, id, label, value, { full = true } = {}) {
  return field({ id, label, error: errors[id], full }, html`<textarea class="inp" id=${id} name=${id} .value=${value ?? ''}
    aria-invalid=${invalid(errors, id)} aria-describedby=${described(errors, id)}></textarea>`);
}

// choices: [[value, label]]
export function selectField(errors, id, label, value, choices, { onChange } = {}) {
  return field({ id, label, error: errors[id] }, html`<select class="inp" id=${id} name=${id}
    aria-invalid=${invalid(errors, id)} aria-describedby=${described(errors, id)} @change=${onChange ?? nothing}>
    ${choices.map(([v, l]) => html`<option value=${v} ?selected=${v === value}>${l}</option>`)}</select>`);
}

// The message line and the cancel and save buttons at the foot of a form;
// `close` closes its dialog.
export function formFoot(close, busy, message) {
  return html`${message ? html`<div class="alert-banner" role="alert">${message}</div>` : nothing}
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" @click=${close}>${t('app.cancel')}</button>
      <button type="submit" class="btn btn-primary" ?disabled=${busy}>${busy ? t('app.saving') : t('app.save')}</button>
    </div>`;
}

// Field errors of the record checks as texts of the interface language.
export const errorTexts = (errors) => Object.fromEntries(Object.entries(errors).map(([k, e]) => [k, app.fieldError(e)]));

/* The users who may sign medical records (veterinarians and the clinic
   owner), active ones by name; `keepId` keeps a former one that an older
   record names. */
export async function loadVets(keepId = '') {
  const users = await app.store().query('users', 'name', null, { limit: 1000 });
  return users.filter((u) => (u.role === 'vet' || u.role === 'owner') && (u.active !== false || u.id === keepId));
}

// The veterinarian offered first: the signed-in user when they may sign, else the first one.
export function defaultVetId(vets, current) {
  if (current && vets.some((v) => v.id === current)) return current;
  const me = app.user();
  if (me && vets.some((v) => v.id === me.id)) return me.id;
  return vets[0]?.id ?? '';
}

// Refuses a change of a medical record by a user without the right, with a message.
export function mayEditMedical() {
  if (app.can('medical.edit')) return true;
  app.notify(t('clinical.noRight'), 'error');
  return false;
}
