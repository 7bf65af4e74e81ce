// The bills: a day's bills, or every bill with a balance still due
// (.due-chip), and one bill with its receipt, its payments, paying its
// balance later and voiding it (the owner's: the bill stays, marked void,
// and its stock goes back to the lots it came from).
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { formMessage, recordForm } from '../lib/form.js';
import { formatBaht } from '../rules/money.js';
import { addDays } from '../rules/dates.js';
import { voidChanges, voidRefunds } from '../rules/sale.js';
import { billNumberText, openReceiptDialog, receiptData, receiptView } from './pos-receipt.js';
import { payBalanceDialog } from './pos-pay.js';

const { t } = app;

// The list shown: a day's bills, or those with a balance due.
const ui = { day: '', due: false };

// The most bills a list shows, the newest first.
const DAY_LIST_MOST = 2000;
const DUE_LIST_MOST = 500;

async function loadList() {
  ui.day ||= app.today();
  const store = app.store();
  // A day's list reads the rows the store keeps of the day's bills, not each bill with all of its lines.
  const found = ui.due
    ? await store.query('bills', 'status', { eq: 'due' }, { limit: DUE_LIST_MOST })
    : await store.billsOfDay(ui.day);
  const bills = found.sort((a, b) => b.no - a.no).slice(0, DAY_LIST_MOST);
  const ownerIds = [...new Set(bills.map((b) => b.ownerId).filter(Boolean))];
  const owners = await store.getMany('owners', ownerIds);
  return { bills, owners: new Map(owners.filter(Boolean).map((o) => [o.id, o])) };
}

async function load(arg) {
  if (!arg) return { list: await loadList() };
  const data = await receiptData(arg);
  if (!data) return { missing: true };
  return { one: { ...data, movements: await app.store().query('movements', 'billId', { eq: arg }, { limit: 500 }) } };
}

const statusChip = (b) => (b.status === 'void'
  ? html`<span class="v17-tchip bad">${t('pos.status.void')}</span>`
  : b.status === 'due' ? html`<span class="due-chip">${t('pos.ownerDue', { amount: formatBaht(b.dueSatang) })}</span>` : nothing);

function listView({ bills, owners }) {
  const total = bills.filter((b) => b.status !== 'void').reduce((s, b) => s + b.totalSatang, 0);
  const move = (n) => { ui.day = addDays(ui.day, n); app.reload(); };
  return html`<div class="card">
    <div class="card-h"><h3>${ui.due ? t('pos.bills.due') : t('pos.bills.day', { date: app.formatDate(ui.day) })}</h3>
      <span class="v17-hold">
        ${ui.due ? nothing : html`<button type="button" class="btn btn-ghost" @click=${() => move(-1)}>‹</button>
          <button type="button" class="btn btn-ghost" @click=${() => move(1)}>›</button>`}
        <button type="button" class="btn btn-ghost" id="billsDue" @click=${() => { ui.due = !ui.due; app.reload(); }}>${ui.due ? t('pos.bills.byDay') : t('pos.bills.due')}</button>
      </span></div>
    ${bills.length ? html`<table class="tbl bills-list"><thead><tr><th>${t('pos.bills.no')}</th><th>${t('pos.bills.date')}</th><th>${t('pos.customer')}</th>
      <th class="r">${t('pos.total')}</th><th></th></tr></thead><tbody>
      ${bills.map((b) => html`<tr data-bill=${b.id}><td><a href=${'#/bills/' + b.id}>${billNumberText(b.no)}</a></td><td>${app.formatDate(b.date)}</td>
        <td>${owners.get(b.ownerId)?.name ?? t('pos.walkIn')}</td><td class="r tnum">${formatBaht(b.totalSatang)}</td><td>${statusChip(b)}</td></tr>`)}
      </tbody></table>
      ${ui.due ? nothing : html`<div class="totrow grand"><span>${t('pos.bills.dayTotal')}</span><span>${formatBaht(total)}</span></div>`}`
      : html`<div class="empty">${t('pos.bills.none')}</div>`}
  </div>`;
}

