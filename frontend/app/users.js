// Who is working: the first start (the clinic's name and its owner's PIN)
// and the user picker with PIN entry shown before the frame. PINs are kept
// only as salted PBKDF2 digests; five wrong PINs lock that user for 15 minutes.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { field, formMessage, formValues, inputField, recordForm, saveButton } from './lib/form.js';
import {
  PIN_FAILURES_BEFORE_LOCK, hashPin, isLocked, lockRemainingMs, registerPinAttempt, verifyPin,
} from './rules/pin.js';
import { validatePinEntry, validateUser } from './rules/validate.js';

const { t } = app;

const ui = {
  users: [],
  picked: null, // user id whose PIN is asked
  message: '',
  busy: false,
};

async function loadUsers() {
  ui.users = (await app.store().query('users', 'name', null, { limit: 1000 })).filter((u) => u.active !== false);
}

app.onStart(loadUsers);
app.provide('users.reload', async () => { await loadUsers(); app.refresh(); });

const firstStart = () => !app.clinic() || ui.users.length === 0;

// First start: the clinic's name and its owner, who is signed in once both are saved.
const firstStartForm = recordForm({
  check: (v) => {
    const errors = {};
    const clinicName = (v.clinicName || '').trim();
    if (!clinicName) errors.clinicName = t('users.clinicNameRequired');
    const user = validateUser({ name: v.ownerName, role: 'owner', pin: null, failedPins: 0, lockedUntil: 0, active: true });
    if (user.errors.name) errors.ownerName = app.fieldError(user.errors.name);
    const pin = validatePinEntry(v.pin || '', v.pinAgain || '');
    for (const [k, e] of Object.entries(pin.errors)) errors[k === 'pinConfirm' ? 'pinAgain' : k] = app.fieldError(e);
    const clinic = { name: clinicName, address: '', phone: '', taxId: '', logo: '' };
    return {
      errors,
      changes: async () => [
        { op: 'put', kind: 'meta', record: { id: 'clinic', value: clinic } },
        { op: 'put', kind: 'users', record: { ...user.value, pin: await hashPin(v.pin) } },
      ],
    };
  },
  notice: null,
  onSaved: async ([clinic, owner]) => {
    app.setClinic(clinic.value);
    await loadUsers();
    await app.startSession(owner);
  },
});

function firstStartView() {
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
  </form></div>`;
}

function pick(id) {
  ui.picked = id;
  ui.message = '';
  app.refresh();
  queueMicrotask(() => document.getElementById('pinEntry')?.focus());
}

function lockText(user) {
  return t('users.locked', { minutes: Math.ceil(lockRemainingMs(user, Date.now()) / 60000) });
}

async function submitPin(event) {
  event.preventDefault();
  if (ui.busy) return;
  const pin = formValues(event.currentTarget).pin || '';
  ui.busy = true;
  app.refresh();
  // The latest record: another PC may have counted wrong PINs meanwhile.
  const user = await app.store().get('users', ui.picked);
  const now = Date.now();
  try {
    if (!user || user.active === false) { ui.message = t('users.noUsers'); return; }
    if (isLocked(user, now)) { ui.message = lockText(user); return; }
    const ok = await verifyPin(pin, user.pin);
    const next = registerPinAttempt(user, ok, now);
    let saved = user;
    if (next.failedPins !== user.failedPins || next.lockedUntil !== user.lockedUntil) {
      const result = await app.commit([{ op: 'put', kind: 'users', record: { ...user, ...next } }]);
      if (!result.ok) { ui.message = result.message; return; }
      saved = result.saved[0];
    }
    if (ok) {
      ui.picked = null;
      ui.message = '';
      await app.startSession(saved);
    } else if (isLocked(saved, now)) {
      ui.message = lockText(saved);
    } else {
      ui.message = t('users.wrongPin', { left: PIN_FAILURES_BEFORE_LOCK - saved.failedPins });
    }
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
        <span><b>${u.name}</b><span class="usr-role">${t('role.' + u.role)}</span></span>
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
