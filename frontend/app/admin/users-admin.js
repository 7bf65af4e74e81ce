// Users and their roles (clinic owner only): add a user with a role and a
// PIN, change a role or PIN, deactivate. At least one active clinic owner
// always remains, or nobody could manage users any more.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { fieldErrors, inputField, recordForm, saveChange } from '../lib/form.js';
import { validatePinEntry, validateUser } from '../rules/validate.js';
import { ROLES } from '../rules/roles.js';

const { t } = app;
const load = () => app.store().query('users', 'name', null, { limit: 1000 });

const activeOwners = (users, except) => users.filter((u) => u.role === 'owner' && u.active !== false && u.id !== except);

// users: the list the screen shows, for the check that one active clinic owner remains.
function openUserForm(users, existing = null) {
  let role = existing?.role ?? 'nurse';
  let active = existing?.active ?? true;
  const check = (v) => {
    const checked = validateUser({ name: v.name, role, active, pin: null });
    const errors = fieldErrors(checked.errors);
    delete errors.pin; // the PIN is checked as typed, below
    const changePin = !existing || v.pin || v.pinAgain;
    if (changePin) {
      const pin = validatePinEntry(v.pin || '', v.pinAgain || '');
      for (const [k, e] of Object.entries(pin.errors)) errors[k === 'pinConfirm' ? 'pinAgain' : k] = app.fieldError(e);
    }
    const lastOwner = existing && (role !== 'owner' || !active) && existing.role === 'owner' && activeOwners(users, existing.id).length === 0;
    return {
      errors,
      message: lastOwner ? t('users.lastOwner') : '',
      // Only what this form edits, against what it showed; the store hashes a new PIN.
      changes: () => {
        const { name, role: newRole, active: isActive } = checked.value;
        const change = saveChange('users', existing, { name, role: newRole, active: isActive });
        if (changePin) Object.assign(change.record ?? change.set, { pin: v.pin });
        return [change];
      },
    };
  };
  const form = recordForm({ check, onSaved: () => app.service('users.reload')() });
  const input = (id, label, value, type = 'text') => inputField(form.errors, id, label, value,
    { type, inputmode: type === 'password' ? 'numeric' : undefined });
  form.openDialog({
    title: existing ? existing.name : t('users.add'),
    body: () => html`<form novalidate @submit=${form.submit}>
      <div class="stack">
        ${input('name', t('users.name'), existing?.name ?? '')}
        <div class="field"><span class="fl" id="roleLabel">${t('users.role')}</span>
          <div class="v12-roles" role="radiogroup" aria-labelledby="roleLabel">${ROLES.map((r) => html`
            <button type="button" role="radio" class="v12-role ${r === role ? 'on' : ''}" aria-checked=${r === role ? 'true' : 'false'}
              @click=${() => { role = r; app.refresh(); }}>${t('role.' + r)}</button>`)}</div></div>
        ${input('pin', existing ? t('users.newPin') : t('users.pin'), '', 'password')}
        ${input('pinAgain', t('users.pinAgain'), '', 'password')}
        ${existing ? html`<label><input type="checkbox" .checked=${active} @change=${(e) => { active = e.target.checked; }}> ${t('users.active')}</label>` : nothing}
      </div>
      ${form.foot()}
    </form>`,
  });
}

function view(arg, users) {
  return html`<div class="card">
    <div class="card-h"><h3>${t('users.title')}</h3>
      <button type="button" class="btn btn-primary" @click=${() => openUserForm(users)}>${t('users.add')}</button></div>
    ${users.map((u) => html`<div class="li row-spread">
      <div><b>${u.name}</b> <span class="muted">${t('role.' + u.role)}</span>
        <span class="v12-badge ${u.active === false ? 'off' : ''}">${u.active === false ? t('users.inactive') : t('users.active')}</span></div>
      <button type="button" class="btn btn-soft" @click=${() => openUserForm(users, u)}>${t('app.edit')}</button></div>`)}
  </div>`;
}

app.defineScreen({
  id: 'users',
  nav: { order: 90, icon: 'user', label: 'nav.users' },
  right: 'users.manage',
  title: 'users.title',
  load,
  view,
  reloadOn: ['users'],
});
