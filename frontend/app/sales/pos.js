// The point of sale: the item grid (.pos-grid of .drugcard) with search and
// barcode entry, package buttons (.pkg-btn), and the cart (.cart) with
// quantities, a discount per line and on the bill, the pet each line is for
// (.pos-pet), the veterinarian the bill is for (.pos-vet), what a package
// holds (.pkg-card), carts put on hold (.v17-hold) and the payment. Figures come
// from rules/bill.js through rules/sale.js; the sale is saved as one change
// set (see pos-pay.js).
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { formatBaht } from '../rules/money.js';
import { cartFigures, discountText, readDiscount, readQuantity } from '../rules/sale.js';
import { CATEGORY_GROUPS } from '../rules/catalog-seed.js';
import { openPayDialog } from './pos-pay.js';
import { timeIn } from '../rules/dates.js';
import { billVetChoices, defaultBillVet } from './pos-vet.js';

const { t } = app;

// How many items the grid shows at once; the search narrows them down.
const GRID_LIMIT = 60;

const emptyCart = () => ({ ownerId: null, vetId: '', discount: null, lines: [] });

// The cart being rung up and the state of the screen around it (kept while
// other screens are opened, as a till keeps its slip).
// `vetPicked`: the veterinarian was chosen by hand (else the bill takes the
// one offered: see pos-vet.js).
const sale = { cart: emptyCart(), pet: null, vetPicked: false, query: '', message: '', errors: {}, nextKey: 1 };

const CUSTOMER_BOX = 'posCustomer';

// A new cart: no lines, no customer, and nothing left typed in the customer box.
function resetSale() {
  Object.assign(sale, { cart: emptyCart(), pet: null, vetPicked: false, message: '', errors: {} });
  app.service('customerPicker.clear')(CUSTOMER_BOX);
}

// The pet the bill is mostly for: the one picked, else the first line's.
const billPetId = () => sale.pet ?? sale.cart.lines.find((l) => l.petId)?.petId ?? null;

// The veterinarian on the bill: the one picked by hand, else the one offered.
const billVetId = (data) => (sale.vetPicked ? sale.cart.vetId : data.vet.offered);

async function load() {
  const store = app.store();
  const [products, onHand, held] = await Promise.all([
    store.query('products', 'name', null, { limit: 5000 }),
    store.stockOnHand(null),
    store.query('heldCarts', 'at', null, { limit: 50 }),
  ]);
  const ownerId = sale.cart.ownerId;
  const [[owner, pets], vet] = await Promise.all([
    ownerId ? Promise.all([store.get('owners', ownerId), store.query('pets', 'ownerId', { eq: ownerId }, { limit: 50 })]) : [null, []],
    defaultBillVet(store, billPetId()),
  ]);
  return { products, productsById: new Map(products.map((p) => [p.id, p])), onHand, held, owner, pets: pets.filter((p) => !p.deceased), vet };
}

const matches = (p, q) => !q || [p.name, p.generic ?? '', ...(p.barcodes ?? [])].some((s) => String(s).toLowerCase().includes(q));

function addProduct(product) {
  if (!product || product.retired) return;
  const petId = sale.pet;
  const same = sale.cart.lines.find((l) => l.productId === product.id && l.petId === petId && !l.discount);
  if (same) same.qty = Math.round((same.qty + 1) * 1000) / 1000;
  else sale.cart.lines.push({ key: sale.nextKey++, productId: product.id, qty: 1, discount: null, petId });
  sale.message = '';
  app.refresh();
}

// Enter in the search field: a scanned or typed barcode adds its product; so does a search with one match.
function onSearchKey(e, data) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  const text = e.target.value.trim();
  if (!text) return;
  const live = data.products.filter((p) => !p.retired);
  const byCode = live.find((p) => (p.barcodes ?? []).includes(text));
  const found = byCode ?? (() => {
    const hits = live.filter((p) => p.type !== 'package' && matches(p, text.toLowerCase()));
    return hits.length === 1 ? hits[0] : null;
  })();
  if (!found) {
    sale.message = t('pos.notFound', { text });
    app.refresh();
    return;
  }
  e.target.value = '';
  sale.query = '';
  addProduct(found);
}

function lineOf(key) {
  return sale.cart.lines.find((l) => l.key === key);
}

