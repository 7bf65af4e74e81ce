// Stock: the goods with their stock on hand and the reorder list; a
// product's lots with expiry (.v17-lot: expired red, expiring within 60 days
// amber) and its movements (.mv-plus/.mv-minus). Every change of stock is a
// movement written by the store together with the rest of its change set;
// the stock on hand is the store's sum of them, never a figure kept here.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { inputField, recordForm, selectField } from '../lib/form.js';
import { dateField } from '../lib/date-field.js';
import { expiryState, expiryWriteOff, isStocked, movementProblem, reorderList } from '../rules/stock.js';
import { readQuantity } from '../rules/sale.js';
import { formatBaht, readBaht } from '../rules/money.js';

const { t } = app;

// Receiving and adjusting stock need the stock right; selling is the sale's.
const mayChangeStock = () => app.can('stock');

const qtyText = (n) => (Number.isInteger(n) ? String(n) : n.toFixed(3).replace(/0+$/, ''));
// An adjustment's quantity: "-2" takes away, "2" or "+2" adds.
function signedQuantity(text) {
  const typed = String(text ?? '').trim();
  const qty = readQuantity(typed.replace(/^[-+]/, ''));
  return qty === null ? null : typed.startsWith('-') ? -qty : qty;
}
const signed = (n) => (n > 0 ? '+' + qtyText(n) : qtyText(n));

async function loadList() {
  const store = app.store();
  const all = await store.query('products', 'name', null, { limit: 2000 });
  const goods = all.filter((p) => isStocked(p) && !p.retired);
  const onHand = (await store.stockOnHand(goods.map((p) => p.id))).products;
  const of = (id) => onHand[id] ?? 0;
  return { goods, onHand, reorder: reorderList(goods, of) };
}

async function loadProduct(id) {
  const store = app.store();
  const product = await store.get('products', id);
  if (!product) return { product: null };
  const [lots, movements, onHand] = await Promise.all([
    store.query('lots', 'productId', { eq: id }, { limit: 1000 }),
    store.query('movements', 'productId', { eq: id }, { limit: 5000 }),
    store.stockOnHand([id]),
  ]);
  lots.sort((a, b) => (a.expiry || '9999').localeCompare(b.expiry || '9999') || a.lotNo.localeCompare(b.lotNo));
  movements.sort((a, b) => b.at - a.at);
  return { product, lots, movements, onHand: onHand.products[id] ?? 0, lotOnHand: onHand.lots };
}

const lotLabel = (lot) => (lot.expiry ? `${lot.lotNo || '-'} · ${t('stock.expires', { date: app.formatDate(lot.expiry) })}` : lot.lotNo || '-');

// Receiving goods: into a new lot (lot number, expiry, cost) or one already stored.
function openReceive({ product, lots }) {
  let lotChoice = '';
  const form = recordForm({
    allowed: mayChangeStock,
    check: (v) => {
      const errors = {};
      const qty = readQuantity(v.qty);
      if (qty === null) errors.qty = t('stock.qtyInvalid');
      const changes = [];
      let lotId = v.lotId || '';
      if (!lotId) {
        const cost = readBaht(v.cost || '0');
        if (!cost.ok) errors.cost = t('stock.costInvalid');
        lotId = crypto.randomUUID();
        changes.push({ op: 'put', kind: 'lots', record: { id: lotId, productId: product.id, lotNo: (v.lotNo || '').trim(),
          expiry: v.expiry || '', costSatang: cost.ok ? cost.satang : 0 } });
      }
      changes.push({ op: 'put', kind: 'movements', record: { productId: product.id, lotId, type: 'received', qty,
        reason: (v.note || '').trim(), billId: null, date: app.today(), at: Date.now() } });
      return { errors, changes };
    },
  });
  form.openDialog({
    title: t('stock.receiveTitle', { name: product.name }),
    body: () => html`<form novalidate @submit=${form.submit}><div class="form-grid">
      ${selectField(form.errors, 'lotId', t('stock.lot'), lotChoice, [['', t('stock.newLot')], ...lots.map((l) => [l.id, lotLabel(l)])],
        { onChange: (e) => { lotChoice = e.target.value; app.refresh(); } })}
      ${inputField(form.errors, 'qty', t('stock.qtyUnit', { unit: product.unit }), '', { inputmode: 'decimal', autofocus: true })}
      ${lotChoice ? nothing : html`
        ${inputField(form.errors, 'lotNo', t('stock.lotNo'), '')}
        ${dateField(form.errors, 'expiry', t('stock.expiry'), '', { maxYear: new Date().getFullYear() + 15 })}
        ${inputField(form.errors, 'cost', t('stock.costPerUnit'), '', { inputmode: 'decimal' })}`}
      ${inputField(form.errors, 'note', t('stock.note'), '', { full: true })}
    </div>${form.foot()}</form>`,
  });
}

// An adjustment (counted stock, breakage...) of one lot, up or down, always with its reason.
function openAdjust({ product, lots, lotOnHand }) {
  const form = recordForm({
    allowed: mayChangeStock,
    check: (v) => {
      const errors = {};
      const movement = { productId: product.id, lotId: v.lotId, type: 'adjusted', qty: signedQuantity(v.qty),
        reason: (v.reason || '').trim(), billId: null, date: app.today(), at: Date.now() };
      if (!v.lotId) errors.lotId = t('stock.lotRequired');
      const problem = movement.qty === null ? 'qty' : movementProblem(movement);
      if (problem === 'qty') errors.qty = t('stock.qtyInvalid');
      if (problem === 'reason') errors.reason = t('stock.reasonRequired');
      return { errors, changes: [{ op: 'put', kind: 'movements', record: movement }] };
    },
  });
  form.openDialog({
    title: t('stock.adjustTitle', { name: product.name }),
    body: () => html`<form novalidate @submit=${form.submit}><div class="form-grid">
      ${selectField(form.errors, 'lotId', t('stock.lot'), lots[0]?.id ?? '',
        lots.map((l) => [l.id, `${lotLabel(l)} (${qtyText(lotOnHand[l.id] ?? 0)})`]))}
      ${inputField(form.errors, 'qty', t('stock.adjustQty'), '', { inputmode: 'decimal', autofocus: true })}
      ${inputField(form.errors, 'reason', t('stock.reason'), '', { full: true })}
    </div>${form.foot()}</form>`,
  });
}

