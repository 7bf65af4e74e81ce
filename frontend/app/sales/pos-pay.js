// Paying a bill: cash (with what was handed over and the change), transfer
// (a PromptPay QR code for the clinic's id and the amount) or card; an
// amount below the total leaves a balance on the owner's account
// (.credit-box). The sale is saved as one change set built from the stock on
// hand as it is at that moment; selling beyond it asks for a confirmation.
// Also paying a balance later (payBalanceDialog).
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { formatBaht, parseBaht } from '../rules/money.js';
import { PAYMENT_METHODS } from '../rules/bill.js';
import { balanceChanges, cartFigures, lotsOnHand, saleChanges, stockItemsOf } from '../rules/sale.js';
import { promptPayPayload } from '../rules/promptpay.js';
import { saleSettings } from './pos-settings.js';
import { afterSale, openCashDrawer } from './pos-receipt.js';
import { noteReceiptDue, receiptDone } from './pos-unprinted.js';
import { messageOf } from '../lib/native.js';
import { qrCode } from '../lib/qr-code.js';
import { recordForm } from '../lib/form.js';

const { t } = app;

function transferBox(settings, satang) {
  const payload = promptPayPayload(settings.promptPayId, satang);
  if (!payload) return html`<p class="muted">${settings.promptPayId ? t('pos.qrNoAmount') : t('pos.qrNoId')}</p>`;
  return html`<div class="v13-qr">${qrCode(payload, { label: t('pos.qrLabel'), size: 200, className: 'pp-qr' })}<div><b>${t('pos.promptPay')}</b><div>${settings.promptPayId}</div>
    <div class="tnum">฿${formatBaht(satang)}</div></div></div>`;
}

// A change to what is paid, or how: the refusal of the amount as it was is gone with it.
function edit(pay, fields) {
  Object.assign(pay, fields, { message: '' });
  app.refresh();
}

const methodChoice = (pay) => html`<div class="pos-petrow" role="radiogroup" aria-label=${t('pos.method')}>
  ${PAYMENT_METHODS.map((m) => html`<button type="button" class="pos-pet ${pay.method === m ? 'on' : ''}" role="radio"
    aria-checked=${pay.method === m ? 'true' : 'false'} data-method=${m} @click=${() => edit(pay, { method: m })}>${t('pos.method.' + m)}</button>`)}
</div>`;

/* The payment form's fields and what they come to: {amount, tendered,
   error} in satang (tendered undefined when not typed). */
export function readPayment(pay) {
  const amount = parseBaht(pay.amount);
  if (amount === null || amount < 0) return { error: t('pos.badAmount') };
  if (pay.method !== 'cash' || !pay.tendered.trim()) return { amount };
  const tendered = parseBaht(pay.tendered);
  if (tendered === null || tendered < amount) return { error: t('pos.tenderShort') };
  return { amount, tendered };
}

export const paymentsOf = (pay, read) => (read.amount > 0
  ? [{ method: pay.method, satang: read.amount, ...(read.tendered !== undefined ? { tendered: read.tendered } : {}) }]
  : []);

export function payFields(pay, due, settings, owner) {
  const read = readPayment(pay);
  const left = read.error ? 0 : due - read.amount;
  const change = read.tendered !== undefined ? read.tendered - read.amount : 0;
  return html`${methodChoice(pay)}
    <div class="form-grid">
      <div class="field"><label for="payAmount">${t('pos.amount')}</label>
        <input class="inp" id="payAmount" inputmode="decimal" autocomplete="off" .value=${pay.amount}
          @input=${(e) => edit(pay, { amount: e.target.value })}></div>
      ${pay.method === 'cash' ? html`<div class="field"><label for="payTendered">${t('pos.tendered')}</label>
        <input class="inp" id="payTendered" inputmode="decimal" autocomplete="off" .value=${pay.tendered}
          @input=${(e) => edit(pay, { tendered: e.target.value })}></div>` : nothing}
    </div>
    ${pay.method === 'cash' && change > 0 ? html`<div class="totrow grand"><span>${t('pos.change')}</span><span id="payChange">${formatBaht(change)}</span></div>` : nothing}
    ${pay.method === 'transfer' && !read.error ? transferBox(settings, read.amount) : nothing}
    ${left > 0 ? html`<div class="credit-box" id="payLeft">${owner
      ? t('pos.leftOnAccount', { amount: formatBaht(left), name: owner.name })
      : t('pos.leftNeedsOwner', { amount: formatBaht(left) })}</div>` : nothing}
    ${read.error && pay.amount.trim() ? html`<span class="field-err" role="alert">${read.error}</span>` : nothing}
    ${pay.message ? html`<div class="alert-banner" role="alert">${pay.message}</div>` : nothing}`;
}

