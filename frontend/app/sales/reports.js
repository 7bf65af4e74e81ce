// Reports (.prep): sales of a day or a month by category, payment method and
// veterinarian; the stock's value and the period's movements; medicines
// dispensed; the registers of controlled and dangerous drugs (.prep.gpp,
// with their code, place and signature lines). Each prints on A4 and is
// exported as a spreadsheet (the page's SheetJS, run in a worker like the
// import's reader) below Documents.
import { html } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { dateField } from '../lib/date-field.js';
import { documentPath, hasFiles, messageOf, native } from '../lib/native.js';
import { printA4 } from '../lib/print-a4.js';
import { REGISTERS, medicinesDispensed, movementTotals, registerRows, salesSummary, stockValue } from '../rules/reports.js';
import { formatBaht, satangToBaht } from '../rules/money.js';
import { MOVEMENT_TYPES } from '../rules/stock.js';

const { t } = app;

export const REPORT_KINDS = ['sales', 'stock', 'dispensed', ...REGISTERS.map((r) => 'register-' + r)];
const ui = { kind: 'sales', period: 'day', day: '', month: '' };

const byId = (list) => Object.fromEntries(list.map((r) => [r.id, r]));
const dateRange = () => (ui.period === 'day' ? { eq: ui.day } : { from: `${ui.month}-01`, to: `${ui.month}-31` });
const periodText = () => (ui.period === 'day' ? app.formatDate(ui.day)
  : new Intl.DateTimeFormat(app.lang() === 'en' ? 'en-GB-u-ca-gregory' : 'th-TH-u-ca-buddhist', { month: 'long', year: 'numeric', timeZone: 'UTC' })
    .format(new Date(`${ui.month}-01T00:00:00Z`)));

/* Everything a report shows, read for the period chosen. Sales read the
   period's bills and payments by their date index. */
export async function loadReport(store, { kind, range }) {
  const products = byId(await store.query('products', 'name', null, { limit: 5000 }));
  if (kind === 'sales') {
    const [bills, payments, users] = await Promise.all([
      store.query('bills', 'date', range, { limit: 100000 }),
      store.query('payments', 'date', range, { limit: 100000 }),
      store.listUsers(),
    ]);
    return { kind, summary: salesSummary({ bills, payments, products }), users: byId(users), products };
  }
  if (kind === 'stock') {
    const [lots, movements, onHand] = await Promise.all([
      store.query('lots', null, null, { limit: 100000 }),
      store.query('movements', 'date', range, { limit: 100000 }),
      store.stockOnHand(),
    ]);
    return { kind, value: stockValue(lots, onHand.lots), movements: movementTotals(movements), products };
  }
  const bills = await store.query('bills', 'date', range, { limit: 100000 });
  if (kind === 'dispensed') return { kind, rows: medicinesDispensed(bills, products), products };
  const register = kind.slice('register-'.length);
  const rows = registerRows(bills, products, register);
  const owners = byId(await store.getMany('owners', [...new Set(rows.map((r) => r.ownerId).filter((id) => id))]));
  const pets = byId(await store.getMany('pets', [...new Set(rows.map((r) => r.petId).filter((id) => id))]));
  return { kind, register, rows, owners, pets, products };
}

async function load() {
  ui.day ||= app.today();
  ui.month ||= app.today().slice(0, 7);
  return { ...(await loadReport(app.store(), { kind: ui.kind, range: dateRange() })), period: periodText() };
}

const categoryName = (key) => (key ? t('reports.cat.' + key) : t('reports.cat.none'));
const methodName = (key) => t('reports.method.' + key);
const vetName = (data, id) => data.users[id]?.name ?? (id ? id : t('reports.noVet'));
const productName = (data, id) => data.products[id]?.name ?? id;
const qty = (n) => String(Math.round(n * 1000) / 1000);

/* A report as tables: [{title, head: [texts], rows: [[cells]]}] with money as
   satang numbers in cells {satang}; the same tables print and export. */
