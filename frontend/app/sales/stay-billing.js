// A stay in the ward at the point of sale, offered to the in-patient screen
// as the service `stay.billing`: the daily rates a cage or an admission can
// take (services of the catalogue), the deposit taken in the admission form
// with the sale's own payment fields (cash with change, a PromptPay QR code
// for a transfer, card), and the discharge dialog that shows the stay's
// charges against the deposit and makes the stay's bill in the same change
// set that discharges the pet. The figures come from rules/stay-charges.js.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { messageOf } from '../lib/native.js';
import { formMessage, recordForm } from '../lib/form.js';
import { formatBaht } from '../rules/money.js';
import { PAYMENT_METHODS } from '../rules/bill.js';
import {
  carriedMoney, depositChange, dischargeChanges, dischargeFigures, paidBefore, productsByName, stayBillId, stayBillIdAt, stayBilling, stayCart,
} from '../rules/stay-charges.js';
import { sumSatang } from '../rules/money.js';
import { payFields, payFoot, paymentForm, paymentsOf, readPayment, saleFailure, shortList, stockNow } from './pos-pay.js';
import { saleSettings } from './pos-settings.js';
import { RECEIPT_PAPER_MM, billNumberText, openCashDrawer } from './pos-receipt.js';
import { printProblemText } from '../lib/print-problem.js';
import { timeIn, todayIn } from '../rules/dates.js';

const { t } = app;
const PRODUCT_LIMIT = 5000;
const PAYMENT_LIMIT = 200;
// A stay billed, voided and billed again more often than this is not a stay.
const MOST_STAY_BILLS = 50;

/* The money of a stay: its bills read in order (stayBillIdAt 1, 2 ... to
   the first id without one) as stayBilling gives them, with the standing
   bill's number as printed, every payment on them (and on the first id,
   where deposits go before any bill is made), and the deposits taken. */
async function stayMoney(admission) {
  const store = app.store();
  const bills = [];
  for (let n = 1; n <= MOST_STAY_BILLS; n++) {
    const found = await store.get('bills', stayBillIdAt(admission.id, n));
    if (!found) break;
    bills.push(found);
  }
  const ids = bills.length ? bills.map((b) => b.id) : [stayBillId(admission.id)];
  const payments = (await Promise.all(ids.map((id) => store.query('payments', 'billId', { eq: id }, { limit: PAYMENT_LIMIT })))).flat();
  const billing = stayBilling(admission.id, bills);
  return {
    billing,
    billNo: billing.bill ? billNumberText(billing.bill.no) : '',
    payments,
    deposit: sumSatang(payments.filter((p) => p.deposit).map((p) => p.amountSatang)),
  };
}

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

/* The slip given for a deposit, printed on the receipt printer as a
   receipt is: the clinic, when, the pet and its owner, what was paid and
   how (with the change for cash), and that it counts against the stay's
   bill. `payments` as paymentsOf gives them. */
function depositSlip({ pet, owner, payments, at }) {
  const clinic = app.clinic() ?? {};
  const total = sumSatang(payments.map((p) => p.satang));
  return html`<div class="prcp stay-slip">
    <div class="c"><b>${clinic.name ?? ''}</b></div>
    ${clinic.address ? html`<div class="c">${clinic.address}</div>` : nothing}
    ${clinic.phone ? html`<div class="c">${t('pos.rc.phone', { phone: clinic.phone })}</div>` : nothing}
    <div class="c"><b>${t('stay.slipTitle')}</b></div>
    <div>${app.formatDate(todayIn(at))} ${timeIn(at)}</div>
    <div>${t('stay.slipPet', { pet: pet?.name ?? '', hn: pet?.hn ?? '' })}</div>
    ${owner ? html`<div>${t('pos.rc.customer', { name: owner.name })}</div>` : nothing}
    <hr>
    <table><tbody>${payments.map((p) => html`<tr><td>${t('pos.method.' + p.method)}</td><td class="r">${formatBaht(p.satang)}</td></tr>
      ${p.tendered > p.satang ? html`<tr><td>${t('pos.rc.tendered', { amount: formatBaht(p.tendered) })}</td>
        <td class="r">${t('pos.rc.change', { amount: formatBaht(p.tendered - p.satang) })}</td></tr>` : nothing}`)}
      <tr class="grand"><td><b>${t('stay.slipTotal')}</b></td><td class="r"><b>${formatBaht(total)}</b></td></tr>
    </tbody></table>
    <hr>
    <div class="c">${t('stay.slipNote')}</div>
  </div>`;
}

