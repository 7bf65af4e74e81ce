// Who is working: the first start (the clinic's name and its owner's PIN)
// and the user picker with PIN entry shown before the frame. PINs are kept
// only as salted PBKDF2 digests; five wrong PINs lock that user for 15 minutes.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { field, formMessage, formValues, inputField, recordForm, saveButton } from '../lib/form.js';
import { validatePinEntry, validateUser } from '../rules/validate.js';

const { t } = app;

const ui = {
  users: [], // active users, to pick from
  anyUser: false, // the store holds users, active or not
  picked: null, // user id whose PIN is asked
  joining: false, // the first start set to work on the main PC's records
  message: '',
  busy: false,
};

async function loadUsers() {
  const all = await app.store().listUsers();
  ui.anyUser = all.length > 0;
  ui.users = all.filter((u) => u.active !== false).sort((a, b) => a.name.localeCompare(b.name, 'th'));
}

app.onStart(loadUsers);
app.provide('users.reload', async () => { await loadUsers(); app.refresh(); });

// Only a store without any user offers to create the clinic's owner: a
// restored clinic without its details or whose users are all inactive does not.
const firstStart = () => !ui.anyUser;

// First start: the clinic's name and its owner, who is signed in once both are saved.
const firstStartForm = recordForm({
  check: (v) => {
    const errors = {};
    const clinicName = (v.clinicName || '').trim();
    if (!clinicName) errors.clinicName = t('users.clinicNameRequired');
    const user = validateUser({ name: v.ownerName, role: 'owner', pin: null, active: true });
    if (user.errors.name) errors.ownerName = app.fieldError(user.errors.name);
    const pin = validatePinEntry(v.pin || '', v.pinAgain || '');
    for (const [k, e] of Object.entries(pin.errors)) errors[k === 'pinConfirm' ? 'pinAgain' : k] = app.fieldError(e);
    const clinic = { name: clinicName, address: '', phone: '', taxId: '', logo: '' };
    return {
      errors,
      // The store hashes the PIN; the clinic's details of a restored clinic are kept.
      changes: async () => {
        const found = await app.store().get('meta', 'clinic');
        const { pin, failedPins, lockedUntil, ...owner } = user.value;
        return [
          found ? { op: 'patch', kind: 'meta', id: 'clinic', set: { value: { ...found.value, name: clinicName } }, base: found.rev ?? 0 }
            : { op: 'put', kind: 'meta', record: { id: 'clinic', value: clinic } },
          { op: 'put', kind: 'users', record: { ...owner, pin: v.pin } },
        ];
      },
    };
  },
  notice: null,
  onSaved: async ([clinic, owner]) => {
    app.setClinic(clinic.value);
    await loadUsers();
    await app.startSession(owner);
  },
});

const setJoining = (joining) => { ui.joining = joining; app.refresh(); };

function firstStartView() {
  if (ui.joining) return html`<div class="usr-pick">${app.service('mainPc.join')({ onBack: () => setJoining(false) })}</div>`;
  const form = firstStartForm;
  const input = (id, label, options = {}) => inputField(form.errors, id, label, '', options);
  const newPin = { type: 'password', inputmode: 'numeric', autocomplete: 'new-password' };
  return html`<div class="usr-pick"><form class="usr-card" novalidate @submit=${form.submit}>
    <h2>${t('users.firstTitle')}</h2>
    <p class="muted">${t('users.firstIntro')}</p>
    <div class="stack">
      ${input('clinicName', t('users.clinicName'), { autofocus: true })}
      ${input('ownerName', t('users.ownerName'))}
      ${input('pin', t('users.pin'), newPin)}
      ${input('pinAgain', t('users.pinAgain'), newPin)}
    </div>
    ${formMessage(form.message)}
    ${saveButton(form.busy, t('users.start'))}
    <div class="usr-or">
      <p class="muted">${t('users.orMainPc')}</p>
      <button type="button" class="btn btn-soft" id="firstUseMainPc" @click=${() => setJoining(true)}>${t('users.useMainPc')}</button>
    </div>
  </form></div>`;
}

function pick(id) {
  ui.picked = id;
  ui.message = '';
  app.refresh();
  queueMicrotask(() => document.getElementById('pinEntry')?.focus());
}

async function submitPin(event) {
  event.preventDefault();
  if (ui.busy) return;
  const pin = formValues(event.currentTarget).pin || '';
  ui.busy = true;
  app.refresh();
  try {
    // The store checks the PIN and counts a wrong one on the stored record,
    // which every PC sharing the records sees.
    const { user } = await app.store().signIn(ui.picked, pin);
    ui.picked = null;
    ui.message = '';
    await app.startSession(user);
  } catch (err) {
    if (err?.code === 'LOCKED') ui.message = t('users.locked', { minutes: err.data?.minutes ?? 15 });
    else if (err?.code === 'BAD_PIN') ui.message = t('users.wrongPin', { left: err.data?.left ?? 0 });
    else if (err?.code === 'NOT_FOUND') ui.message = t('users.noUsers');
    else ui.message = err?.message || String(err);
  } finally {
    ui.busy = false;
    app.refresh();
    queueMicrotask(() => { const el = document.getElementById('pinEntry'); if (el) { el.value = ''; el.focus(); } });
  }
}

function pickerView() {
  const picked = ui.users.find((u) => u.id === ui.picked);
  return html`<div class="usr-pick"><div class="usr-card">
    <h2>${app.clinic()?.name ?? ''}</h2>
    <p class="muted">${t('users.pickTitle')}</p>
    <div class="stack">${ui.users.map((u) => html`
      <button type="button" class="usr-btn ${u.id === ui.picked ? 'on' : ''}" @click=${() => pick(u.id)}>
        <span class="usr-av" aria-hidden="true">${[...u.name][0] ?? '?'}</span>
        <span class="usr-who"><b>${u.name}</b> <span class="usr-role">${t('role.' + u.role)}</span></span>
      </button>`)}</div>
    ${picked ? html`<form novalidate @submit=${submitPin} @keydown=${(e) => { if (e.key === 'Escape') pick(null); }}>
        ${field({ id: 'pinEntry', label: t('users.enterPin', { name: picked.name }) }, html`<input class="inp" id="pinEntry" name="pin"
            type="password" inputmode="numeric" autocomplete="off" aria-describedby="pinMsg">`)}
        <div id="pinMsg" role="alert">${ui.message ? html`<div class="alert-banner">${ui.message}</div>` : nothing}</div>
        <button class="btn btn-primary" type="submit" ?disabled=${ui.busy}>${t('users.signIn')}</button>
      </form>` : nothing}
  </div></div>`;
}

app.defineGate(() => (firstStart() ? firstStartView() : pickerView()));