async function writeOff(lot, onHand) {
  const movement = expiryWriteOff(lot, onHand, app.today(), Date.now());
  if (!movement) return;
  const result = await app.commit([{ op: 'put', kind: 'movements', record: movement }]);
  app.notify(result.ok ? t('stock.writtenOff') : result.message, result.ok ? undefined : 'error');
}

function lotRow(lot, onHand, unit) {
  const state = expiryState(lot.expiry, app.today());
  return html`<div class="v17-lot ${state}" data-lot=${lot.lotNo}>
    <div><b>${lot.lotNo || '-'}</b> ${lot.expiry ? html`<span>${t('stock.expires', { date: app.formatDate(lot.expiry) })}</span>` : nothing}
      ${state === 'exp' ? html`<span class="pill">${t('stock.expired')}</span>` : state === 'soon' ? html`<span class="pill">${t('stock.soon')}</span>` : nothing}
      ${state === 'exp' && onHand > 0 && mayChangeStock() ? html`<button type="button" class="btn btn-ghost"
        @click=${() => writeOff(lot, onHand)}>${t('stock.writeOff')}</button>` : nothing}</div>
    <div>${qtyText(onHand)} ${unit}<div class="muted">${formatBaht(lot.costSatang || 0)}</div></div>
  </div>`;
}

function movementRow(m, lotsById) {
  return html`<div class="li row-spread" data-type=${m.type}>
    <div>${app.formatDate(m.date)} · ${t('stock.mv.' + m.type)}${m.lotId && lotsById.get(m.lotId) ? html` <span class="muted">${lotsById.get(m.lotId).lotNo}</span>` : nothing}
      ${m.reason ? html`<div class="muted">${m.reason}</div>` : nothing}</div>
    <span class=${m.qty > 0 ? 'mv-plus' : 'mv-minus'}>${signed(m.qty)}</span>
  </div>`;
}

function productView(data) {
  const { product, lots, movements, onHand, lotOnHand } = data;
  if (!product) return html`<div class="empty">${t('stock.missing')}</div>`;
  const lotsById = new Map(lots.map((l) => [l.id, l]));
  const shownLots = lots.filter((l) => (lotOnHand[l.id] ?? 0) !== 0 || expiryState(l.expiry, app.today()) !== 'exp');
  return html`<div class="grid g2">
    <div class="card">
      <div class="card-h"><h3>${product.name}</h3><span class="pill" id="stockOnHand">${t('stock.onHand', { qty: qtyText(onHand), unit: product.unit })}</span></div>
      ${mayChangeStock() ? html`<div class="toolbar">
        <button type="button" class="btn btn-primary" id="stockReceive" @click=${() => openReceive(data)}>${t('stock.receive')}</button>
        ${lots.length ? html`<button type="button" class="btn btn-soft" id="stockAdjust" @click=${() => openAdjust(data)}>${t('stock.adjust')}</button>` : nothing}
      </div>` : nothing}
      <h4>${t('stock.lots')}</h4>
      ${shownLots.length === 0 ? html`<div class="empty">${t('stock.noLots')}</div>` : shownLots.map((l) => lotRow(l, lotOnHand[l.id] ?? 0, product.unit))}
    </div>
    <div class="card">
      <div class="card-h"><h3>${t('stock.movements')}</h3></div>
      ${movements.length === 0 ? html`<div class="empty">${t('stock.noMovements')}</div>` : movements.map((m) => movementRow(m, lotsById))}
    </div>
  </div>`;
}

function listView({ goods, onHand, reorder }) {
  return html`<div class="grid g2">
    <div class="card">
      <div class="card-h"><h3>${t('stock.goods')}</h3></div>
      ${goods.length === 0 ? html`<div class="empty">${t('stock.noGoods')}</div>` : goods.map((p) => html`<div class="li row-spread">
        <button type="button" class="btn btn-ghost" @click=${() => app.go('stock', p.id)}>${p.name}</button>
        <span class="tnum">${qtyText(onHand[p.id] ?? 0)} ${p.unit}</span></div>`)}
    </div>
    <div class="card" id="reorderList">
      <div class="card-h"><h3>${t('stock.reorder')}</h3><span class="pill">${reorder.length}</span></div>
      ${reorder.length === 0 ? html`<div class="empty">${t('stock.reorderNone')}</div>` : reorder.map(({ product, onHand: qty }) => html`<div class="li row-spread">
        <span>${product.name}</span><span class="tnum">${t('stock.reorderRow', { qty: qtyText(qty), level: qtyText(product.reorderLevel), unit: product.unit })}</span></div>`)}
    </div>
  </div>`;
}

app.defineScreen({
  id: 'stock',
  nav: { order: 62, icon: 'import', label: 'stock.nav' },
  right: 'sales',
  title: (arg, data) => (arg && data?.product ? data.product.name : t('stock.title')),
  load: (arg) => (arg ? loadProduct(arg) : loadList()),
  view: (arg, data) => (arg ? productView(data) : listView(data)),
  reloadOn: ['products', 'lots', 'movements'],
});