async function printDepositSlip(slip) {
  try {
    const view = () => depositSlip(slip);
    await app.service('print')({ view, kind: 'receipt', widthMm: RECEIPT_PAPER_MM, roll: true });
  } catch (err) {
    app.notify(t('stay.slipFailed', { error: printProblemText(err) }), 'error');
  }
}

// After a deposit was saved: the drawer for cash, then its slip.
async function afterDeposit(payments, { pet, owner }) {
  if (!payments.length) return;
  if (payments.some((p) => p.method === 'cash')) await drawerForCash();
  await printDepositSlip({ pet, owner, payments, at: Date.now() });
}

/* A further deposit taken during a stay: the sale's payment fields, one
   payment on the stay's bill, then the drawer and the slip. */
const openDeposit = app.opener(async (admission, { pet, owner }) => {
  const settings = await saleSettings();
  const pay = { method: 'cash', amount: '', tendered: '' };
  const form = paymentForm(pay, {
    check() {
      const read = readPayment(pay);
      if (read.error || !(read.amount > 0)) return { message: read.error ?? t('pos.badAmount') };
      const payments = paymentsOf(pay, read);
      const changes = payments.map((p) => depositChange(admission.id, p, { date: app.today(), at: Date.now() }));
      return { changes: { changes, payments, amount: read.amount } };
    },
    notice: (saved, { amount }) => t('stay.depositTakenNotice', { amount: formatBaht(amount) }),
    onSaved: (saved, { payments }) => afterDeposit(payments, { pet, owner }),
  });
  return form.openDialog({
    title: t('stay.moreDepositTitle', { pet: pet?.name ?? '' }),
    body: () => html`${payFields(pay, readPayment(pay).amount ?? 0, settings, owner)}`,
    foot: () => payFoot(form, html`<button type="button" class="btn btn-primary" id="depositConfirm" ?disabled=${form.busy}
      @click=${form.submit}>${t('stay.takeDeposit')}</button>`),
  });
});

