// What a package holds, edited in the product form: rows of a product (a
// good or a service, never another package) and its quantity. Selling the
// package puts one line on the bill at the package's price and takes its
// goods from the stock (rules/sale.js stockItemsOf).
import { html } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { readQuantity } from '../rules/sale.js';

const { t } = app;
let nextRowKey = 1;

// The rows being edited, from a product's stored items: [{key, productId, qty (text)}].
export const packageItemRows = (items = []) => (items ?? []).map((i) => ({ key: nextRowKey++, productId: i.productId, qty: String(i.qty) }));

/* The package's items from the rows: {items: [{productId, qty}]} or {error}
   ('itemsRequired' without rows, 'itemInvalid' for a row without a product
   or with a quantity that cannot be read, 'itemTwice' for a product listed
   twice). */
export function readPackageItems(rows) {
  if (!rows.length) return { error: 'itemsRequired' };
  const items = [];
  for (const row of rows) {
    const qty = readQuantity(row.qty);
    if (!row.productId || qty === null) return { error: 'itemInvalid' };
    if (items.some((i) => i.productId === row.productId)) return { error: 'itemTwice' };
    items.push({ productId: row.productId, qty });
  }
  return { items };
}

// What a package may hold: goods and services still sold, and any product a row names already.
const choicesFor = (products, row, packageId) => products.filter((p) => p.type !== 'package' && p.id !== packageId
  && (!p.retired || p.id === row.productId));

/* The rows as controls (a product, a quantity, a button that removes the row)
   and a button that adds one; `products` the catalogue, `packageId` the
   package's own id (never one of its items). */
export function packageItemsView(rows, products, packageId) {
  const remove = (row) => {
    rows.splice(rows.indexOf(row), 1);
    app.refresh();
  };
  return html`<h4>${t('products.items')}</h4>
    ${rows.map((row) => html`<div class="pkg-item-row" data-item=${row.key}>
      <select class="inp" aria-label=${t('products.itemProduct')} @change=${(e) => { row.productId = e.target.value; }}>
        <option value="" ?selected=${!row.productId}>${t('products.itemProduct')}</option>
        ${choicesFor(products, row, packageId).map((p) => html`<option value=${p.id} ?selected=${p.id === row.productId}>${p.name}</option>`)}
      </select>
      <input class="inp pkg-item-qty" aria-label=${t('products.itemQty')} inputmode="decimal" autocomplete="off" .value=${row.qty}
        @input=${(e) => { row.qty = e.target.value; }}>
      <button type="button" class="btn btn-ghost" @click=${() => remove(row)}>${t('products.removeItem')}</button>
    </div>`)}
    <button type="button" class="btn btn-soft" id="pkgAddItem"
      @click=${() => { rows.push({ key: nextRowKey++, productId: '', qty: '1' }); app.refresh(); }}>${t('products.addItem')}</button>`;
}
