// A stay in the ward at the point of sale, offered to the in-patient screen
// as the service `stay.billing`: the daily rates a cage or an admission can
// take (services of the catalogue), the deposit taken in the admission form
// with the sale's own payment fields (cash with change, a PromptPay QR code
// for a transfer, card), and the discharge dialog that shows the stay's
// charges against the deposit and makes the stay's bill in the same change
// set that discharges the pet. The figures come from rules/stay-charges.js.
import { html, nothing } from './lib/lit.js';
import { app } from './lib/app.js';
import { messageOf } from './lib/native.js';
import { formatBaht } from './rules/money.js';
import { PAYMENT_METHODS } from './rules/bill.js';
import {
  depositChange, dischargeChanges, dischargeFigures, paidBefore, productsByName, stayBillId, stayCart,
} from './rules/stay-charges.js';
import { payFields, paymentsOf, readPayment, shortList, stockNow } from './pos-pay.js';
import { saleSettings } from './pos-settings.js';
import { openCashDrawer } from './pos-receipt.js';

const { t } = app;
const PRODUCT_LIMIT = 5000;

const readProducts = () => app.store().query('products', 'name', null, { limit: PRODUCT_LIMIT });

// The daily rates to choose from: [[productId, label]], "no charge" first.
async function rateChoices() {
  const services = (await readProducts()).filter((p) => p.type === 'service' && !p.retired);
  return [['', t('stay.noRate')], ...services.map((p) => [p.id, `${p.name} ฿${formatBaht(p.priceSatang)}`])];
}

// The names of the live goods and services, offered when an order is written.
async function productNames() {
  return (await readProducts()).filter((p) => !p.retired && p.type !== 'package').map((p) => p.name);
}

async function drawerForCash() {
  if (!(await saleSettings()).drawerOnCash) return;
  try {
    await openCashDrawer();
  } catch (err) {
    app.notify(`${t('pos.rc.drawerFailed')}: ${messageOf(err)}`, 'error');
  }
}

/* The deposit part of the admission form: view() draws it inside the form,
   read() gives {message} when what is typed cannot be taken, else
   {payments, changes(admissionId)} (no payment when the amount is empty or
   0), after(payments) opens the drawer for cash once the admission saved. */
async function depositPart({ owner }) {
  const settings = await saleSettings();
  const pay = { method: 'cash', amount: '', tendered: '', message: '' };
  const typed = () => pay.amount.trim() !== '';
  const read = () => (typed() ? readPayment(pay) : { amount: 0 });
  return {
    view: () => html`<div class="v14-form stay-deposit full"><b>${t('stay.deposit')}</b>
      <p class="muted">${t('stay.depositHint')}</p>
      ${payFields(pay, read().amount ?? 0, settings, owner)}</div>`,
    read() {
      const r = read();
      if (r.error) return { message: r.error };
      const payments = paymentsOf(pay, r);
      return {
        payments,
        changes: (admissionId) => payments.map((p) => depositChange(admissionId, p, { date: app.today(), at: Date.now() })),
      };
    },
    async after(payments) {
      if (payments.some((p) => p.method === 'cash')) await drawerForCash();
    },
  };
}

const chargeRows = (figures) => html`<table class="tbl stay-charges"><thead><tr><th>${t('stay.item')}</th>
  <th class="r">${t('stay.qty')}</th><th class="r">${t('stay.amount')}</th></tr></thead><tbody>
  ${figures.lines.map((l) => html`<tr data-product=${l.productId}><td>${l.name}</td><td class="r tnum">${l.qty} ${l.unit}</td>
    <td class="r tnum">${formatBaht(l.amountSatang)}</td></tr>`)}</tbody></table>`;

function summary(figures, state) {
  return html`<div class="totrow"><span>${t('stay.charges')}</span><span id="stayTotal">${formatBaht(figures.total)}</span></div>
    <div class="totrow"><span>${t('stay.depositTaken')}</span><span id="stayDeposit">${formatBaht(figures.deposit)}</span></div>
    ${figures.refund > 0 ? html`<div class="totrow grand"><span>${t('stay.refund')}</span><span id="stayRefund">${formatBaht(figures.refund)}</span></div>
      <div class="field"><label for="stayRefundMethod">${t('stay.refundMethod')}</label>
        <select class="inp" id="stayRefundMethod" @change=${(e) => { state.refundMethod = e.target.value; }}>
          ${PAYMENT_METHODS.map((m) => html`<option value=${m} ?selected=${state.refundMethod === m}>${t('pos.method.' + m)}</option>`)}</select></div>`
      : html`<div class="totrow grand"><span>${t('stay.due')}</span><span id="stayDue">${formatBaht(figures.due)}</span></div>`}`;
}

