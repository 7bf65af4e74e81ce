// The catalogue: products and services with their category, unit, price,
// barcodes, reorder level, drug details for labels and drug register; added,
// edited, imported from a spreadsheet (the page's workbook reader and the
// import marks of the owners' import) and retired: a product is never
// deleted here (once sold the store refuses it too), so it stays in the bills
// and reports that name it.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { areaField, errorLine, inputField, recordForm, saveChange, selectField } from '../lib/form.js';
import { fileButton } from '../lib/file-button.js';
import { messageOf } from '../lib/native.js';
import { PRODUCT_CATEGORIES, PRODUCT_IMPORT_FIELDS, guessProductColumns, productImportChanges, productRows } from '../rules/product-import.js';
import { importMarkId } from '../rules/importing.js';
import { formatBaht, readBaht } from '../rules/money.js';
import { readQuantity } from '../rules/sale.js';
import { packageItemRows, packageItemsView, readPackageItems } from './product-package.js';

const { t } = app;

const mayEditProducts = () => app.can('catalog.edit');
const ui = { filter: '', showRetired: false };

const EMPTY_PRODUCT = { name: '', category: 'controlled', unit: '', priceSatang: 0, type: 'good', barcodes: [], reorderLevel: 0,
  drug: null, register: '', items: [], retired: false };
const TIMING = ['m', 'n', 'e', 'b'];

async function load() {
  return { products: await app.store().query('products', 'name', null, { limit: 5000 }) };
}

const priceText = (satang) => formatBaht(satang ?? 0).replace(/,/g, '');
const splitBarcodes = (text) => [...new Set(String(text || '').split(/[\s,]+/).map((b) => b.trim()).filter((b) => b))];

// The form's drug details: what a label prints. Empty dose and warnings: no drug record.
function drugOf(v) {
  const drug = { dose: (v.dose || '').trim(), doseUnit: (v.doseUnit || '').trim(), frequency: (v.frequency || '').trim(),
    meal: v.meal || '', timing: Object.fromEntries(TIMING.map((k) => [k, v['timing-' + k] === 'on'])),
    warnings: (v.warnings || '').trim(), advice: (v.advice || '').trim() };
  return drug.dose || drug.warnings || drug.advice ? drug : null;
}

function openProductForm(existing = null, products = []) {
  const base = existing ?? EMPTY_PRODUCT;
  const d = base.drug ?? {};
  // The type chosen (a package shows what it holds) and the package's rows as edited.
  let type = base.type;
  const rows = packageItemRows(base.items);
  const form = recordForm({
    allowed: mayEditProducts,
    check: (v) => {
      const errors = {};
      const name = (v.name || '').trim();
      if (!name) errors.name = t('products.nameRequired');
      const price = readBaht(v.price || '0');
      if (!price.ok) errors.price = t('products.priceInvalid');
      const reorder = (v.reorderLevel || '').trim() === '' || v.reorderLevel.trim() === '0' ? 0 : readQuantity(v.reorderLevel);
      if (reorder === null) errors.reorderLevel = t('stock.qtyInvalid');
      const items = v.type === 'package' ? readPackageItems(rows) : { items: [] };
      if (items.error) errors.items = t('products.' + items.error);
      const record = { ...base, name, category: v.category, unit: (v.unit || '').trim(), type: v.type, items: items.items ?? [],
        priceSatang: price.ok ? price.satang : 0, barcodes: splitBarcodes(v.barcodes), reorderLevel: v.type === 'good' ? reorder ?? 0 : 0,
        register: v.register || '', drug: drugOf(v) };
      return { errors, changes: [saveChange('products', existing, record)] };
    },
  });
  const choices = (prefix, keys) => keys.map((k) => [k, t(prefix + (k || 'none'))]);
  form.openDialog({
    title: existing ? t('products.edit') : t('products.new'),
    wide: true,
    body: () => html`<form novalidate @submit=${form.submit}><div class="form-grid">
      ${inputField(form.errors, 'name', t('products.name'), base.name, { autofocus: true, full: true })}
      ${selectField(form.errors, 'category', t('products.category'), base.category, choices('reports.cat.', PRODUCT_CATEGORIES))}
      ${selectField(form.errors, 'type', t('products.type'), type, choices('products.type.', ['good', 'service', 'package']),
        { onChange: (e) => { type = e.target.value; app.refresh(); } })}
      ${inputField(form.errors, 'unit', t('products.unit'), base.unit)}
      ${inputField(form.errors, 'price', t('products.price'), priceText(base.priceSatang), { inputmode: 'decimal' })}
      ${inputField(form.errors, 'barcodes', t('products.barcodes'), (base.barcodes || []).join(', '))}
      ${inputField(form.errors, 'reorderLevel', t('products.reorderLevel'), String(base.reorderLevel ?? 0), { inputmode: 'decimal' })}
      ${selectField(form.errors, 'register', t('products.register'), base.register ?? '', choices('products.register.', ['', 'dangerous', 'controlled']))}
      ${type === 'package' ? html`<div class="full pkg-items" id="items">${packageItemsView(rows, products, base.id)}${errorLine('items', form.errors.items)}</div>` : nothing}
      <h4 class="full">${t('products.drug')}</h4>
      ${inputField(form.errors, 'dose', t('products.dose'), d.dose ?? '')}
      ${inputField(form.errors, 'doseUnit', t('products.doseUnit'), d.doseUnit ?? '')}
      ${inputField(form.errors, 'frequency', t('products.frequency'), d.frequency ?? '', { inputmode: 'numeric' })}
      ${selectField(form.errors, 'meal', t('products.meal'), d.meal ?? '', choices('products.meal.', ['', 'before', 'after']))}
      <div class="field full">${TIMING.map((k) => html`<label><input type="checkbox" name=${'timing-' + k} ?checked=${!!d.timing?.[k]}> ${t('products.timing.' + k)}</label> `)}</div>
      ${areaField(form.errors, 'warnings', t('products.warnings'), d.warnings ?? '')}
      ${areaField(form.errors, 'advice', t('products.advice'), d.advice ?? '')}
    </div>${form.foot()}</form>`,
  });
}