function stepQty(key, step) {
  const line = lineOf(key);
  if (!line) return;
  const next = Math.round((line.qty + step) * 1000) / 1000;
  if (next <= 0) sale.cart.lines = sale.cart.lines.filter((l) => l.key !== key);
  else line.qty = next;
  app.refresh();
}

function setQty(key, text) {
  const line = lineOf(key);
  const qty = readQuantity(text);
  if (!line) return;
  if (qty === null) sale.errors[`qty-${key}`] = t('pos.badQty');
  else {
    delete sale.errors[`qty-${key}`];
    line.qty = qty;
  }
  app.refresh();
}

function setDiscount(target, errorKey, text) {
  const read = readDiscount(text);
  if (!read.ok) sale.errors[errorKey] = t('pos.badDiscount');
  else {
    delete sale.errors[errorKey];
    target.discount = read.discount;
  }
  app.refresh();
}

async function pickCustomer(option) {
  sale.cart.ownerId = option.kind === 'pet' ? option.ownerId : option.id;
  sale.pet = option.kind === 'pet' ? option.id : null;
  await app.reload();
}

function clearCustomer() {
  sale.cart.ownerId = null;
  sale.pet = null;
  for (const l of sale.cart.lines) l.petId = null;
  app.reload();
}

// Holding the cart: saved as a record, so it is still there after a restart or on another PC.
// Its label names the customer, else the time it was put on hold by the clinic's clock.
async function holdCart(data) {
  if (!sale.cart.lines.length) return;
  const now = Date.now();
  const label = data.owner?.name || t('pos.heldAt', { time: timeIn(now) });
  const cart = { ...sale.cart, vetId: sale.vetPicked ? sale.cart.vetId : '', pet: sale.pet };
  const result = await app.commit([{ op: 'put', kind: 'heldCarts', record: { label, cart: JSON.parse(JSON.stringify(cart)), at: now } }]);
  if (!result.ok) {
    sale.message = result.message;
    app.refresh();
    return;
  }
  resetSale();
  app.notify(t('pos.held', { label }));
  await app.reload();
}

// Taking a held cart back: the record goes in the same step, so two PCs cannot both take it.
async function resumeCart(held) {
  if (sale.cart.lines.length) {
    sale.message = t('pos.holdFirst');
    app.refresh();
    return;
  }
  const result = await app.commit([{ op: 'delete', kind: 'heldCarts', id: held.id, base: held.rev }]);
  if (!result.ok) {
    sale.message = result.message;
    app.refresh();
    return;
  }
  const { pet = null, ...cart } = held.cart;
  resetSale();
  sale.cart = { ...emptyCart(), ...cart, lines: (cart.lines ?? []).map((l) => ({ ...l, key: sale.nextKey++ })) };
  sale.pet = pet;
  sale.vetPicked = !!sale.cart.vetId;
  await app.reload();
}

const stockText = (p, onHand) => (p.type === 'good' ? t('pos.onHand', { qty: onHand.products[p.id] ?? 0, unit: p.unit }) : t('pos.type.' + p.type));

function itemCard(p, onHand) {
  const low = p.type === 'good' && (onHand.products[p.id] ?? 0) <= 0;
  return html`<button type="button" class="drugcard" data-product=${p.id} @click=${() => addProduct(p)}>
    <span class="dh"><span class="dn">${p.name}</span>${low ? html`<span class="dot" title=${t('pos.outOfStock')}></span>` : nothing}</span>
    <span class="dg">${p.generic || CATEGORY_GROUPS[p.category] || ''}</span>
    <span class="df"><span class="dp">฿${formatBaht(p.priceSatang)}</span><span class="dr">${stockText(p, onHand)}</span></span>
  </button>`;
}

