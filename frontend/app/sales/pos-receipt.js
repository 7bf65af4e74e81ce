// The receipt of a bill: on roll paper (.prcp, 72 mm of print on 80 mm
// paper) printed silently to the receipt printer of the settings, at a
// height that fits what it holds; saved as a PDF below Documents; shown on
// screen as a preview (.receipt). Opening the cash drawer after a cash
// payment. A failure of the printer or the drawer is shown with the text
// the program gave, as it came; the bill is saved already whatever happens.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { documentPath, hasFiles, messageOf, native } from '../lib/native.js';
import { withPrintProblemText } from '../lib/print-problem.js';
import { formatBaht } from '../rules/money.js';
import { discountText } from '../rules/sale.js';
import { billTotals } from '../rules/bill.js';
import { saleSettings } from './pos-settings.js';
import { billNumberText } from '../rules/bill-number.js';

const { t } = app;

// Roll paper: 80 mm wide; the print area is 72 mm.
export const RECEIPT_PAPER_MM = 80;
const RECEIPT_FOLDER = ['Quelvane', 'receipts'];

export { billNumberText };

const timeOf = (at) => new Date(at).toLocaleTimeString('th-TH', { hour: '2-digit', minute: '2-digit', timeZone: 'Asia/Bangkok' });

/* Everything a receipt shows: the bill, its payments (oldest first), the
   owner and the pets its lines name. */
export async function receiptData(billId) {
  const store = app.store();
  const bill = await store.get('bills', billId);
  if (!bill) return null;
  const petIds = [...new Set(bill.lines.map((l) => l.petId).filter(Boolean))];
  const [payments, owner, pets] = await Promise.all([
    store.query('payments', 'billId', { eq: billId }, { limit: 200 }),
    bill.ownerId ? store.get('owners', bill.ownerId) : null,
    store.getMany('pets', petIds),
  ]);
  return { bill, payments: payments.sort((a, b) => a.at - b.at), owner, pets: new Map(pets.filter(Boolean).map((p) => [p.id, p])) };
}

const row = (label, value, cls = '') => html`<tr class=${cls}><td>${label}</td><td class="r">${value}</td></tr>`;

// A stay's deposit and a deposit given back are named as such on the receipt.
// Money moved from a voided stay bill to the one made again says so on both.
const paymentLabel = (p) => (p.carried ? `${t('stay.paidCarried')} ` : p.deposit ? `${t('stay.paidDeposit')} ` : p.refund ? `${t('stay.paidRefund')} ` : '');

// The receipt as printed.
export function receiptView({ bill, payments, owner, pets }) {
  const clinic = app.clinic() ?? {};
  // Each line before the bill's discount, then the discount: the figures add up to the total on paper too.
  const figures = billTotals(bill.lines.map((l) => ({ unitSatang: l.unitSatang, qty: l.qty, discount: l.discount })), bill.discount);
  const beforeBillDiscount = (i) => (figures.ok ? figures.lines[i].gross - figures.lines[i].lineDiscount : bill.lines[i].amountSatang);
  return html`<div class="prcp" data-bill=${bill.id}>
    <div class="c"><b>${clinic.name ?? ''}</b></div>
    ${clinic.address ? html`<div class="c">${clinic.address}</div>` : nothing}
    ${clinic.phone ? html`<div class="c">${t('pos.rc.phone', { phone: clinic.phone })}</div>` : nothing}
    ${clinic.taxId ? html`<div class="c">${t('pos.rc.taxId', { id: clinic.taxId })}</div>` : nothing}
    <div class="c"><b>${t('pos.rc.title')}</b></div>
    ${bill.status === 'void' ? html`<div class="c"><b>${t('pos.rc.void')}</b></div>` : nothing}
    <div>${t('pos.rc.no', { no: billNumberText(bill.no) })}</div>
    <div>${app.formatDate(bill.date)} ${timeOf(bill.at)}</div>
    ${owner ? html`<div>${t('pos.rc.customer', { name: owner.name })}</div>` : nothing}
    <hr>
    <table><tbody>${bill.lines.map((l, i) => html`
      <tr><td colspan="2">${l.name}${l.petId && pets.get(l.petId) ? html` (${pets.get(l.petId).name})` : nothing}</td></tr>
      ${row(html`${l.qty} ${l.unit} × ${formatBaht(l.unitSatang)}${l.discount ? html` −${discountText(l.discount)}` : nothing}`, formatBaht(beforeBillDiscount(i)))}`)}
    </tbody></table>
    <hr>
    <table><tbody>
      ${figures.ok && figures.discount ? html`${row(t('pos.subtotal'), formatBaht(figures.subtotal))}
        ${row(t('pos.rc.billDiscount', { discount: discountText(bill.discount) }), `−${formatBaht(figures.discount)}`)}` : nothing}
      ${row(html`<b>${t('pos.total')}</b>`, html`<b>${formatBaht(bill.totalSatang)}</b>`, 'grand')}
      ${payments.map((p) => html`${row(`${paymentLabel(p)}${t('pos.method.' + p.method)} ${app.formatDate(p.date)}`, formatBaht(p.amountSatang))}
        ${p.changeSatang ? row(t('pos.rc.tendered', { amount: formatBaht(p.tenderSatang) }), t('pos.rc.change', { amount: formatBaht(p.changeSatang) })) : nothing}`)}
      ${bill.dueSatang > 0 ? row(html`<b>${t('pos.rc.due')}</b>`, html`<b>${formatBaht(bill.dueSatang)}</b>`) : nothing}
    </tbody></table>
    <hr>
    <div class="c">${t('pos.rc.thanks')}</div>
  </div>`;
}

