/*
 * A stay in the ward at the point of sale: the deposit taken at admission
 * and the bill made at discharge. Pure: the caller reads the records and
 * commits the changes.
 *
 * The stay's bill has an id that follows from the admission (stayBillId).
 * A deposit is a payment on that id from the day it is taken, so the day's
 * takings and the cash count hold it at once, and the bill made at discharge
 * finds it: the deposit pays the bill as far as it goes, what it does not
 * cover goes on the owner's balance like any part payment (the cashier takes
 * it from the bill), and what it covers beyond the charges goes back as a
 * refund, a payment of a negative amount on the same bill, so the bill's
 * payments always add up to what it shows as paid.
 *
 * Discharge is one change set: the admission marked out (only while it is
 * in), the bill, the stock the doses took and the balance or the refund. A
 * discharge tried again is refused whole: the admission is no longer in, and
 * a bill with that id exists. Orders edited during the stay end and are
 * replaced, and the doses keep naming the order they were given under, so
 * each dose given is charged once.
 *
 * What is charged: the nights at the daily rate the admission took from its
 * cage (a service of the catalogue), and one unit of the product an order
 * names for every dose given under it (skipped doses cost nothing; a dose
 * counts as its last correction says it was). An order names a product when its "what" is that product's name.
 */

import { CLINIC_TIME_ZONE, daysBetween, todayIn } from './dates.js';
import { cartFigures, soldMovements, takeStock } from './sale.js';
import { sumSatang } from './money.js';
import { correctedDoses } from './dose-records.js';

export const stayBillId = (admissionId) => `stay-${admissionId}`;

/* The id of a stay's n-th bill (n from 1): the first is stayBillId; one
   made again after the stay's bill was voided takes the next of
   `stay-<admission>-2`, `-3` ..., since a bill's id, like its number, is
   never given twice. */
export const stayBillIdAt = (admissionId, n) => (n <= 1 ? stayBillId(admissionId) : `${stayBillId(admissionId)}-${n}`);

/* Where a stay's billing stands, from its bills read in order (stayBillIdAt
   1, 2 ... up to the first id without a bill): {bill, voided, nextId}: the
   bill that stands (the last one, when not voided) or null, the voided
   ones, and the id a bill made now takes. */
export function stayBilling(admissionId, bills) {
  const made = bills.filter(Boolean);
  const last = made.at(-1) ?? null;
  return {
    bill: last && last.status !== 'void' ? last : null,
    voided: made.filter((b) => b.status === 'void'),
    nextId: stayBillIdAt(admissionId, made.length + 1),
  };
}

/* The money the stay's voided bills hold, to be carried to the bill made
   again: per voided bill and way of payment, what its payments (deposits,
   later payments, less refunds) add up to, where that is above nothing:
   [{billId, method, satang}]. */
export function carriedMoney(voidedBills, payments) {
  const ids = new Set(voidedBills.map((b) => b.id));
  const sums = new Map();
  for (const p of payments) {
    if (!ids.has(p.billId)) continue;
    const key = `${p.billId}\n${p.method}`;
    sums.set(key, (sums.get(key) ?? 0) + p.amountSatang);
  }
  const carried = [];
  for (const [key, satang] of sums) {
    const [billId, method] = key.split('\n');
    if (satang > 0) carried.push({ billId, method, satang });
  }
  return carried.sort((a, b) => (a.billId < b.billId ? -1 : a.billId > b.billId ? 1 : a.method < b.method ? -1 : 1));
}

/* The payments that move carried money from a voided bill to the bill made
   again: given back on the voided one, taken on the new one, the same day
   and way, so the day's takings do not move and each bill's payments add
   up to what it shows as paid. */
function carryChanges(carried, billId, { date, at, admissionId }) {
  return carried.flatMap((c) => [
    { op: 'put', kind: 'payments', record: {
      billId: c.billId, method: c.method, amountSatang: -c.satang, tenderSatang: 0, changeSatang: 0, date, at, refund: true, carried: true, admissionId } },
    { op: 'put', kind: 'payments', record: {
      billId, method: c.method, amountSatang: c.satang, tenderSatang: c.satang, changeSatang: 0, date, at, carried: true, admissionId } },
  ]);
}

/* Nights charged for a stay: the clinic's calendar days from admission to
   discharge (midnight in the clinic's time zone starts the next), at least
   one for a stay that began and ended on one day. */
export function stayNights(admittedAt, dischargedAt, timeZone = CLINIC_TIME_ZONE) {
  return Math.max(1, daysBetween(todayIn(admittedAt, timeZone), todayIn(dischargedAt, timeZone)));
}

const nameKey = (text) => String(text ?? '').trim().toLocaleLowerCase('th');

// The live products by name, for the orders that name one.
export function productsByName(products) {
  const byName = new Map();
  for (const p of products) if (p && !p.retired && !byName.has(nameKey(p.name))) byName.set(nameKey(p.name), p);
  return byName;
}

/* The stay's cart as the point of sale reads one: {ownerId, vetId,
   discount: null, lines: [{productId, qty, discount: null, petId}]}, with
   `uncharged`, the names of orders given under that name no product. */