function itemGrid(data) {
  const q = sale.query.trim().toLowerCase();
  const live = data.products.filter((p) => !p.retired);
  const packages = live.filter((p) => p.type === 'package');
  const items = live.filter((p) => p.type !== 'package' && matches(p, q));
  return html`<div class="stack">
    <div class="field"><label for="posSearch">${t('pos.search')}</label>
      <input class="inp" id="posSearch" autocomplete="off" placeholder=${t('pos.searchHint')} .value=${sale.query}
        @input=${(e) => { sale.query = e.target.value; app.refresh(); }} @keydown=${(e) => onSearchKey(e, data)}></div>
    ${packages.length ? html`<div class="pkg-bar">${packages.map((p) => html`<button type="button" class="pkg-btn" data-product=${p.id}
      @click=${() => addProduct(p)}>${p.name} ฿${formatBaht(p.priceSatang)}</button>`)}</div>` : nothing}
    <div class="pos-grid">${items.slice(0, GRID_LIMIT).map((p) => itemCard(p, data.onHand))}</div>
    ${items.length > GRID_LIMIT ? html`<p class="muted">${t('pos.more', { n: items.length - GRID_LIMIT })}</p>` : nothing}
    ${items.length === 0 ? html`<div class="empty">${t('pos.noItems')}</div>` : nothing}
  </div>`;
}

function customerRow(data) {
  const { owner, pets } = data;
  if (!owner) {
    return html`<div class="gap-top">${app.service('customerPicker')({ id: CUSTOMER_BOX, label: t('pos.customer'), onPick: pickCustomer, clearOnPick: true })}</div>`;
  }
  return html`<div class="pos-owner"><b>${owner.name}</b>
    ${owner.creditSatang > 0 ? html`<span class="due-chip">${t('pos.ownerDue', { amount: formatBaht(owner.creditSatang) })}</span>` : nothing}
    <button type="button" class="btn btn-ghost" id="posClearCustomer" @click=${clearCustomer}>${t('pos.otherCustomer')}</button></div>
    ${pets.length ? html`<div class="pos-petrow">${pets.map((p) => html`<button type="button" class="pos-pet ${sale.pet === p.id ? 'on' : ''}"
      data-pet=${p.id} @click=${() => { sale.pet = sale.pet === p.id ? null : p.id; app.reload(); }}>${p.name}</button>`)}</div>` : nothing}`;
}

function errorText(key) {
  return sale.errors[key] ? html`<span class="field-err" role="alert">${sale.errors[key]}</span>` : nothing;
}

function cartLine(line, figure, data) {
  const p = data.productsById.get(line.productId);
  const key = line.key;
  return html`<div class="citem" data-line=${key}>
    <div class="cih"><span class="cn">${p?.name ?? line.productId}</span><span class="tnum">${figure ? formatBaht(figure.gross - figure.lineDiscount) : ''}</span></div>
    <div class="cf">
      <span class="qtybox">
        <button type="button" class="btn btn-ghost" aria-label=${t('pos.less')} @click=${() => stepQty(key, -1)}>−</button>
        <input class="qn inp" aria-label=${t('pos.qty')} inputmode="decimal" .value=${String(line.qty)} @change=${(e) => setQty(key, e.target.value)}>
        <button type="button" class="btn btn-ghost" aria-label=${t('pos.more1')} @click=${() => stepQty(key, 1)}>+</button>
        <span class="muted">${p?.unit ?? ''}</span>
      </span>
      <input class="inp disc-inp" aria-label=${t('pos.lineDiscount')} placeholder=${t('pos.lineDiscountHint')}
        .value=${discountText(line.discount)} @change=${(e) => setDiscount(line, `disc-${key}`, e.target.value)}>
    </div>
    ${p?.type === 'package' ? html`<div class="pkg-card">${(p.items ?? []).map((i) => html`<div>${data.productsById.get(i.productId)?.name ?? i.productId}
      × ${i.qty * line.qty}</div>`)}</div>` : nothing}
    ${data.pets.length ? html`<div class="cf"><select class="inp" aria-label=${t('pos.forPet')}
      @change=${(e) => { line.petId = e.target.value || null; app.reload(); }}>
      <option value="" ?selected=${!line.petId}>${t('pos.noPet')}</option>
      ${data.pets.map((pet) => html`<option value=${pet.id} ?selected=${line.petId === pet.id}>${pet.name}</option>`)}</select></div>` : nothing}
    ${errorText(`qty-${key}`)} ${errorText(`disc-${key}`)}
  </div>`;
}

