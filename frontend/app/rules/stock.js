/*
 * Stock: lots with their expiry, movements, the stock on hand and the lot a
 * sale takes from. Stock on hand is always the sum of the movements, so it can
 * never drift from them.
 */

import { addDays, isValidDate } from './dates.js';

export const MOVEMENT_TYPES = Object.freeze(['received', 'sold', 'returned', 'adjusted', 'expired']);
// A lot expiring within this many days is shown as expiring soon.
export const EXPIRY_SOON_DAYS = 60;

/* The sign a movement type must carry: received and returned add, sold and
   expired take away, an adjustment either way (with a reason). */
export function movementProblem(m) {
  if (!m || !MOVEMENT_TYPES.includes(m.type)) return 'type';
  if (typeof m.qty !== 'number' || !Number.isFinite(m.qty) || m.qty === 0) return 'qty';
  if ((m.type === 'received' || m.type === 'returned') && m.qty < 0) return 'qty';
  if ((m.type === 'sold' || m.type === 'expired') && m.qty > 0) return 'qty';
  if (m.type === 'adjusted' && !(typeof m.reason === 'string' && m.reason.trim())) return 'reason';
  return '';
}

// Goods are kept in stock; services and packages (sold as their items) are not.
export const isStocked = (product) => !!product && (product.type ?? 'good') === 'good';

// Quantities are kept to three decimals; sums are rounded there, so 0.1 + 0.2 is 0.3.
const tidy = (n) => Math.round(n * 1000) / 1000;

// Stock on hand by lot id (and the product's total under '*').
export function onHandByLot(movements) {
  const out = { '*': 0 };
  for (const m of movements) {
    out[m.lotId] = tidy((out[m.lotId] ?? 0) + m.qty);
    out['*'] = tidy(out['*'] + m.qty);
  }
  return out;
}

// 'exp' (expired: the expiry date is before today), 'soon' (within EXPIRY_SOON_DAYS) or ''.
export function expiryState(expiry, today) {
  if (!isValidDate(expiry) || !isValidDate(today)) return '';
  if (expiry < today) return 'exp';
  return expiry <= addDays(today, EXPIRY_SOON_DAYS) ? 'soon' : '';
}

/* Which lots a sale of `qty` takes from: the lot that expires first, never an
   expired one; lots without an expiry date last. lots: [{id, expiry, onHand}].
   Returns {takes: [{lotId, qty}], short} where short is what the stock on hand
   cannot cover (the sale then needs the user's confirmation). */
export function chooseLots(lots, qty, today) {
  const usable = lots
    .filter((l) => l.onHand > 0 && expiryState(l.expiry, today) !== 'exp')
    .sort((a, b) => (a.expiry || '9999') < (b.expiry || '9999') ? -1 : (a.expiry || '9999') > (b.expiry || '9999') ? 1 : String(a.id).localeCompare(String(b.id)));
  const takes = [];
  let left = qty;
  for (const lot of usable) {
    if (left <= 0) break;
    const take = tidy(Math.min(left, lot.onHand));
    takes.push({ lotId: lot.id, qty: take });
    left = tidy(left - take);
  }
  return { takes, short: Math.max(0, left) };
}

/* Products at or below their reorder level: [{product, onHand}], lowest
   stock first. A product without a reorder level (none, or 0) is never
   listed, nor a service or package, which are not kept in stock. */
export function reorderList(products, onHandOf) {
  return products
    .filter((p) => !p.retired && isStocked(p) && typeof p.reorderLevel === 'number' && p.reorderLevel > 0
      && onHandOf(p.id) <= p.reorderLevel)
    .map((p) => ({ product: p, onHand: onHandOf(p.id) }))
    .sort((a, b) => a.onHand - b.onHand || String(a.product.name).localeCompare(String(b.product.name), 'th'));
}

/* The movement that writes off what is left of an expired lot, or null when
   the lot has nothing on hand or has not expired. */
export function expiryWriteOff(lot, onHand, today, at) {
  if (!(onHand > 0) || expiryState(lot.expiry, today) !== 'exp') return null;
  return { productId: lot.productId, lotId: lot.id, type: 'expired', qty: -onHand, reason: '', billId: null, date: today, at };
}
