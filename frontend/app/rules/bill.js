/*
 * A bill's figures: line amounts, discounts, the total, payments, change and
 * the balance left to pay. Every amount is integer satang.
 *
 * Rounding, stated once: a line's amount is unit price x quantity rounded to
 * the nearest satang (halves away from zero); a percentage discount is
 * rounded the same way; a discount on the whole bill is shared out over the
 * lines in proportion to their amounts, the satang left by rounding going to
 * the lines with the largest remainders (then the earlier line). So every
 * line shows its net amount and the lines always add up to the total.
 */

import { sumSatang } from './money.js';

export const PAYMENT_METHODS = Object.freeze(['cash', 'transfer', 'card']);
// A quantity has at most this many decimals (0.5 tablet, 2.25 ml).
export const QUANTITY_DECIMALS = 3;
const QUANTITY_SCALE = 10 ** QUANTITY_DECIMALS;

const roundHalfAway = (x) => Math.sign(x) * Math.round(Math.abs(x));

// The quantity in thousandths, or null when it is not a positive quantity.
function quantityThousandths(qty) {
  if (typeof qty !== 'number' || !Number.isFinite(qty) || qty <= 0) return null;
  const scaled = Math.round(qty * QUANTITY_SCALE);
  return Math.abs(scaled - qty * QUANTITY_SCALE) < 1e-6 && Number.isSafeInteger(scaled) ? scaled : null;
}

// Unit price x quantity in satang.
export function lineAmount(unitSatang, qty) {
  const q = quantityThousandths(qty);
  if (!Number.isSafeInteger(unitSatang) || unitSatang < 0 || q === null) return null;
  return roundHalfAway((unitSatang * q) / QUANTITY_SCALE);
}

/* A discount {kind: 'amount', satang} or {kind: 'percent', percent} on an
   amount, in satang, never more than the amount itself; null when the
   discount is not valid (negative, over 100 %, not a number). */
export function discountOn(amount, discount) {
  if (!discount) return 0;
  if (discount.kind === 'amount') {
    const s = discount.satang;
    return Number.isSafeInteger(s) && s >= 0 ? Math.min(s, amount) : null;
  }
  if (discount.kind === 'percent') {
    const p = discount.percent;
    if (typeof p !== 'number' || !Number.isFinite(p) || p < 0 || p > 100) return null;
    return Math.min(amount, roundHalfAway((amount * p) / 100));
  }
  return null;
}

// Shares `total` satang over weights in proportion, exactly (largest remainder).
export function shareOut(total, weights) {
  const sum = sumSatang(weights);
  if (sum === 0 || total === 0) return weights.map(() => 0);
  const exact = weights.map((w) => (total * w) / sum);
  const shares = exact.map(Math.floor);
  let left = total - sumSatang(shares);
  const order = exact.map((x, i) => [x - Math.floor(x), i]).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (let k = 0; left > 0; k = (k + 1) % order.length, left--) shares[order[k][1]]++;
  return shares;
}

/* The bill's figures from its lines ({unitSatang, qty, discount}) and the
   bill discount. Returns {ok: true, lines: [{gross, lineDiscount,
   billDiscount, net}], subtotal, discount, total} or {ok: false, line, error}
   with error 'quantity' | 'price' | 'discount' (line -1: the bill discount). */
export function billTotals(lines, billDiscount = null) {
  const out = [];
  for (const [i, line] of lines.entries()) {
    if (!Number.isSafeInteger(line.unitSatang) || line.unitSatang < 0) return { ok: false, line: i, error: 'price' };
    const gross = lineAmount(line.unitSatang, line.qty);
    if (gross === null) return { ok: false, line: i, error: 'quantity' };
    const lineDiscount = discountOn(gross, line.discount);
    if (lineDiscount === null) return { ok: false, line: i, error: 'discount' };
    out.push({ gross, lineDiscount, billDiscount: 0, net: gross - lineDiscount });
  }
  const subtotal = sumSatang(out.map((l) => l.net));
  const discount = discountOn(subtotal, billDiscount);
  if (discount === null) return { ok: false, line: -1, error: 'discount' };
  const shares = shareOut(discount, out.map((l) => l.net));
  for (const [i, l] of out.entries()) {
    l.billDiscount = shares[i];
    l.net -= shares[i];
  }
  return { ok: true, lines: out, subtotal, discount, total: sumSatang(out.map((l) => l.net)) };
}

/* Payments against a total due: payments [{method, satang, tendered?}], each
   amount what goes to the bill; for cash, `tendered` is what the customer
   handed over (at least the amount), the rest comes back as change. Returns
   {paid, change, balance} (balance: what stays unpaid, owed by the owner) or
   {error}: 'method', 'amount', 'tendered', or 'overpaid' when the amounts
   come to more than is due. */
export function settle(due, payments) {
  let paid = 0;
  let change = 0;
  for (const p of payments) {
    if (!PAYMENT_METHODS.includes(p.method)) return { error: 'method' };
    if (!Number.isSafeInteger(p.satang) || p.satang <= 0) return { error: 'amount' };
    if (p.tendered !== undefined) {
      if (p.method !== 'cash' || !Number.isSafeInteger(p.tendered) || p.tendered < p.satang) return { error: 'tendered' };
      change += p.tendered - p.satang;
    }
    paid += p.satang;
  }
  if (paid > due) return { error: 'overpaid' };
  return { paid, change, balance: due - paid };
}

/* What payments came to per method: [{method, satang}] in the order of
   PAYMENT_METHODS, methods that come to nothing left out. Amounts as stored
   (amountSatang: what went to the bill, change excluded; a refund of a
   stay's deposit is negative and lowers its method). */
export function paidByMethod(payments) {
  const sums = new Map(PAYMENT_METHODS.map((m) => [m, 0]));
  for (const p of payments) if (sums.has(p.method) && Number.isSafeInteger(p.amountSatang)) sums.set(p.method, sums.get(p.method) + p.amountSatang);
  return PAYMENT_METHODS.map((method) => ({ method, satang: sums.get(method) })).filter((r) => r.satang !== 0);
}