// What the store holds now of the goods the cart takes: their stock on
// hand and the lots that hold any (a lot never received holds nothing to
// take), with the lots' expiry dates as the stock record keeps them; a lot
// whose date it does not keep is read itself.
export async function stockNow(cart, productsById) {
  const ids = [...new Set(cart.lines.flatMap((l) => stockItemsOf(productsById.get(l.productId), l.qty, productsById).map((i) => i.productId)))];
  const store = app.store();
  if (!ids.length) return { lots: new Map(), onHand: { products: {}, lots: {} } };
  const onHand = await store.stockOnHand(ids, { lots: true });
  const { lots, unlisted } = lotsOnHand(ids, onHand);
  if (unlisted.length) for (const lot of await store.getMany('lots', unlisted)) if (lot) lots.get(lot.productId)?.push(lot);
  return { lots, onHand };
}

export const shortList = (short, productsById) => html`<div class="alert-banner" role="alert">${t('pos.shortTitle')}
  <ul>${short.map((s) => html`<li>${productsById.get(s.productId)?.name ?? s.productId}: ${t('pos.shortBy', { qty: s.qty, unit: productsById.get(s.productId)?.unit ?? '' })}</li>`)}</ul></div>`;

/* The change set of the sale of `cart` with `payments`, built from the
   lots and stock on hand as they are now: {ok: true, changes, change},
   {ok: false, needsConfirm} (selling beyond the stock needs confirmOver) or
   {ok: false, error} (rules/sale.js). `billId`: the new bill's id. */
async function buildSale({ cart, productsById, payments, confirmOver, billId }) {
  const { lots, onHand } = await stockNow(cart, productsById);
  return saleChanges({
    cart, productsById, lots, onHand,
    payments, confirmOver, ids: { bill: billId }, date: app.today(), at: Date.now(),
  });
}

/* Completes the sale of `cart` with `payments`: the change set built from
   the lots and stock on hand as they are now, committed as one transaction.
   {ok: true, bill, change}, {ok: false, needsConfirm} (selling beyond the
   stock needs confirmOver), {ok: false, error} (rules/sale.js) or {ok:
   false, message} (the store's refusal). `billId`: the new bill's id (a new one unless given). */
export async function completeSale({ cart, productsById, payments, confirmOver = false, billId = crypto.randomUUID() }) {
  const built = await buildSale({ cart, productsById, payments, confirmOver, billId });
  if (!built.ok) return built;
  const result = await app.commit(built.changes);
  return result.ok ? { ok: true, bill: result.saved[0], change: built.change } : { ok: false, message: result.message };
}

app.provide('pos.completeSale', completeSale);

/* A dialog that takes a payment saves through recordForm (lib/form.js):
   `pay` holds what is typed, and its message is the form's, which a change
   to what is paid or how clears. The form has no <form> element: only its
   button pays, never Enter in the amount. The same payment typed again
   after an answer that was lost sends the same change set again. */
export function paymentForm(pay, options) {
  const form = recordForm({ ...options, values: () => ({ method: pay.method, amount: pay.amount, tendered: pay.tendered }) });
  Object.defineProperty(pay, 'message', { get: () => form.message, set: (text) => { form.message = text; }, enumerable: true });
  return form;
}

// The dialog's cancel button and its one button that pays.
export const payFoot = (form, button) => html`<div class="modal-foot">
  <button type="button" class="btn btn-ghost" @click=${() => form.close()}>${t('app.cancel')}</button>
  ${button}
</div>`;