/* The deposit part of the admission form: view() draws it inside the form,
   read() gives {message} when what is typed cannot be taken, else
   {payments, changes(admissionId)} (no payment when the amount is empty or
   0), after(payments, {pet, owner}) opens the drawer for cash and prints
   the deposit's slip once the admission saved. */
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
    async after(payments, { pet }) {
      await afterDeposit(payments, { pet, owner });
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

const STAY_ERRORS = { already: 'stay.already', billed: 'stay.billedAlready', notOut: 'stay.stillIn' };

/* The discharge dialog of an admission: the stay's charges (nights at its
   daily rate, the doses given of orders naming a product), the deposit
   against them, and on confirmation one change set that discharges the pet
   and makes the bill. The cashier then takes what is due on the bill. */
const openDischarge = app.opener(async (admission, { pet, again = false }) => {
  const store = app.store();
  const [products, orders, administrations, money] = await Promise.all([
    readProducts(),
    store.query('orders', 'admissionId', { eq: admission.id }, { limit: PRODUCT_LIMIT }),
    store.query('administrations', 'admissionId', { eq: admission.id }, { limit: 20000 }),
    stayMoney(admission),
  ]);
  const { payments } = money;
  const productsById = new Map(products.map((p) => [p.id, p]));
  const byName = productsByName(products);
  // Billed again after a void: the money the voided bills hold stands as the deposit.
  const againWith = again ? { billing: money.billing, payments } : null;
  const deposit = again ? sumSatang(carriedMoney(money.billing.voided, payments).map((c) => c.satang)) : paidBefore(payments);
  // A stay billed again is charged to the day it went home.
  const cartAt = (at) => stayCart({
    admission, rateProduct: productsById.get(admission.rateProductId), orders, administrations, byName,
    dischargedAt: again ? admission.dischargedAt : at,
  });
  // A deposit above the charges goes back the way it came unless the cashier chooses otherwise.
  const lastDeposit = payments.filter((p) => p.deposit).sort((a, b) => a.at - b.at).at(-1);
  const state = { refundMethod: lastDeposit?.method ?? 'cash' };
  const shown = cartAt(Date.now());
  const figures = dischargeFigures(shown.cart, productsById, deposit);

  // Built from the stock as it is when confirmed; only the button discharges.
  const form = recordForm({
    values: () => ({ refundMethod: state.refundMethod }),
    check: (values, element, { confirmed }) => ({
      async changes() {
        const at = Date.now();
        const { cart } = cartAt(at);
        const { lots, onHand } = await stockNow(cart, productsById);
        const built = dischargeChanges({
          admission, cart, productsById, lots, onHand, deposit, refundMethod: state.refundMethod, confirmOver: confirmed, date: app.today(), at, again: againWith,
        });
        if (built.ok) return built;
        if (built.needsConfirm) return { confirm: built.needsConfirm };
        return { message: STAY_ERRORS[built.error] ? t(STAY_ERRORS[built.error]) : t('pos.error.' + built.error) };
      },
    }),
    failed: saleFailure,
    refused: (result) => (result.code === 'CONFLICT' ? t(again ? 'stay.billedAlready' : 'stay.already') : result.message),
    notice: (saved, built) => (built.refund > 0 ? t('stay.refunded', { amount: formatBaht(built.refund) })
      : built.bill ? t('stay.billed', { amount: formatBaht(built.due) }) : t('ipd.discharged')),
    async onSaved(saved, built) {
      if (built.refund > 0 && state.refundMethod === 'cash') await drawerForCash();
      if (built.bill && app.can('sales') && app.hasScreen('bills')) app.go('bills', built.bill.id);
      else app.go('inpatient');
    },
  });

  form.openDialog({
    title: t(again ? 'stay.billAgainTitle' : 'stay.dischargeTitle', { pet: pet?.name ?? '' }),
    wide: true,
    body: () => html`${!figures.ok ? html`<div class="alert-banner" role="alert">${t('pos.error.' + figures.error)}</div>`
      : html`${figures.lines.length ? chargeRows(figures) : html`<p class="muted">${t('stay.noCharges')}</p>`}
        ${shown.uncharged.length ? html`<p class="muted" id="stayUncharged">${t('stay.uncharged', { names: shown.uncharged.join(', ') })}</p>` : nothing}
        ${summary(figures, state)}`}
      ${form.confirm ? shortList(form.confirm, productsById) : nothing}
      ${formMessage(form.message)}`,
    foot: () => payFoot(form, form.confirm
      ? html`<button type="button" class="btn btn-primary" id="dischargeOver" ?disabled=${form.busy}
        @click=${(e) => form.submit(e, { confirmed: true })}>${t('stay.dischargeOver')}</button>`
      : html`<button type="button" class="btn btn-primary" id="dischargeConfirm" ?disabled=${form.busy || !figures.ok}
        @click=${form.submit}>${again ? t('stay.billAgain') : figures.ok && figures.lines.length ? t('stay.dischargeBill') : t('ipd.discharge')}</button>`),
  });
});

app.provide('stay.billing', { rateChoices, productNames, depositPart, openDischarge, stayMoney, openDeposit });
