// The point of sale's settings: the receipt printer (from the computer's
// printers, kept in meta "printers" beside the other documents' printers),
// whether the cash drawer opens when a cash payment completes, and the
// clinic's PromptPay id for transfers (meta "sale"). Shown on the settings
// screen as one card.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { messageOf, native } from './lib/native.js';
import { promptPayTarget } from './rules/promptpay.js';

const { t } = app;

const DEFAULTS = Object.freeze({ drawerOnCash: true, promptPayId: '' });

/* {receiptPrinter, drawerOnCash, promptPayId} as stored now. */
export async function saleSettings() {
  const [printers, saleMeta] = await app.store().getMany('meta', ['printers', 'sale']);
  const receipt = printers?.value?.receipt;
  return { ...DEFAULTS, ...(saleMeta?.value ?? {}), receiptPrinter: typeof receipt === 'string' ? receipt : '' };
}

// What the card shows: the stored records (for their revisions), the printer list, field state.
const ui = { loaded: false, printers: null, sale: null, names: [], listError: '', errors: {}, message: '', busy: false };

async function loadCard() {
  const [printers, saleMeta] = await app.store().getMany('meta', ['printers', 'sale']);
  Object.assign(ui, { loaded: true, printers, sale: saleMeta, errors: {}, message: '' });
  ui.names = [];
  ui.listError = '';
  const n = native();
  if (n?.core?.invoke) {
    try {
      const list = JSON.parse(await n.core.invoke('list_printers', {}));
      ui.names = Array.isArray(list?.names) ? list.names : [];
    } catch (err) {
      ui.listError = messageOf(err);
    }
  }
  app.refresh();
}

// A meta record's new value, against the revision the card read (another PC's change is not overwritten).
const metaChange = (found, id, value) => (found
  ? { op: 'patch', kind: 'meta', id, set: { value: { ...found.value, ...value } }, base: found.rev }
  : { op: 'put', kind: 'meta', record: { id, value } });

async function save(e) {
  e.preventDefault();
  if (ui.busy) return;
  const f = e.target.elements;
  const promptPayId = f.promptPayId.value.replace(/[\s-]/g, '');
  ui.errors = {};
  if (promptPayId && !promptPayTarget(promptPayId)) ui.errors.promptPayId = t('pos.set.promptPayInvalid');
  if (Object.keys(ui.errors).length) {
    app.refresh();
    return;
  }
  ui.busy = true;
  app.refresh();
  const result = await app.commit([
    metaChange(ui.printers, 'printers', { receipt: f.receiptPrinter.value }),
    metaChange(ui.sale, 'sale', { drawerOnCash: f.drawerOnCash.checked, promptPayId }),
  ]);
  ui.busy = false;
  ui.message = result.ok ? '' : result.message;
  if (result.ok) {
    app.notify(t('app.saved'));
    await loadCard();
  }
  app.refresh();
}

// The settings card; it reads its records when first drawn.
export function saleSettingsCard() {
  if (!ui.loaded) {
    ui.loaded = true;
    loadCard();
    return nothing;
  }
  const chosen = ui.printers?.value?.receipt ?? '';
  const value = { ...DEFAULTS, ...(ui.sale?.value ?? {}) };
  const names = chosen && !ui.names.includes(chosen) ? [chosen, ...ui.names] : ui.names;
  return html`<form class="card" novalidate @submit=${save}>
    <div class="card-h"><h3>${t('pos.set.title')}</h3></div>
    <div class="form-grid">
      <div class="field full"><label for="receiptPrinter">${t('pos.set.receiptPrinter')}</label>
        <select class="inp" id="receiptPrinter" name="receiptPrinter">
          <option value="" ?selected=${!chosen}>${t('pos.set.defaultPrinter')}</option>
          ${names.map((n) => html`<option value=${n} ?selected=${n === chosen}>${n}</option>`)}
        </select>
        ${ui.listError ? html`<span class="field-err" role="alert">${ui.listError}</span>` : nothing}</div>
      <div class="field"><label for="promptPayId">${t('pos.set.promptPay')}</label>
        <input class="inp" id="promptPayId" name="promptPayId" inputmode="numeric" autocomplete="off" .value=${value.promptPayId}
          aria-invalid=${ui.errors.promptPayId ? 'true' : 'false'}>
        ${ui.errors.promptPayId ? html`<span class="field-err" role="alert">${ui.errors.promptPayId}</span>` : nothing}</div>
      <label class="full"><input type="checkbox" id="drawerOnCash" name="drawerOnCash" .checked=${value.drawerOnCash !== false}> ${t('pos.set.drawerOnCash')}</label>
    </div>
    ${ui.message ? html`<div class="alert-banner" role="alert">${ui.message}</div>` : nothing}
    <div class="modal-foot"><button type="submit" class="btn btn-primary" id="saleSettingsSave" ?disabled=${ui.busy}>${t('app.save')}</button></div>
  </form>`;
}

// The card reads afresh on each visit to the settings screen.
export function forgetSaleSettings() {
  ui.loaded = false;
}