export function reportTables(data) {
  const moneyRows = (list, name) => list.map((r) => [name(r.key), { satang: r.satang }]);
  switch (data.kind) {
    case 'sales': {
      const s = data.summary;
      return [
        { title: t('reports.byCategory'), head: [t('reports.category'), t('reports.amount')], rows: [...moneyRows(s.byCategory, categoryName), [t('reports.total'), { satang: s.total }]] },
        { title: t('reports.byMethod'), head: [t('reports.method'), t('reports.amount')], rows: [...moneyRows(s.byMethod, methodName), [t('reports.total'), { satang: s.paid }]] },
        { title: t('reports.byVet'), head: [t('reports.vet'), t('reports.amount')], rows: moneyRows(s.byVet, (id) => vetName(data, id)) },
      ];
    }
    case 'stock':
      return [
        { title: t('reports.stockValue'), head: [t('reports.product'), t('reports.qty'), t('reports.value')],
          rows: [...data.value.byProduct.map((r) => [productName(data, r.productId), qty(r.qty), { satang: r.satang }]), [t('reports.total'), '', { satang: data.value.total }]] },
        { title: t('reports.movements'), head: [t('reports.product'), ...MOVEMENT_TYPES.map((m) => t('stock.mv.' + m)), t('reports.net')],
          rows: data.movements.map((r) => [productName(data, r.productId), ...MOVEMENT_TYPES.map((m) => qty(r[m])), qty(r.net)]) },
      ];
    case 'dispensed':
      return [{ title: t('reports.dispensed'), head: [t('reports.product'), t('reports.qty'), t('reports.unit'), t('reports.bills')],
        rows: data.rows.map((r) => [r.name, qty(r.qty), r.unit, String(r.bills)]) }];
    default:
      return [{ title: t('reports.register.' + data.register), head: [t('reports.date'), t('reports.billNo'), t('reports.owner'), t('reports.pet'), t('reports.product'), t('reports.qty'), t('reports.signature')],
        rows: data.rows.map((r) => [app.formatDate(r.date), String(r.billNo ?? ''), data.owners[r.ownerId]?.name ?? '', data.pets[r.petId]?.name ?? '', r.name, `${qty(r.qty)} ${r.unit}`, '']) }];
  }
}

const cellText = (c) => (c && typeof c === 'object' ? formatBaht(c.satang) : c);

function tableView(table) {
  return html`<h3>${table.title}</h3><table><thead><tr>${table.head.map((h) => html`<th>${h}</th>`)}</tr></thead>
    <tbody>${table.rows.length === 0 ? html`<tr><td colspan=${table.head.length}>${t('reports.empty')}</td></tr>`
      : table.rows.map((row) => html`<tr>${row.map((c) => html`<td>${cellText(c)}</td>`)}</tr>`)}</tbody></table>`;
}

// The printable report: a register form carries its code, place and signature lines.
function reportView(data) {
  const clinic = app.clinic() ?? {};
  const tables = reportTables(data);
  if (data.kind.startsWith('register-')) {
    return html`<div class="prep gpp">
      <div class="gpp-code">${t('reports.registerCode.' + data.register)}</div>
      <h2>${tables[0].title}</h2>
      <div class="gpp-place">${t('reports.place')} <span class="u">${clinic.name ?? ''}</span> ${t('reports.address')} <span class="u">${clinic.address ?? ''}</span></div>
      <div class="gpp-cap">${t('reports.period', { period: data.period })}</div>
      <table><thead><tr>${tables[0].head.map((h) => html`<th>${h}</th>`)}</tr></thead>
        <tbody>${tables[0].rows.map((row) => html`<tr>${row.map((c) => html`<td>${c}</td>`)}</tr>`)}
          ${Array.from({ length: Math.max(0, 10 - tables[0].rows.length) }, () => html`<tr>${tables[0].head.map(() => html`<td></td>`)}</tr>`)}</tbody></table>
      <div class="sig">${t('reports.pharmacistSig')} ..............................................</div>
    </div>`;
  }
  return html`<div class="prep">
    <h2>${t('reports.kind.' + data.kind)}</h2>
    <div class="sub">${clinic.name ?? ''} · ${data.period}</div>
    ${tables.map(tableView)}
    <div class="sig">${t('reports.signature')} ..............................................</div>
  </div>`;
}

const printReport = (data) => printA4(() => reportView(data));