/* The discharge dialog of an admission: the stay's charges (nights at its
   daily rate, the doses given of orders naming a product), the deposit
   against them, and on confirmation one change set that discharges the pet
   and makes the bill. The cashier then takes what is due on the bill. */
const openDischarge = app.opener(async (admission, { pet }) => {
  const store = app.store();
  const [products, orders, administrations, payments] = await Promise.all([
    readProducts(),
    store.query('orders', 'admissionId', { eq: admission.id }, { limit: PRODUCT_LIMIT }),
    store.query('administrations', 'admissionId', { eq: admission.id }, { limit: 20000 }),
    store.query('payments', 'billId', { eq: stayBillId(admission.id) }, { limit: 200 }),
  ]);
  const productsById = new Map(products.map((p) => [p.id, p]));
  const byName = productsByName(products);
  const deposit = paidBefore(payments);
  const cartAt = (at) => stayCart({
    admission, rateProduct: productsById.get(admission.rateProductId), orders, administrations, byName, dischargedAt: at,
  });
  // A deposit above the charges goes back the way it came unless the cashier chooses otherwise.
  const lastDeposit = payments.filter((p) => p.deposit).sort((a, b) => a.at - b.at).at(-1);
  const state = { refundMethod: lastDeposit?.method ?? 'cash', short: null, message: '', busy: false };
  const shown = cartAt(Date.now());
  const figures = dischargeFigures(shown.cart, productsById, deposit);

  async function submit(confirmOver) {
    if (state.busy) return;
    state.busy = true;
    state.message = '';
    app.refresh();
    try {
      const at = Date.now();
      const { cart } = cartAt(at);
      const { lots, onHand } = await stockNow(cart, productsById);
      const built = dischargeChanges({
        admission, cart, productsById, lots, onHand, deposit, refundMethod: state.refundMethod, confirmOver, date: app.today(), at,
      });
      if (!built.ok) {
        if (built.needsConfirm) state.short = built.needsConfirm;
        else state.message = built.error === 'already' ? t('stay.already') : t('pos.error.' + built.error);
        return;
      }
      const result = await app.commit(built.changes);
      if (!result.ok) {
        state.message = result.code === 'CONFLICT' ? t('stay.already') : result.message;
        return;
      }
      dialog.close();
      app.notify(built.refund > 0 ? t('stay.refunded', { amount: formatBaht(built.refund) })
        : built.bill ? t('stay.billed', { amount: formatBaht(built.due) }) : t('ipd.discharged'));
      if (built.refund > 0 && state.refundMethod === 'cash') await drawerForCash();
      if (built.bill && app.can('sales') && app.hasScreen('bills')) app.go('bills', built.bill.id);
      else app.go('inpatient');
    } finally {
      state.busy = false;
      app.refresh();
    }
  }

  const dialog = app.openDialog({
    title: t('stay.dischargeTitle', { pet: pet?.name ?? '' }),
    wide: true,
    body: () => html`${!figures.ok ? html`<div class="alert-banner" role="alert">${t('pos.error.' + figures.error)}</div>`
      : html`${figures.lines.length ? chargeRows(figures) : html`<p class="muted">${t('stay.noCharges')}</p>`}
        ${shown.uncharged.length ? html`<p class="muted" id="stayUncharged">${t('stay.uncharged', { names: shown.uncharged.join(', ') })}</p>` : nothing}
        ${summary(figures, state)}`}
      ${state.short ? shortList(state.short, productsById) : nothing}
      ${state.message ? html`<div class="alert-banner" role="alert">${state.message}</div>` : nothing}`,
    foot: () => html`<div class="modal-foot">
      <button type="button" class="btn btn-ghost" @click=${() => dialog.close()}>${t('app.cancel')}</button>
      ${state.short
        ? html`<button type="button" class="btn btn-primary" id="dischargeOver" ?disabled=${state.busy} @click=${() => submit(true)}>${t('stay.dischargeOver')}</button>`
        : html`<button type="button" class="btn btn-primary" id="dischargeConfirm" ?disabled=${state.busy || !figures.ok}
          @click=${() => submit(false)}>${figures.ok && figures.lines.length ? t('stay.dischargeBill') : t('ipd.discharge')}</button>`}
    </div>`,
  });
});

app.provide('stay.billing', { rateChoices, productNames, depositPart, openDischarge });