export function stayCart({ admission, rateProduct, orders, administrations, byName, dischargedAt, timeZone = CLINIC_TIME_ZONE }) {
  const lines = [];
  const line = (productId, qty) => ({ productId, qty, discount: null, petId: admission.petId ?? null });
  if (rateProduct && !rateProduct.retired) lines.push(line(rateProduct.id, stayNights(admission.admittedAt, dischargedAt, timeZone)));
  const ordersById = new Map(orders.filter((o) => o.admissionId === admission.id).map((o) => [o.id, o]));
  const given = new Map();
  const uncharged = new Set();
  // What was given after corrections: a dose corrected to "not given" is not charged.
  for (const a of correctedDoses(administrations)) {
    if (a.admissionId !== admission.id || a.skip) continue;
    const order = ordersById.get(a.orderId);
    if (!order) continue;
    const product = byName.get(nameKey(order.what));
    if (!product) uncharged.add(order.what);
    else given.set(product.id, (given.get(product.id) ?? 0) + 1);
  }
  for (const [productId, qty] of given) lines.push(line(productId, qty));
  return {
    cart: { ownerId: admission.ownerId || null, vetId: admission.vetId ?? '', discount: null, lines },
    uncharged: [...uncharged],
  };
}

// What the stay's bill was paid before discharge: its deposits, less any refund.
export const paidBefore = (payments) => sumSatang(payments.map((p) => p.amountSatang));

/* The change set that takes a deposit: a payment on the stay's bill.
   `payment` {method, satang, tendered?} as the point of sale reads one. */
export function depositChange(admissionId, payment, { date, at }) {
  const tendered = payment.tendered ?? payment.satang;
  return {
    op: 'put', kind: 'payments', record: {
      billId: stayBillId(admissionId), method: payment.method, amountSatang: payment.satang, tenderSatang: tendered,
      changeSatang: tendered - payment.satang, date, at, deposit: true, admissionId,
    },
  };
}

/* The figures of a discharge before anything is read from the stock:
   {ok: true, lines, total, deposit, paid, due, refund} or {ok: false, error}
   (rules/sale.js's cartFigures errors). */
export function dischargeFigures(cart, productsById, deposit) {
  const figures = cart.lines.length ? cartFigures(cart, productsById) : { ok: true, lines: [], totals: { total: 0 } };
  if (!figures.ok) return figures;
  const total = figures.totals.total;
  const paid = Math.min(deposit, total);
  return { ok: true, lines: figures.lines, total, deposit, paid, due: total - paid, refund: Math.max(0, deposit - total) };
}

/* The change set of a discharge. `deposit` what the stay's bill was paid
   before (paidBefore); `lots` and `onHand` the stock as rules/sale.js's
   takeStock reads it; `confirmOver` once the user agreed to record doses
   beyond the stock on hand; `refundMethod` how a deposit above the charges
   goes back. Returns {ok: true, changes, bill|null, ...figures}, {ok: false,
   needsConfirm: [{productId, qty}]} or {ok: false, error}: 'already' (the
   stay has ended), 'owner' (a balance left without an owner), or
   cartFigures' errors. */
export function dischargeChanges({
  admission, cart, productsById, lots, onHand, deposit, refundMethod = 'cash', confirmOver = false, date, at, again = null,
}) {
  if (again) return billAgainChanges({ admission, cart, productsById, lots, onHand, refundMethod, confirmOver, date, at, again });
  if (admission.status !== 'in') return { ok: false, error: 'already' };
  const admissionOut = {
    op: 'patch', kind: 'admissions', id: admission.id, set: { status: 'out', dischargedAt: at }, was: { status: 'in' },
  };
  return stayBillChanges({ admission, cart, productsById, lots, onHand, deposit, refundMethod, confirmOver, date, at,
    billId: stayBillId(admission.id), before: [admissionOut] });
}

/* The stay billed again after its bill was voided: `again` {billing:
   stayBilling's answer, payments: those of the voided bills}. The stay
   stays discharged; the bill takes the next id, the next number (the
   store gives it), and the money the voided bills hold as its deposit.
   Refused ('billed') while a bill of the stay stands, and ('notOut') for a
   stay still in the ward. */
function billAgainChanges({ admission, cart, productsById, lots, onHand, refundMethod, confirmOver, date, at, again }) {
  if (admission.status === 'in') return { ok: false, error: 'notOut' };
  if (again.billing.bill) return { ok: false, error: 'billed' };
  const billId = again.billing.nextId;
  const carried = carriedMoney(again.billing.voided, again.payments);
  const deposit = sumSatang(carried.map((c) => c.satang));
  return stayBillChanges({ admission, cart, productsById, lots, onHand, deposit, refundMethod, confirmOver, date, at,
    billId, before: carryChanges(carried, billId, { date, at, admissionId: admission.id }) });
}

function stayBillChanges({ admission, cart, productsById, lots, onHand, deposit, refundMethod, confirmOver, date, at, billId, before }) {
  const figures = dischargeFigures(cart, productsById, deposit);
  if (!figures.ok) return figures;
  const { takes, short } = takeStock(figures.lines, productsById, lots, onHand, date);
  if (short.length && !confirmOver) return { ok: false, needsConfirm: short };
  if (figures.due > 0 && !cart.ownerId) return { ok: false, error: 'owner' };
  const changes = [...before];
  let bill = null;
  if (figures.lines.length) {
    bill = {
      id: billId, date, at, ownerId: cart.ownerId, vetId: cart.vetId, lines: figures.lines, discount: null,
      totalSatang: figures.total, paidSatang: figures.paid, dueSatang: figures.due,
      status: figures.due > 0 ? 'due' : 'paid', voided: null, overStock: short, admissionId: admission.id,
    };
    changes.push({ op: 'put', kind: 'bills', record: bill }, ...soldMovements({ takes, short, billId, date, at }));
  }
  if (figures.refund > 0) {
    changes.push({
      op: 'put', kind: 'payments', record: {
        billId, method: refundMethod, amountSatang: -figures.refund, tenderSatang: 0, changeSatang: 0, date, at,
        refund: true, admissionId: admission.id,
      },
    });
  }
  if (figures.due > 0) changes.push({ op: 'patch', kind: 'owners', id: cart.ownerId, add: { creditSatang: figures.due } });
  return { ok: true, changes, bill, ...figures };
}