// The spreadsheet's bytes, made by SheetJS in a worker (as the import reads).
function workbookBytes(sheets) {
  const library = new URL('vendor/import/xlsx.js', location.href).href;
  const source = `importScripts(${JSON.stringify(library)});
    onmessage = (e) => { try { const wb = XLSX.utils.book_new();
      for (const s of e.data) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(s.rows), s.name);
      postMessage({ ok: true, bytes: XLSX.write(wb, { type: 'array', bookType: 'xlsx' }) });
    } catch (err) { postMessage({ ok: false, message: String(err && err.message || err) }); } };`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const worker = new Worker(url);
  return new Promise((resolve, reject) => {
    const done = (fn, v) => { worker.terminate(); URL.revokeObjectURL(url); fn(v); };
    worker.onmessage = (e) => (e.data?.ok ? done(resolve, new Uint8Array(e.data.bytes)) : done(reject, new Error(e.data?.message)));
    worker.onerror = (e) => done(reject, new Error(e.message || 'xlsx'));
    worker.postMessage(sheets);
  });
}

// Sheet names: at most 31 characters, none of : \ / ? * [ ].
const sheetName = (title, i) => `${i + 1} ${title}`.replace(/[:\\/?*[\]]/g, ' ').slice(0, 31);

export function reportSheets(data) {
  return reportTables(data).map((table, i) => ({ name: sheetName(table.title, i),
    rows: [table.head, ...table.rows.map((row) => row.map((c) => (c && typeof c === 'object' ? satangToBaht(c.satang) : c)))] }));
}

async function exportReport(data) {
  try {
    const bytes = await workbookBytes(reportSheets(data));
    const name = `${data.kind}-${ui.period === 'day' ? ui.day : ui.month}.xlsx`;
    if (hasFiles()) {
      const { fs } = native();
      const folder = await documentPath('Quelvane', 'reports');
      await fs.mkdir(folder, { recursive: true });
      const path = await documentPath('Quelvane', 'reports', name);
      await fs.writeFile(path + '.part', bytes);
      await fs.rename(path + '.part', path);
      app.notify(t('reports.exported', { path }));
    } else {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([bytes], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' }));
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }
  } catch (err) {
    app.notify(t('reports.exportFailed', { error: messageOf(err) }), 'error');
  }
}

const choose = (field, value) => { ui[field] = value; app.reload(); };

function moveMonth(step) {
  const [y, m] = ui.month.split('-').map(Number);
  const index = y * 12 + (m - 1) + step;
  choose('month', `${String(Math.floor(index / 12)).padStart(4, '0')}-${String((index % 12) + 1).padStart(2, '0')}`);
}

function view(arg, data) {
  return html`<div class="card">
    <div class="toolbar">
      <select class="inp" id="reportKind" aria-label=${t('reports.kindLabel')} @change=${(e) => choose('kind', e.target.value)}>
        ${REPORT_KINDS.map((k) => html`<option value=${k} ?selected=${k === ui.kind}>${t('reports.kind.' + k)}</option>`)}</select>
      <select class="inp" id="reportPeriod" aria-label=${t('reports.periodLabel')} @change=${(e) => choose('period', e.target.value)}>
        <option value="day" ?selected=${ui.period === 'day'}>${t('reports.daily')}</option>
        <option value="month" ?selected=${ui.period === 'month'}>${t('reports.monthly')}</option></select>
      ${ui.period === 'day'
        ? dateField({}, 'reportDay', t('reports.date'), ui.day, { onChange: (d) => choose('day', d) })
        : html`<div class="q-btns"><button type="button" class="btn btn-ghost" aria-label=${t('fridge.prevMonth')} @click=${() => moveMonth(-1)}>‹</button>
            <b>${data.period}</b>
            <button type="button" class="btn btn-ghost" aria-label=${t('fridge.nextMonth')} @click=${() => moveMonth(1)}>›</button></div>`}
      <button type="button" class="btn btn-soft" id="reportPrint" @click=${() => printReport(data)}>${t('reports.print')}</button>
      <button type="button" class="btn btn-soft" id="reportExport" @click=${() => exportReport(data)}>${t('reports.export')}</button>
    </div>
    ${reportView(data)}
  </div>`;
}

app.defineScreen({
  id: 'reports',
  nav: { order: 68, icon: 'info', label: 'reports.nav' },
  right: 'sales',
  title: 'reports.title',
  load,
  view,
  reloadOn: ['bills', 'payments', 'movements', 'lots', 'products'],
});
