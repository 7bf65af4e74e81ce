// The point of sale's settings: the receipt printer (from the computer's
// printers, kept in meta "printers" beside the other documents' printers),
// whether the cash drawer opens when a cash payment completes, and the
// clinic's PromptPay id for transfers (meta "sale"). Shown on the settings
// screen as one card.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { native } from '../lib/native.js';
import { printProblemText } from '../lib/print-problem.js';
import { promptPayTarget } from '../rules/promptpay.js';

const { t } = app;

const DEFAULTS = Object.freeze({ drawerOnCash: true, promptPayId: '' });

/* {receiptPrinter, drawerOnCash, promptPayId} as stored now. The drawer
   opens on a cash payment only once a receipt printer is chosen: the
   system's default printer is seldom the one the drawer hangs on, and a
   pulse sent to an office printer prints a page of nonsense. */
export async function saleSettings() {
  const [printers, saleMeta] = await app.store().getMany('meta', ['printers', 'sale']);
  const receipt = printers?.value?.receipt;
  const receiptPrinter = typeof receipt === 'string' ? receipt : '';
  const stored = { ...DEFAULTS, ...(saleMeta?.value ?? {}) };
  return { ...stored, drawerOnCash: Boolean(receiptPrinter) && stored.drawerOnCash !== false, receiptPrinter };
}

/* What the card shows, read at each visit to the settings screen: the
   stored records (for their revisions), the printer list, and the state of
   its fields, which the card's save changes. */
async function loadSaleSettingsCard() {
  const card = { busy: false };
  await readCard(card);
  return card;
}

async function readCard(card) {
  const [printers, saleMeta] = await app.store().getMany('meta', ['printers', 'sale']);
  Object.assign(card, { printers, sale: saleMeta, errors: {}, message: '', picked: null, names: [], listError: '' });
  const n = native();
  if (n?.core?.invoke) {
    try {
      const list = JSON.parse(await n.core.invoke('list_printers', {}));
      card.names = Array.isArray(list?.names) ? list.names : [];
    } catch (err) {
      card.listError = printProblemText(err);
    }
  }
}

// A meta record's new value, against the revision the card read (another PC's change is not overwritten).
const metaChange = (found, id, value) => (found
  ? { op: 'patch', kind: 'meta', id, set: { value: { ...found.value, ...value } }, base: found.rev }
  : { op: 'put', kind: 'meta', record: { id, value } });

async function save(card, e) {
  e.preventDefault();
  if (card.busy) return;
  const f = e.target.elements;
  const promptPayId = f.promptPayId.value.replace(/[\s-]/g, '');
  card.errors = {};
  if (promptPayId && !promptPayTarget(promptPayId)) card.errors.promptPayId = t('pos.set.promptPayInvalid');
  if (Object.keys(card.errors).length) {
    app.refresh();
    return;
  }
  card.busy = true;
  app.refresh();
  const result = await app.commit([
    metaChange(card.printers, 'printers', { receipt: f.receiptPrinter.value }),
    metaChange(card.sale, 'sale', { drawerOnCash: f.receiptPrinter.value ? f.drawerOnCash.checked : card.sale?.value?.drawerOnCash ?? DEFAULTS.drawerOnCash, promptPayId }),
  ]);
  card.busy = false;
  card.message = result.ok ? '' : result.message;
  if (result.ok) {
    app.notify(t('app.saved'));
    await readCard(card);
  }
  app.refresh();
}

// The settings card, drawn from what loadSaleSettingsCard read.
function saleSettingsCard(card) {
  const chosen = card.printers?.value?.receipt ?? '';
  const value = { ...DEFAULTS, ...(card.sale?.value ?? {}) };
  // the printer picked in the list, saved or not: the drawer waits for one
  const picked = card.picked ?? chosen;
  const names = chosen && !card.names.includes(chosen) ? [chosen, ...card.names] : card.names;
  return html`<form class="card" novalidate @submit=${(e) => save(card, e)}>
    <div class="card-h"><h3>${t('pos.set.title')}</h3></div>
    <div class="form-grid">
      <div class="field full"><label for="receiptPrinter">${t('pos.set.receiptPrinter')}</label>
        <select class="inp" id="receiptPrinter" name="receiptPrinter" @change=${(e) => { card.picked = e.target.value; app.refresh(); }}>
          <option value="" ?selected=${!chosen}>${t('pos.set.defaultPrinter')}</option>
          ${names.map((n) => html`<option value=${n} ?selected=${n === chosen}>${n}</option>`)}
        </select>
        ${card.listError ? html`<span class="field-err" role="alert">${card.listError}</span>` : nothing}</div>
      <div class="field"><label for="promptPayId">${t('pos.set.promptPay')}</label>
        <input class="inp" id="promptPayId" name="promptPayId" inputmode="numeric" autocomplete="off" .value=${value.promptPayId}
          aria-invalid=${card.errors.promptPayId ? 'true' : 'false'}>
        ${card.errors.promptPayId ? html`<span class="field-err" role="alert">${card.errors.promptPayId}</span>` : nothing}</div>
      <label class="full"><input type="checkbox" id="drawerOnCash" name="drawerOnCash" ?disabled=${!picked}
        .checked=${Boolean(picked) && value.drawerOnCash !== false}> ${t('pos.set.drawerOnCash')}
        ${picked ? nothing : html`<span class="muted" id="drawerNeedsPrinter">${t('pos.set.drawerNeedsPrinter')}</span>`}</label>
    </div>
    ${card.message ? html`<div class="alert-banner" role="alert">${card.message}</div>` : nothing}
    <div class="modal-foot"><button type="submit" class="btn btn-primary" id="saleSettingsSave" ?disabled=${card.busy}>${t('app.save')}</button></div>
  </form>`;
}

// The settings screen draws the card through this service.
app.provide('pos.settingsCard', { load: loadSaleSettingsCard, view: saleSettingsCard });
