/*
 * The sales reports' figures, worked out from the stored records of a period:
 * sales by category, by payment method and by veterinarian, the stock's value,
 * the movements of each product, the medicines dispensed and the rows of the
 * drug registers. Every amount is integer satang.
 *
 * A voided bill counts nowhere. A bill's discount on the whole bill is shared
 * over its lines (shareOut of rules/bill.js), so the categories of a day always
 * add up to the day's sales.
 */

import { sumSatang } from './money.js';
import { shareOut } from './bill.js';
import { MOVEMENT_TYPES } from './stock.js';

export const REGISTERS = Object.freeze(['controlled', 'dangerous']);

const live = (bills) => bills.filter((b) => b && b.status !== 'void');
const tidy = (n) => Math.round(n * 1000) / 1000;

function addTo(map, key, satang) {
  map.set(key, (map.get(key) ?? 0) + satang);
}

// [{key, satang}] largest first, then by key, so a report reads the same each time.
const rows = (map) => [...map].map(([key, satang]) => ({ key, satang }))
  .sort((a, b) => b.satang - a.satang || String(a.key).localeCompare(String(b.key)));

/* The net amount of each line of a bill: the lines' amounts with the bill's
   own discount (what the lines come to above the bill's total) shared over
   them, so the lines add up to totalSatang exactly. */
export function netLineAmounts(bill) {
  const lines = bill.lines || [];
  const amounts = lines.map((l) => l.amountSatang || 0);
  const over = sumSatang(amounts) - (bill.totalSatang ?? sumSatang(amounts));
  if (over <= 0) return amounts;
  const shares = shareOut(over, amounts);
  return amounts.map((a, i) => a - shares[i]);
}

/* Sales of the bills of a period: {total, bills, byCategory, byVet} with each
   line's net amount under its product's category ('' when the product is not
   known any more) and each bill's total under its veterinarian (vetId, '' for
   none); and byMethod from the period's payments (of bills not voided), so a
   balance paid later counts on the day it was paid. */
export function salesSummary({ bills = [], payments = [], products = {} }) {
  const byCategory = new Map();
  const byVet = new Map();
  const kept = live(bills);
  for (const bill of kept) {
    const nets = netLineAmounts(bill);
    (bill.lines || []).forEach((line, i) => addTo(byCategory, products[line.productId]?.category ?? '', nets[i]));
    addTo(byVet, bill.vetId || '', bill.totalSatang ?? sumSatang(nets));
  }
  const voided = new Set(bills.filter((b) => b && b.status === 'void').map((b) => b.id));
  const byMethod = new Map();
  for (const p of payments) if (!voided.has(p.billId)) addTo(byMethod, p.method, p.amountSatang);
  return {
    total: sumSatang(kept.map((b) => b.totalSatang ?? 0)),
    bills: kept.length,
    paid: sumSatang([...byMethod.values()]),
    byCategory: rows(byCategory),
    byMethod: rows(byMethod),
    byVet: rows(byVet),
  };
}

/* The stock's value at cost: for each lot with stock on hand, quantity x the
   lot's cost (rounded to the satang), summed per product.
   lots: [{id, productId, costSatang}], onHand: {lotId: qty}.
   Returns {total, byProduct: [{productId, qty, satang}]}. */
export function stockValue(lots, onHand) {
  const byProduct = new Map();
  for (const lot of lots) {
    const qty = onHand[lot.id] ?? 0;
    if (qty <= 0) continue;
    const entry = byProduct.get(lot.productId) ?? { productId: lot.productId, qty: 0, satang: 0 };
    entry.qty = tidy(entry.qty + qty);
    entry.satang += Math.round(qty * (lot.costSatang || 0));
    byProduct.set(lot.productId, entry);
  }
  const list = [...byProduct.values()].sort((a, b) => b.satang - a.satang || String(a.productId).localeCompare(String(b.productId)));
  return { total: sumSatang(list.map((e) => e.satang)), byProduct: list };
}

/* Movements of a period per product and type: [{productId, received, sold,
   returned, adjusted, expired, net}], quantities signed as stored. */
export function movementTotals(movements) {
  const byProduct = new Map();
  for (const m of movements) {
    let entry = byProduct.get(m.productId);
    if (!entry) {
      entry = { productId: m.productId, net: 0, ...Object.fromEntries(MOVEMENT_TYPES.map((t) => [t, 0])) };
      byProduct.set(m.productId, entry);
    }
    if (Object.hasOwn(entry, m.type)) entry[m.type] = tidy(entry[m.type] + m.qty);
    entry.net = tidy(entry.net + m.qty);
  }
  return [...byProduct.values()];
}

// A product dispensed as a medicine: one that carries what a drug label needs.
export const isMedicine = (product) => !!product && product.type !== 'service' && !!product.drug;

/* Medicines dispensed on the bills of a period: [{productId, name, unit, qty,
   bills}] by quantity, largest first. */
export function medicinesDispensed(bills, products) {
  const byProduct = new Map();
  for (const bill of live(bills)) {
    const seen = new Set();
    for (const line of bill.lines || []) {
      if (!isMedicine(products[line.productId])) continue;
      const entry = byProduct.get(line.productId) ?? { productId: line.productId, name: line.name, unit: line.unit, qty: 0, bills: 0 };
      entry.qty = tidy(entry.qty + line.qty);
      if (!seen.has(line.productId)) entry.bills++;
      seen.add(line.productId);
      byProduct.set(line.productId, entry);
    }
  }
  return [...byProduct.values()].sort((a, b) => b.qty - a.qty || String(a.name).localeCompare(String(b.name), 'th'));
}

/* The rows of one drug register (register: 'controlled' | 'dangerous'): each
   sale of a product in that register, in bill order: {date, billNo, ownerId,
   petId, productId, name, unit, qty}. */
export function registerRows(bills, products, register) {
  const out = [];
  const sorted = live(bills).slice().sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : (a.no ?? 0) - (b.no ?? 0)));
  for (const bill of sorted) {
    for (const line of bill.lines || []) {
      if (products[line.productId]?.register !== register) continue;
      out.push({ date: bill.date, billNo: bill.no, ownerId: bill.ownerId ?? null, petId: line.petId ?? null,
        productId: line.productId, name: line.name, unit: line.unit, qty: line.qty });
    }
  }
  return out;
}
