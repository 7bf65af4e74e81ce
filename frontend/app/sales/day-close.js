// The day's close: the cash in the drawer counted by Thai banknotes and coins
// (.v17-den), against the cash the day's payments say should be there, with
// the difference (.v17-row), saved as the day's dayCloses record and its
// summary printed on the receipt printer.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { messageOf } from '../lib/native.js';
import { DENOMINATIONS, cashOfDay, closeDifference, countedCash, expectedCash } from '../rules/cash-close.js';
import { formatBaht, readBaht } from '../rules/money.js';
import { todayIn } from '../rules/dates.js';

const { t } = app;

// What is typed on the screen, kept until the day is closed or another day shown.
const ui = { date: '', counts: {}, float: '', message: '', busy: false };

async function load() {
  const date = app.today();
  if (ui.date !== date) Object.assign(ui, { date, counts: {}, float: '', message: '' });
  const store = app.store();
  const [dayPayments, voided, saved] = await Promise.all([
    store.query('payments', 'date', { eq: date }, { limit: 20000 }),
    store.query('bills', 'status', { eq: 'void' }, { limit: 20000 }),
    store.get('dayCloses', date),
  ]);
  const voidedToday = voided.filter((b) => b.voided && todayIn(new Date(b.voided.at)) === date);
  const voidedPayments = (await Promise.all(voidedToday.map((b) => store.query('payments', 'billId', { eq: b.id }, { limit: 100 })))).flat();
  return { date, ...cashOfDay({ dayPayments, voidedPayments }), saved };
}

const countOf = (value) => {
  const text = (ui.counts[value] ?? '').trim();
  return text === '' ? 0 : /^\d{1,6}$/.test(text) ? Number(text) : NaN;
};

// The figures of the close from what is typed: null fields where a count or the float cannot be read.
function figures(data) {
  const counts = Object.fromEntries(DENOMINATIONS.map((v) => [v, countOf(v)]).filter(([, n]) => n !== 0));
  const counted = countedCash(counts);
  const float = readBaht(ui.float.trim() === '' ? '0' : ui.float);
  const expected = float.ok ? expectedCash({ float: float.satang, cashIn: data.cashIn, cashRefunded: data.cashRefunded }) : null;
  return { counts, counted, float: float.ok ? float.satang : null, expected,
    difference: counted === null || expected === null ? null : closeDifference(counted, expected) };
}

const money = (satang) => (satang === null ? '—' : formatBaht(satang));
const denomLabel = (v) => (v >= 100 ? t('close.baht', { n: v / 100 }) : t('close.satang', { n: v }));

// The difference in words: even, short by or over by an amount.
const differenceText = (f) => (f.difference === null ? '—' : f.difference === 0 ? t('close.even')
  : t(f.difference < 0 ? 'close.short' : 'close.over', { amount: formatBaht(Math.abs(f.difference)) }));

function summaryRows(f, data) {
  return html`
    <div class="v17-row"><span>${t('close.float')}</span><span>${money(f.float)}</span></div>
    <div class="v17-row"><span>${t('close.cashIn')}</span><span>${money(data.cashIn)}</span></div>
    <div class="v17-row"><span>${t('close.refunded')}</span><span>${money(data.cashRefunded)}</span></div>
    ${data.refunds.filter((r) => r.method !== 'cash').map((r) => html`<div class="v17-row" data-refund=${r.method}>
      <span>${t('close.refundedBy.' + r.method)}</span><span>${money(r.satang)}</span></div>`)}
    <div class="v17-row big" id="closeExpected"><span>${t('close.expected')}</span><span>${money(f.expected)}</span></div>
    <div class="v17-row big" id="closeCounted"><span>${t('close.counted')}</span><span>${money(f.counted)}</span></div>
    <div class="v17-row big" id="closeDifference"><span>${t('close.difference')}</span><span>${differenceText(f)}</span></div>`;
}