// On roll paper the page is as long as the receipt.
const printSpec = (data) => ({ view: () => receiptView(data), kind: 'receipt', widthMm: RECEIPT_PAPER_MM, roll: true });

// Prints the receipt silently; resolves to the program's answer, rejects with its failure text.
export const printReceipt = (data) => app.service('print')(printSpec(data));

// Saves the receipt as a PDF below Documents; resolves to the program's answer ("pdf:<path>").
export async function saveReceiptPdf(data) {
  const folder = await documentPath(...RECEIPT_FOLDER);
  await native().fs.mkdir(folder, { recursive: true });
  const pdf = await documentPath(...RECEIPT_FOLDER, `receipt-${billNumberText(data.bill.no)}.pdf`);
  return app.service('print')({ ...printSpec(data), pdf });
}

// Opens the cash drawer on the receipt printer; rejects with the program's failure text.
export async function openCashDrawer() {
  const n = native();
  if (!n?.core?.invoke) return null;
  const { receiptPrinter } = await saleSettings();
  let printer = receiptPrinter;
  return withPrintProblemText(async () => {
    if (!printer) printer = JSON.parse(await n.core.invoke('list_printers', {}))?.default ?? '';
    return n.core.invoke('open_cash_drawer', { printer });
  });
}

// The receipt dialog's state: what the last print, PDF or drawer said.
const shown = { lines: [], busy: false };

function say(tone, text, detail = '') {
  shown.lines.push({ tone, text, detail });
  app.refresh();
}

async function attempt(what, work) {
  shown.busy = true;
  app.refresh();
  try {
    const answer = await work();
    say('ok', t(`pos.rc.${what}Done`), typeof answer === 'string' && answer.startsWith('pdf:') ? answer.slice(4) : '');
  } catch (err) {
    // The program's own text, as it came.
    say('error', t(`pos.rc.${what}Failed`), messageOf(err));
  } finally {
    shown.busy = false;
    app.refresh();
  }
}

const actions = (data) => html`<div class="modal-foot">
  <button type="button" class="btn btn-ghost" id="receiptLabels" ?disabled=${shown.busy}
    @click=${() => app.service('labels.fromSale')(data.bill)}>${t('labels.fromSale')}</button>
  ${hasFiles() ? html`<button type="button" class="btn btn-ghost" id="receiptPdf" ?disabled=${shown.busy}
    @click=${() => attempt('pdf', () => saveReceiptPdf(data))}>${t('pos.rc.savePdf')}</button>` : nothing}
  <button type="button" class="btn btn-primary" id="receiptPrint" ?disabled=${shown.busy}
    @click=${() => attempt('print', () => printReceipt(data))}>${t('pos.rc.print')}</button>
</div>`;

const messages = () => shown.lines.map((m) => html`<div class=${m.tone === 'error' ? 'alert-banner' : 'muted'} role=${m.tone === 'error' ? 'alert' : 'status'}
  data-tone=${m.tone}>${m.text}${m.detail ? html`: <span class="rc-detail">${m.detail}</span>` : nothing}</div>`);

/* The receipt on screen with its print and PDF buttons; `intro` is drawn
   above it (the change to give after a sale). */
export function openReceiptDialog(data, { intro = nothing } = {}) {
  shown.lines = [];
  shown.busy = false;
  return app.openDialog({
    title: t('pos.rc.dialog', { no: billNumberText(data.bill.no) }),
    body: () => html`${intro}<div class="receipt">${receiptView(data)}</div>${messages()}`,
    foot: () => actions(data),
  });
}

/* After a sale was saved: the receipt dialog, the cash drawer opened for a
   cash payment (when the settings say so), and the receipt printed. */
export async function afterSale(billId, { change = 0 } = {}) {
  const data = await receiptData(billId);
  if (!data) return;
  // Change is given for cash only: a transfer or card payment has none to show.
  const cash = data.payments.some((p) => p.method === 'cash');
  const intro = html`${cash ? html`<div class="totrow grand"><span>${t('pos.change')}</span><span id="saleChange">${formatBaht(change)}</span></div>` : nothing}
    ${data.bill.dueSatang > 0 ? html`<div class="credit-box">${t('pos.dueLeft', { amount: formatBaht(data.bill.dueSatang) })}</div>` : nothing}`;
  openReceiptDialog(data, { intro });
  const settings = await saleSettings();
  if (settings.drawerOnCash && data.payments.some((p) => p.method === 'cash')) await attempt('drawer', openCashDrawer);
  await attempt('print', () => printReceipt(data));
}