// A failure on the way (a read before the sale, the main PC out of reach): a coded one as the store words it.
export const saleFailure = (err) => (typeof err?.code === 'string' && err.code !== 'FAILED' ? err.message : t('app.saveFailed', { error: messageOf(err) }));

/* The payment dialog of the cart on the sale screen. onPaid() runs once the
   sale is saved (the screen starts a new cart). Selling beyond the stock
   is asked first (the short goods, then "sell anyway"). */
export async function openPayDialog({ cart, data, onPaid }) {
  const figures = cartFigures(cart, data.productsById);
  if (!figures.ok || !cart.lines.length) return;
  const total = figures.totals.total;
  const settings = await saleSettings();
  const pay = { method: 'cash', amount: formatBaht(total).replace(/,/g, ''), tendered: '' };
  // One bill id for the dialog: a sale sent again after a lost answer is the same bill.
  const billId = crypto.randomUUID();
  const form = paymentForm(pay, {
    check(values, element, { confirmed }) {
      const read = readPayment(pay);
      if (read.error) return { message: read.error };
      return {
        async changes() {
          const built = await buildSale({ cart, productsById: data.productsById, payments: paymentsOf(pay, read), confirmOver: confirmed, billId });
          if (built.ok) return built;
          return built.needsConfirm ? { confirm: built.needsConfirm } : { message: t('pos.error.' + built.error) };
        },
      };
    },
    failed: saleFailure,
    notice: null,
    async onSaved([bill], built) {
      onPaid();
      try {
        await afterSale(bill.id, { change: built.change });
      } catch (err) {
        app.notify(saleFailure(err), 'error');
      }
    },
  });
  // The bill's receipt is noted as due while the sale is saved and printed (pos-unprinted.js).
  async function submit(event, options) {
    if (form.busy) return;
    noteReceiptDue(billId);
    try {
      await form.submit(event, options);
    } finally {
      receiptDone(billId);
    }
  }

  return form.openDialog({
    title: t('pos.payTitle', { amount: formatBaht(total) }),
    body: () => html`<div class="totrow grand"><span>${t('pos.total')}</span><span>${formatBaht(total)}</span></div>
      ${payFields(pay, total, settings, data.owner)}
      ${form.confirm ? shortList(form.confirm, data.productsById) : nothing}`,
    foot: () => payFoot(form, form.confirm
      ? html`<button type="button" class="btn btn-primary" id="payConfirmOver" ?disabled=${form.busy}
        @click=${(e) => submit(e, { confirmed: true })}>${t('pos.sellAnyway')}</button>`
      : html`<button type="button" class="btn btn-primary" id="payConfirm" ?disabled=${form.busy} @click=${submit}>${t('pos.confirmPay')}</button>`),
  });
}

/* Paying (part of) a bill's balance later. onPaid() runs once it is saved. */
export async function payBalanceDialog(bill, owner, onPaid) {
  const settings = await saleSettings();
  const pay = { method: 'cash', amount: formatBaht(bill.dueSatang).replace(/,/g, ''), tendered: '' };
  const form = paymentForm(pay, {
    check() {
      const read = readPayment(pay);
      if (read.error || read.amount <= 0) return { message: read.error ?? t('pos.badAmount') };
      const built = balanceChanges(bill, paymentsOf(pay, read)[0], { date: app.today(), at: Date.now() });
      if (!built.ok) return { message: t('pos.error.' + built.error) };
      return { changes: built };
    },
    notice: (saved, built) => t('pos.balancePaid', { change: formatBaht(built.change) }),
    async onSaved() {
      if (pay.method === 'cash' && settings.drawerOnCash) {
        try {
          await openCashDrawer();
        } catch (err) {
          app.notify(`${t('pos.rc.drawerFailed')}: ${messageOf(err)}`, 'error');
        }
      }
      await onPaid();
    },
  });
  return form.openDialog({
    title: t('pos.payBalanceTitle', { amount: formatBaht(bill.dueSatang) }),
    body: () => payFields(pay, bill.dueSatang, settings, owner),
    foot: () => payFoot(form, html`<button type="button" class="btn btn-primary" id="payBalanceConfirm" ?disabled=${form.busy}
      @click=${form.submit}>${t('pos.confirmPay')}</button>`),
  });
}