// The veterinarian the bill is for, offered from the pet's visit of today or the signed-in vet.
function vetPicker(data) {
  const chosen = billVetId(data);
  return html`<div class="pos-vet field"><label for="posVet">${t('pos.vet')}</label>
    <select class="inp" id="posVet" @change=${(e) => { sale.cart.vetId = e.target.value; sale.vetPicked = true; app.refresh(); }}>
      <option value="" ?selected=${!chosen}>${t('pos.noVet')}</option>
      ${billVetChoices(data.vet, chosen).map((u) => html`<option value=${u.id} ?selected=${u.id === chosen}>${u.name}</option>`)}
    </select></div>`;
}

// Emptying the cart: a cart with lines is emptied only once the user said so.
function clearCart() {
  if (!sale.cart.lines.length) {
    resetSale();
    app.reload();
    return;
  }
  const dialog = app.openDialog({
    title: t('pos.clearTitle'),
    body: () => html`<p>${t('pos.clearAsk', { n: sale.cart.lines.length })}</p>`,
    foot: () => html`<div class="modal-foot">
      <button type="button" class="btn btn-ghost" @click=${() => dialog.close()}>${t('app.cancel')}</button>
      <button type="button" class="btn btn-danger" id="posClearConfirm" @click=${() => { dialog.close(); resetSale(); app.reload(); }}>${t('pos.clear')}</button>
    </div>`,
  });
}

function cartView(data) {
  const figures = cartFigures(sale.cart, data.productsById);
  const n = sale.cart.lines.length;
  const canPay = n > 0 && figures.ok && !Object.keys(sale.errors).length;
  return html`<div class="cart">
    <div class="cart-h"><span>${t('pos.cart')} <span class="cnt">${n}</span></span>
      <span class="v17-hold">
        <button type="button" class="btn btn-ghost" id="posClear" ?disabled=${!n && !data.owner} @click=${clearCart}>${t('pos.clear')}</button>
        <button type="button" class="btn btn-ghost" id="posHold" ?disabled=${!n} @click=${() => holdCart(data)}>${t('pos.hold')}</button>
        ${data.held.map((h) => html`<button type="button" class="btn btn-ghost" data-held=${h.id} @click=${() => resumeCart(h)}>${h.label}</button>`)}
      </span></div>
    <div class="cart-items">${customerRow(data)}${vetPicker(data)}
      ${n ? sale.cart.lines.map((l, i) => cartLine(l, figures.ok ? figures.totals.lines[i] : null, data)) : html`<div class="empty">${t('pos.emptyCart')}</div>`}
    </div>
    <div class="cart-foot">
      ${figures.ok ? html`
        <div class="totrow"><span>${t('pos.subtotal')}</span><span>${formatBaht(figures.totals.subtotal)}</span></div>
        <div class="totrow"><label for="posBillDiscount">${t('pos.billDiscount')}</label>
          <input class="inp disc-inp" id="posBillDiscount" placeholder=${t('pos.discountHint')} .value=${discountText(sale.cart.discount)}
            @change=${(e) => setDiscount(sale.cart, 'bill', e.target.value)}></div>
        ${figures.totals.discount ? html`<div class="totrow"><span>${t('pos.discount')}</span><span>−${formatBaht(figures.totals.discount)}</span></div>` : nothing}
        <div class="totrow grand"><span>${t('pos.total')}</span><span id="posTotal">${formatBaht(figures.totals.total)}</span></div>`
        : html`<div class="alert-banner" role="alert">${t('pos.figureError')}</div>`}
      ${errorText('bill')}
      ${sale.message ? html`<div class="alert-banner" role="alert">${sale.message}</div>` : nothing}
      <div class="modal-foot">
        <button type="button" class="btn btn-primary" id="posPay" ?disabled=${!canPay}
          @click=${() => openPayDialog({ cart: { ...sale.cart, vetId: billVetId(data) }, data, onPaid: () => { resetSale(); app.reload(); } })}>${t('pos.pay')}</button>
      </div>
    </div>
  </div>`;
}

app.defineScreen({
  id: 'pos',
  nav: { order: 35, icon: 'cart', label: 'pos.nav' },
  right: 'sales',
  title: 'pos.title',
  load,
  view: (arg, data) => html`<div class="pos">${itemGrid(data)}${cartView(data)}</div>`,
  reloadOn: ['products', 'movements', 'heldCarts', 'owners', 'pets', 'visits', 'users'],
});