async function setRetired(product, retired) {
  const result = await app.commit([{ op: 'patch', kind: 'products', id: product.id, set: { retired }, was: { retired: product.retired ?? null } }]);
  app.notify(result.ok ? t(retired ? 'products.retired' : 'products.restored') : result.message, result.ok ? undefined : 'error');
}

// --- import from a spreadsheet: file, columns, check, import ------------------

function openImport() {
  const st = { step: 'file', digest: '', rows: [], header: [], mapping: null, checked: null, busy: false, error: '', result: null };
  const pick = async (file) => {
    Object.assign(st, { busy: true, error: '' });
    app.refresh();
    try {
      const bytes = await file.arrayBuffer();
      st.digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
      const [sheet] = (await globalThis.QelImport.readWorkbook(file)).filter((s) => s.rows.length > 0);
      if (!sheet) throw new Error(t('import.empty'));
      Object.assign(st, { header: sheet.rows[0], rows: sheet.rows.slice(1), mapping: guessProductColumns(sheet.rows[0]), step: 'map' });
    } catch (err) {
      st.error = messageOf(err);
    }
    st.busy = false;
    app.refresh();
  };
  const check = () => {
    if (st.mapping.name < 0) {
      st.error = t('products.importNeedsName');
      return app.refresh();
    }
    Object.assign(st, { checked: productRows(st.rows, st.mapping), step: 'check', error: '' });
    app.refresh();
  };
  const run = async () => {
    st.busy = true;
    app.refresh();
    const result = { added: 0, skipped: 0, failures: [...st.checked.failures] };
    for (const record of st.checked.records) {
      if (await app.store().get('meta', importMarkId(st.digest, record.row))) {
        result.skipped++;
        continue;
      }
      const saved = await app.commit(productImportChanges(record, st.digest));
      if (saved.ok) result.added++;
      else if (saved.code === 'CONFLICT') result.skipped++;
      else result.failures.push({ row: record.row, errors: { save: saved.message } });
    }
    Object.assign(st, { busy: false, step: 'done', result });
    app.refresh();
    app.reload();
  };
  const failures = (list) => (list.length ? html`<div class="alert-banner" id="productImportFailures">${t('import.failedRows', { count: list.length })}
    ${list.map((f) => html`<div data-row=${f.row}>${t('import.row')} ${f.row}: ${Object.entries(f.errors)
      .map(([field, key]) => (field === 'save' ? key : `${t('products.field.' + field)}: ${t('products.err.' + key)}`)).join(', ')}</div>`)}</div>` : nothing);
  const column = (i) => (String(st.header[i] ?? '').trim() || t('import.column', { n: i + 1 }));
  const body = () => {
    if (st.step === 'file') {
      return html`${fileButton({ id: 'productImportFile', label: t('import.pick'), disabled: st.busy, onFile: pick,
        accept: '.xlsx,.xls,.ods,.csv' })}<p class="muted">${st.busy ? t('import.reading') : t('products.importHint')}</p>`;
    }
    if (st.step === 'map') {
      return html`<div class="imp-map">${PRODUCT_IMPORT_FIELDS.map((f) => html`<label class="fl" for=${'pmap-' + f}>${t('products.field.' + f)}</label>
        <select class="inp" id=${'pmap-' + f} @change=${(e) => { st.mapping = { ...st.mapping, [f]: Number(e.target.value) }; }}>
          <option value="-1" ?selected=${st.mapping[f] < 0}>${t('import.unused')}</option>
          ${st.header.map((_, i) => html`<option value=${i} ?selected=${st.mapping[f] === i}>${column(i)}</option>`)}</select>`)}</div>
        <div class="modal-foot"><button type="button" class="btn btn-primary" id="productImportCheck" @click=${check}>${t('import.checkRows')}</button></div>`;
    }
    if (st.step === 'check') {
      return html`<p><b>${t('products.importReady', { count: st.checked.records.length })}</b></p>${failures(st.checked.failures)}
        <div class="modal-foot"><button type="button" class="btn btn-primary" id="productImportRun" ?disabled=${st.busy || !st.checked.records.length}
          @click=${run}>${t('products.importRun', { count: st.checked.records.length })}</button></div>`;
    }
    return html`<div class="pill" role="status" id="productImportResult">${t('products.importDone', { added: st.result.added, skipped: st.result.skipped })}</div>
      ${failures(st.result.failures)}`;
  };
  app.openDialog({
    title: t('products.import'),
    wide: true,
    body: () => html`${st.error ? html`<div class="alert-banner" role="alert">${st.error}</div>` : nothing}${body()}`,
  });
}