// What the bill was paid per method and what goes back to the customer how.
function refundView(one) {
  const { paid, refunds, dueCleared } = voidRefunds(one.bill, one.payments);
  const row = (label, satang) => html`<div class="totrow"><span>${label}</span><span class="tnum">${formatBaht(satang)}</span></div>`;
  return html`<div class="void-refund" id="voidRefund">
    <h4>${t('pos.voidPaid')}</h4>
    ${paid.length ? paid.map((r) => row(t('pos.method.' + r.method), r.satang)) : html`<p class="muted">${t('pos.voidNothingPaid')}</p>`}
    <h4>${t('pos.voidGiveBack')}</h4>
    ${refunds.length ? refunds.map((r) => html`<div class="totrow grand" data-refund=${r.method}><span>${t('pos.refundBy.' + r.method)}</span>
      <span class="tnum">${formatBaht(r.satang)}</span></div>`) : html`<p class="muted">${t('pos.voidNoRefund')}</p>`}
    ${dueCleared ? html`<p class="credit-box">${t('pos.voidDueCleared', { amount: formatBaht(dueCleared), name: one.owner?.name ?? '' })}</p>` : nothing}
  </div>`;
}

/* The void: only its button voids the bill, never Enter in the reason (the
   form takes its values from the dialog, not from a <form>). */
function openVoidDialog(one) {
  const state = { reason: '' };
  const form = recordForm({
    values: () => ({ reason: state.reason }),
    check({ reason }) {
      if (!reason.trim()) return { message: t('pos.voidReasonRequired') };
      return { changes: voidChanges(one.bill, one.movements, { reason: reason.trim(), by: app.user().id, date: app.today(), at: Date.now() }) };
    },
    notice: () => t('pos.voided', { no: billNumberText(one.bill.no) }),
    onSaved: () => app.reload(),
  });
  form.openDialog({
    title: t('pos.voidTitle', { no: billNumberText(one.bill.no) }),
    body: () => html`<p>${t('pos.voidIntro')}</p>${refundView(one)}<div class="field"><label for="voidReason">${t('pos.voidReason')}</label>
      <input class="inp" id="voidReason" autocomplete="off" .value=${state.reason} @input=${(e) => { state.reason = e.target.value; }}></div>
      ${formMessage(form.message)}`,
    foot: () => html`<div class="modal-foot"><button type="button" class="btn btn-ghost" @click=${() => form.close()}>${t('app.cancel')}</button>
      <button type="button" class="btn btn-danger" id="voidConfirm" ?disabled=${form.busy} @click=${form.submit}>${t('pos.void')}</button></div>`,
  });
}

function oneView(one) {
  const { bill, owner } = one;
  return html`<div class="grid g2">
    <div class="card"><div class="receipt">${receiptView(one)}</div></div>
    <div class="card stack">
      <div>${statusChip(bill)}</div>
      ${bill.status === 'void' ? html`<p>${t('pos.voidedBy', { reason: bill.voided?.reason ?? '', date: app.formatDate(new Date(bill.voided?.at ?? 0).toISOString().slice(0, 10)) })}</p>` : nothing}
      ${bill.status === 'due' ? html`<div class="credit-box">${t('pos.dueLeft', { amount: formatBaht(bill.dueSatang) })}</div>
        <button type="button" class="btn btn-primary" id="payBalance" @click=${() => payBalanceDialog(bill, owner, () => app.reload())}>${t('pos.payBalance')}</button>` : nothing}
      <button type="button" class="btn btn-ghost" id="billReceipt" @click=${() => openReceiptDialog(one)}>${t('pos.rc.open')}</button>
      ${bill.status !== 'void' && app.can('bills.void') ? html`<button type="button" class="btn btn-ghost" id="billVoid" @click=${() => openVoidDialog(one)}>${t('pos.void')}</button>` : nothing}
      <a href="#/bills">${t('pos.bills.back')}</a>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'bills',
  nav: { order: 36, icon: 'receipt', label: 'pos.bills.nav' },
  right: 'sales',
  title: (arg, data) => (data?.one ? t('pos.bills.one', { no: billNumberText(data.one.bill.no) }) : t('pos.bills.title')),
  load,
  view: (arg, data) => (data.missing ? html`<div class="empty">${t('app.notFound')}</div>` : data.one ? oneView(data.one) : listView(data.list)),
  reloadOn: ['bills', 'payments'],
});