// The summary as printed on the receipt roll: a table of labels on the left
// and amounts in a column on the right, a row per denomination counted, and
// the difference on a line of its own.
function printedSummary(f, data) {
  const row = (label, amount, cls = '') => html`<tr class=${cls}><td>${label}</td><td class="r">${amount}</td></tr>`;
  return html`<div class="prcp close-print">
    <div class="c"><b>${app.clinic()?.name ?? ''}</b></div>
    <div class="c">${t('close.title')} ${app.formatDate(data.date)}</div>
    <hr>
    <table><tbody>
      ${DENOMINATIONS.filter((v) => f.counts[v]).map((v) => row(`${denomLabel(v)} × ${f.counts[v]}`, formatBaht(v * f.counts[v])))}
      ${row(html`<b>${t('close.counted')}</b>`, html`<b>${money(f.counted)}</b>`, 'grand')}
    </tbody></table>
    <hr>
    <table><tbody>
      ${row(t('close.float'), money(f.float))}
      ${row(t('close.cashIn'), money(data.cashIn))}
      ${row(t('close.refunded'), money(data.cashRefunded))}
      ${row(html`<b>${t('close.expected')}</b>`, html`<b>${money(f.expected)}</b>`, 'grand')}
    </tbody></table>
    <hr>
    <table><tbody>${row(html`<b>${t('close.difference')}</b>`, html`<b>${differenceText(f)}</b>`, 'grand')}</tbody></table>
    <hr>
    <div>${app.user()?.name ?? ''}</div>
  </div>`;
}

async function closeDay(data) {
  const f = figures(data);
  if (ui.busy) return;
  if (f.counted === null || f.expected === null) {
    ui.message = t('close.fixCounts');
    return app.refresh();
  }
  ui.busy = true;
  ui.message = '';
  app.refresh();
  const record = { id: data.date, counts: f.counts, floatSatang: f.float, expectedSatang: f.expected, countedSatang: f.counted,
    differenceSatang: f.difference, at: Date.now() };
  const result = await app.commit([data.saved
    ? { op: 'put', kind: 'dayCloses', record, base: data.saved.rev }
    : { op: 'put', kind: 'dayCloses', record }]);
  if (!result.ok) {
    ui.busy = false;
    ui.message = result.message;
    return app.refresh();
  }
  app.notify(t('close.saved'));
  try {
    await app.service('print')({ view: () => printedSummary(f, data), kind: 'receipt', widthMm: 80, roll: true });
  } catch (err) {
    ui.message = t('app.printFailed', { error: messageOf(err) }); // the close stays saved
  }
  ui.busy = false;
  app.refresh();
}

function view(arg, data) {
  const f = figures(data);
  const input = (id, value, onInput) => html`<input class="inp" id=${id} inputmode="numeric" autocomplete="off" .value=${value}
    @input=${(e) => { onInput(e.target.value); app.refresh(); }}>`;
  return html`<div class="grid g2">
    <div class="card">
      <div class="card-h"><h3>${t('close.count', { date: app.formatDate(data.date) })}</h3></div>
      <label class="fl" for="closeFloat">${t('close.float')}</label>
      ${input('closeFloat', ui.float, (v) => { ui.float = v; })}
      <div class="v17-den gap-top">${DENOMINATIONS.map((v) => html`<label for=${'den-' + v}><span>${denomLabel(v)}</span>
        ${input('den-' + v, ui.counts[v] ?? '', (text) => { ui.counts[v] = text; })}</label>`)}</div>
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('close.summary')}</h3></div>
      ${summaryRows(f, data)}
      ${data.saved ? html`<p class="muted" id="closeSaved">${t('close.savedAt', { amount: formatBaht(data.saved.countedSatang) })}</p>` : nothing}
      ${ui.message ? html`<div class="alert-banner" role="alert">${ui.message}</div>` : nothing}
      <div class="modal-foot"><button type="button" class="btn btn-primary" id="closeDay" ?disabled=${ui.busy}
        @click=${() => closeDay(data)}>${t('close.save')}</button></div>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'day-close',
  nav: { order: 66, icon: 'save', label: 'close.nav' },
  right: 'sales',
  title: 'close.title',
  load,
  view,
  reloadOn: ['payments', 'bills', 'dayCloses'],
});