function productRow(p, canEdit, products) {
  return html`<div class="li row-spread ${p.retired ? 'muted' : ''}" data-product=${p.id}>
    <div><b>${p.name}</b> <span class="muted">${t('reports.cat.' + p.category)} · ${formatBaht(p.priceSatang)} / ${p.unit}</span>
      ${(p.barcodes || []).length ? html`<div class="muted tnum">${p.barcodes.join(', ')}</div>` : nothing}
      ${p.retired ? html`<span class="pill">${t('products.retiredFlag')}</span>` : nothing}</div>
    ${canEdit ? html`<div class="q-btns">
      <button type="button" class="btn btn-ghost" @click=${() => openProductForm(p, products)}>${t('app.edit')}</button>
      ${p.retired ? html`<button type="button" class="btn btn-ghost" @click=${() => setRetired(p, false)}>${t('products.restore')}</button>`
        : html`<button type="button" class="btn btn-ghost" @click=${() => setRetired(p, true)}>${t('products.retire')}</button>`}</div>` : nothing}
  </div>`;
}

function view(arg, { products }) {
  const canEdit = mayEditProducts();
  const needle = ui.filter.trim().toLowerCase();
  const shown = products.filter((p) => (ui.showRetired || !p.retired)
    && (!needle || p.name.toLowerCase().includes(needle) || (p.barcodes || []).includes(ui.filter.trim())));
  return html`<div class="card">
    <div class="toolbar">
      <input class="inp grow" id="productFind" placeholder=${t('products.find')} aria-label=${t('products.find')} .value=${ui.filter}
        @input=${(e) => { ui.filter = e.target.value; app.refresh(); }}>
      <label><input type="checkbox" .checked=${ui.showRetired} @change=${(e) => { ui.showRetired = e.target.checked; app.refresh(); }}> ${t('products.showRetired')}</label>
      ${canEdit ? html`<button type="button" class="btn btn-soft" id="productImport" @click=${openImport}>${t('products.import')}</button>
        <button type="button" class="btn btn-primary" id="productNew" @click=${() => openProductForm(null, products)}>${t('products.new')}</button>` : nothing}
    </div>
    <p class="muted">${t('products.count', { count: shown.length })}</p>
    ${shown.length === 0 ? html`<div class="empty">${t('products.none')}</div>` : shown.map((p) => productRow(p, canEdit, products))}
  </div>`;
}

app.defineScreen({
  id: 'products',
  nav: { order: 61, icon: 'plus', label: 'products.nav' },
  right: 'sales',
  title: 'products.title',
  load,
  view,
  reloadOn: ['products'],
});
