// The pet's record: what was sold for the pet (the bill lines that name it),
// medicines first, each with its date, quantity and bill number. A pet's
// lines are on its owner's bills, which the store keeps cut to the lines
// that name a pet (store/pet-lines.js); a voided bill gave its items back
// and is not listed.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { isMedicine } from '../rules/reports.js';
import { billNumberText } from '../rules/bill-number.js';

const { t } = app;
// Rows shown; the rest are counted.
const ROWS_SHOWN = 50;

/* The pet's bill lines: [{billId, billNo, date, at, productId, name, qty,
   unit, medicine}] medicines first, then newest first. `products`: Map id
   -> product (a product no longer known is no medicine). */
export function petSaleRows(bills, petId, products) {
  const rows = [];
  for (const bill of bills) {
    if (!bill || bill.status === 'void') continue;
    for (const line of bill.lines ?? []) {
      if (line.petId !== petId) continue;
      rows.push({ billId: bill.id, billNo: bill.no, date: bill.date, at: bill.at ?? 0, productId: line.productId, name: line.name,
        qty: line.qty, unit: line.unit ?? '', medicine: isMedicine(products.get(line.productId)) });
    }
  }
  return rows.sort((a, b) => Number(b.medicine) - Number(a.medicine) || (a.date < b.date ? 1 : a.date > b.date ? -1 : b.at - a.at));
}

async function load(pet) {
  const store = app.store();
  if (!pet.ownerId) return { rows: [] };
  // The owner's bills as the store keeps them for their pets' records: cut to the lines that name a pet.
  const bills = await store.petLinesOfOwner(pet.ownerId);
  const mine = bills.filter((b) => (b.lines ?? []).some((l) => l.petId === pet.id));
  const productIds = [...new Set(mine.flatMap((b) => b.lines.filter((l) => l.petId === pet.id).map((l) => l.productId)))];
  const products = await store.getMany('products', productIds);
  return { rows: petSaleRows(mine, pet.id, new Map(products.filter(Boolean).map((p) => [p.id, p]))) };
}

const billLink = (row) => (app.can('sales')
  ? html`<a href=${'#/bills/' + row.billId}>${billNumberText(row.billNo)}</a>` : billNumberText(row.billNo));

function view(pet, owner, data) {
  if (!data) return nothing;
  const shown = data.rows.slice(0, ROWS_SHOWN);
  return html`<div class="card record-sales">
    <div class="card-h"><h3>${t('petSales.title')}</h3></div>
    ${shown.length === 0 ? html`<div class="empty">${t('petSales.none')}</div>` : html`<table class="tbl"><thead><tr>
      <th>${t('petSales.date')}</th><th>${t('petSales.item')}</th><th class="r">${t('petSales.qty')}</th><th>${t('petSales.bill')}</th></tr></thead>
      <tbody>${shown.map((r) => html`<tr data-line-of=${r.billId} class=${r.medicine ? 'medicine' : ''}><td>${app.formatDate(r.date)}</td>
        <td>${r.name}</td><td class="r tnum">${r.qty} ${r.unit}</td><td>${billLink(r)}</td></tr>`)}</tbody></table>
      ${data.rows.length > shown.length ? html`<p class="muted">${t('petSales.more', { n: data.rows.length - shown.length })}</p>` : nothing}`}
  </div>`;
}

app.service('pets.addSection')({ order: 30, load, reloadOn: ['bills'], bottom: view });
