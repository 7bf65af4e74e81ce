// The clinic's other PCs. On a second PC: the setting "work on the main
// PC's records" (shown in the settings screen, and offered at the first
// start as the service 'mainPc.join'), and what to do when the main PC
// cannot be reached at start. On the main PC: what to type or scan into that
// setting, offered to the phone settings screen as the service
// 'secondPcs.details'.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { formMessage, formValues, inputField, saveButton } from '../lib/form.js';
import { DEFAULT_PORT, checkMainPc, writeMainPc } from '../lan/main-pc-setting.js';
import { mainPcStore } from '../lan/main-pc-store.js';
import { mainPcCode, readMainPcCode } from '../rules/main-pc-code.js';
import { qrCode } from '../lib/qr-code.js';

const { t } = app;

const ui = { errors: {}, message: '', busy: false };

// The form field of each part of the setting.
const FIELD_OF = { address: 'mainPcAddress', port: 'mainPcPort', token: 'mainPcToken' };
const valuesOf = (form) => {
  const v = formValues(form);
  return Object.fromEntries(Object.entries(FIELD_OF).map(([part, id]) => [part, v[id]]));
};

// The page starts again on the store the setting now names.
const startAgain = () => globalThis.location.reload();

function workLocally() {
  writeMainPc(null);
  startAgain();
}

// The setting as typed: a scanned code of the main PC when one is there, else the three fields.
function typedSetting(form) {
  const v = formValues(form);
  const code = (v.mainPcCode ?? '').trim();
  if (code) return readMainPcCode(code) ?? { codeError: true };
  return valuesOf(form);
}

// Saves the setting once the main PC has answered a store call with it.
async function connect(event) {
  event.preventDefault();
  if (ui.busy) return;
  const typed = typedSetting(event.currentTarget);
  if (typed.codeError) {
    ui.errors = { mainPcCode: t('mainPc.bad.code') };
    ui.message = '';
    app.refresh();
    return;
  }
  const checked = checkMainPc(typed);
  ui.errors = Object.fromEntries(Object.keys(checked.errors ?? {}).map((k) => [FIELD_OF[k], t('mainPc.bad.' + k)]));
  ui.message = '';
  if (checked.errors) {
    app.refresh();
    return;
  }
  ui.busy = true;
  app.refresh();
  try {
    await mainPcStore(checked.value).as(null).listUsers();
    writeMainPc(checked.value);
    startAgain();
  } catch (err) {
    ui.message = err?.message || String(err);
  } finally {
    ui.busy = false;
    app.refresh();
  }
}

// The fields of the setting: the main PC's code scanned (or pasted), or its address, port and token typed.
const settingFields = () => html`<div class="form-grid">
    ${inputField(ui.errors, 'mainPcCode', t('mainPc.code'), '', { full: true })}
    ${inputField(ui.errors, 'mainPcAddress', t('mainPc.address'), '')}
    ${inputField(ui.errors, 'mainPcPort', t('mainPc.port'), String(DEFAULT_PORT), { inputmode: 'numeric' })}
    ${inputField(ui.errors, 'mainPcToken', t('mainPc.token'), '', { full: true, type: 'password' })}
  </div>
  ${formMessage(ui.message)}`;

// The settings screen's block.
function section() {
  const main = app.mainPc();
  if (main) {
    return html`<div class="card" id="mainPcCard">
      <div class="card-h"><h3>${t('mainPc.title')}</h3></div>
      <p>${t('mainPc.working', { where: `${main.address}:${main.port}` })}</p>
      <button type="button" class="btn btn-ghost" id="mainPcStop" @click=${workLocally}>${t('mainPc.stop')}</button>
    </div>`;
  }
  return html`<form class="card" id="mainPcCard" novalidate @submit=${connect}>
    <div class="card-h"><h3>${t('mainPc.title')}</h3></div>
    <p class="muted">${t('mainPc.intro')}</p>
    ${settingFields()}
    <div class="modal-foot">${saveButton(ui.busy, t('mainPc.connect'), { id: 'mainPcConnect' })}</div>
  </form>`;
}

/* The first start's other way: this PC works on the main PC's records from
   the start, so it makes no clinic and no owner of its own. onBack returns
   to making a new clinic. */
function joinAtFirstStart({ onBack }) {
  return html`<form class="usr-card" id="mainPcJoin" novalidate @submit=${connect}>
    <h2>${t('mainPc.joinTitle')}</h2>
    <p class="muted">${t('mainPc.joinIntro')}</p>
    ${settingFields()}
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" id="mainPcJoinBack" @click=${() => { ui.errors = {}; ui.message = ''; onBack(); }}>${t('mainPc.joinBack')}</button>
      ${saveButton(ui.busy, t('mainPc.connect'), { id: 'mainPcConnect' })}
    </div>
  </form>`;
}

app.provide('mainPc.join', joinAtFirstStart);
app.provide('mainPc.section', section);

// A second PC whose main PC did not answer at start: try again, or work on
// this PC's own records.
app.addFailureItem(() => (app.mainPc()
  ? html`<div class="modal-foot">
      <button type="button" class="btn btn-primary" id="mainPcRetry" @click=${startAgain}>${t('mainPc.retry')}</button>
      <button type="button" class="btn btn-ghost" id="mainPcStop" @click=${workLocally}>${t('mainPc.stop')}</button>
    </div>`
  : nothing));

// On the main PC: what another PC of the clinic types into its setting.
app.provide('secondPcs.details', ({ address, port, token }) => html`<div class="stack" id="secondPcDetails">
  <p class="muted">${t('mainPc.share')}</p>
  ${qrCode(mainPcCode({ address, port, token }), { label: t('mainPc.code'), className: 'main-pc-qr' })}
  <div>${t('mainPc.address')}: <b class="tnum">${address}</b></div>
  <div>${t('mainPc.port')}: <b class="tnum">${port}</b></div>
  <div>${t('mainPc.token')}: <code>${token}</code></div>
</div>`);
