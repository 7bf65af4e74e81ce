/*
 * A sale as one change set: the bill with its lines and figures, the
 * payments, the stock movements (the lot that expires first, see
 * chooseLots) and the owner's balance by increment, all committed together
 * or not at all. Also paying a balance later and voiding a bill. Pure: the
 * caller reads the products, lots and stock on hand and commits the changes.
 *
 * A cart is {ownerId|null, vetId, discount|null, lines: [{productId, qty,
 * discount|null, petId|null}]}. Products are {id, name, unit, priceSatang,
 * type, items}. A package line sells its items' stock, at the package's price.
 */

import { billTotals, paidByMethod, settle } from './bill.js';
import { chooseLots } from './stock.js';
import { formatBaht, parseBaht } from './money.js';

const tidy = (n) => Math.round(n * 1000) / 1000;

// The goods a line takes from the stock: [{productId, qty}] (a package: its items).
export function stockItemsOf(product, qty, productsById) {
  if (!product) return [];
  if (product.type === 'package') {
    return (product.items ?? [])
      .filter((i) => productsById.get(i.productId)?.type === 'good')
      .map((i) => ({ productId: i.productId, qty: tidy(i.qty * qty) }));
  }
  return product.type === 'good' ? [{ productId: product.id, qty }] : [];
}

/* The lots of `productIds` that hold stock, as a sale chooses from them:
   onHand is the store's stock on hand with `lotInfo` ({lotId: {productId,
   expiry}}). Returns {lots: Map productId -> [{id, productId, expiry}],
   unlisted: [lotId]} where unlisted are lots holding stock whose expiry the
   stock record does not keep (their own records tell it). */
export function lotsOnHand(productIds, onHand) {
  const lots = new Map(productIds.map((id) => [id, []]));
  const unlisted = [];
  for (const lotId of Object.keys(onHand.lots ?? {})) {
    const info = onHand.lotInfo?.[lotId];
    if (info) lots.get(info.productId)?.push({ id: lotId, productId: info.productId, expiry: info.expiry });
    else unlisted.push(lotId);
  }
  return { lots, unlisted };
}

/* The cart's figures and bill lines: {ok: true, totals, lines} with lines as
   a bill stores them (without their lots yet), or {ok: false, line, error}
   ('product' for a line whose product is not known, else billTotals'). */
export function cartFigures(cart, productsById) {
  const priced = [];
  for (const [i, line] of cart.lines.entries()) {
    const p = productsById.get(line.productId);
    if (!p) return { ok: false, line: i, error: 'product' };
    priced.push({ unitSatang: p.priceSatang, qty: line.qty, discount: line.discount ?? null });
  }
  const totals = billTotals(priced, cart.discount ?? null);
  if (!totals.ok) return totals;
  const lines = cart.lines.map((line, i) => {
    const p = productsById.get(line.productId);
    return {
      productId: p.id, name: p.name, unit: p.unit ?? '', qty: line.qty, unitSatang: p.priceSatang,
      discount: line.discount ?? null, amountSatang: totals.lines[i].net, petId: line.petId ?? null, lots: [],
    };
  });
  return { ok: true, totals, lines };
}

/* Takes the stock of the bill's lines from the lots: lots is Map productId
   -> [{id, expiry}], onHand {lots: {lotId: qty}}. Each line gets its lots;
   returns {takes: [{line, productId, lotId, qty}], short: [{productId, qty}]}
   where short is what the stock on hand cannot cover. Several lines of one
   product draw on one running stock. */
export function takeStock(lines, productsById, lots, onHand, today) {
  const left = new Map();
  const takes = [];
  const short = new Map();
  for (const [n, line] of lines.entries()) {
    for (const item of stockItemsOf(productsById.get(line.productId), line.qty, productsById)) {
      const mine = (lots.get(item.productId) ?? []).map((l) => {
        if (!left.has(l.id)) left.set(l.id, onHand.lots?.[l.id] ?? 0);
        return { id: l.id, expiry: l.expiry, onHand: left.get(l.id) };
      });
      const chosen = chooseLots(mine, item.qty, today);
      for (const t of chosen.takes) {
        left.set(t.lotId, tidy(left.get(t.lotId) - t.qty));
        takes.push({ line: n, productId: item.productId, lotId: t.lotId, qty: t.qty });
        line.lots.push({ lotId: t.lotId, qty: t.qty });
      }
      if (chosen.short > 0) short.set(item.productId, tidy((short.get(item.productId) ?? 0) + chosen.short));
    }
  }
  return { takes, short: [...short].map(([productId, qty]) => ({ productId, qty })) };
}

/* The stock movements of a bill's sale: one per lot taken (`takes` of
   takeStock) and one without a lot per quantity sold beyond the stock
   (`short`), as change-set puts. */
export function soldMovements({ takes, short, billId, date, at }) {
  const movement = (productId, lotId, qty) => ({ productId, lotId, type: 'sold', qty: -qty, reason: '', billId, date, at });
  return [
    ...takes.map((t) => ({ op: 'put', kind: 'movements', record: movement(t.productId, t.lotId, t.qty) })),
    ...short.map((s) => ({ op: 'put', kind: 'movements', record: movement(s.productId, null, s.qty) })),
  ];
}

/* The change set of a completed sale. `payments` [{method, satang,
   tendered?}] as settle() reads them; `confirmOver` true once the user
   confirmed selling beyond the stock on hand. Returns {ok: true, changes,
   bill, change, balance}, {ok: false, needsConfirm: [{productId, qty}]} or
   {ok: false, error}: billTotals' and settle()'s errors, 'empty' for an
   empty cart, 'owner' for a balance left without a customer. */
export function saleChanges({ cart, productsById, lots, onHand, payments, confirmOver = false, ids, date, at }) {
  if (!cart.lines.length) return { ok: false, error: 'empty' };
  const figures = cartFigures(cart, productsById);
  if (!figures.ok) return { ok: false, error: figures.error, line: figures.line };
  const settled = settle(figures.totals.total, payments);
  if (settled.error) return { ok: false, error: settled.error };
  if (settled.balance > 0 && !cart.ownerId) return { ok: false, error: 'owner' };
  const { takes, short } = takeStock(figures.lines, productsById, lots, onHand, date);
  if (short.length && !confirmOver) return { ok: false, needsConfirm: short };
  const billId = ids.bill;
  const bill = {
    id: billId, date, at, ownerId: cart.ownerId ?? null, vetId: cart.vetId ?? '', lines: figures.lines,
    discount: cart.discount ?? null, totalSatang: figures.totals.total, paidSatang: settled.paid, dueSatang: settled.balance,
    status: settled.balance > 0 ? 'due' : 'paid', voided: null, overStock: short,
  };
  const changes = [
    { op: 'put', kind: 'bills', record: bill },
    ...payments.map((p) => ({ op: 'put', kind: 'payments', record: paymentRecord(billId, p, date, at) })),
    ...soldMovements({ takes, short, billId, date, at }),
  ];
  if (settled.balance > 0) changes.push({ op: 'patch', kind: 'owners', id: cart.ownerId, add: { creditSatang: settled.balance } });
  return { ok: true, changes, bill, change: settled.change, balance: settled.balance };
}

function paymentRecord(billId, p, date, at) {
  const tender = p.tendered ?? p.satang;
  return { billId, method: p.method, amountSatang: p.satang, tenderSatang: tender, changeSatang: tender - p.satang, date, at };
}

/* Paying (part of) a bill's balance later: the payment, the bill's figures
   moved by increments against the revision that was shown (two people
   taking the same balance at once: the second is refused), the owner's
   balance lowered. {ok: true, changes, change} or {ok: false, error}. */
export function balanceChanges(bill, payment, { date, at }) {
  if (bill.status !== 'due') return { ok: false, error: 'notDue' };
  const settled = settle(bill.dueSatang, [payment]);
  if (settled.error) return { ok: false, error: settled.error };
  const changes = [
    { op: 'put', kind: 'payments', record: paymentRecord(bill.id, payment, date, at) },
    {
      op: 'patch', kind: 'bills', id: bill.id, base: bill.rev,
      add: { paidSatang: settled.paid, dueSatang: -settled.paid }, set: { status: settled.balance > 0 ? 'due' : 'paid' },
    },
  ];
  if (bill.ownerId) changes.push({ op: 'patch', kind: 'owners', id: bill.ownerId, add: { creditSatang: -settled.paid } });
  return { ok: true, changes, change: settled.change };
}

/* Voiding a bill: marked void (never deleted), its sold stock put back by
   movements of the type 'returned' to the lots it came from, what was still
   due taken off the owner's balance. `movements` are the bill's own. */
export function voidChanges(bill, movements, { reason, by, date, at }) {
  const changes = [{ op: 'patch', kind: 'bills', id: bill.id, base: bill.rev, set: { status: 'void', voided: { at, by, reason } } }];
  for (const m of movements) {
    if (m.type !== 'sold') continue;
    changes.push({ op: 'put', kind: 'movements', record: { productId: m.productId, lotId: m.lotId ?? null, type: 'returned', qty: -m.qty, reason, billId: bill.id, date, at } });
  }
  if (bill.ownerId && bill.dueSatang > 0) changes.push({ op: 'patch', kind: 'owners', id: bill.ownerId, add: { creditSatang: -bill.dueSatang } });
  return changes;
}

/* What voiding a bill gives back: what was paid per method goes back the
   same way (cash from the drawer, a transfer by transfer, a card payment to
   the card), and what was still due is taken off the owner's balance.
   `payments` are the bill's own. {paid: [{method, satang}], refunds:
   [{method, satang}] (what is positive of it), refundTotal, dueCleared}. */
export function voidRefunds(bill, payments) {
  const paid = paidByMethod(payments);
  const refunds = paid.filter((r) => r.satang > 0);
  return {
    paid, refunds, refundTotal: refunds.reduce((sum, r) => sum + r.satang, 0),
    dueCleared: bill.ownerId && bill.dueSatang > 0 ? bill.dueSatang : 0,
  };
}

/* A discount as typed: "10%" (a percentage) or a baht amount ("50",
   "12.50"); empty is none. {ok: true, discount|null} or {ok: false}. */
export function readDiscount(text) {
  const t = String(text ?? '').trim();
  if (t === '' || t === '0') return { ok: true, discount: null };
  const percent = /^(\d{1,3}(?:\.\d{1,2})?)\s*%$/.exec(t);
  if (percent) {
    const p = Number(percent[1]);
    return p <= 100 ? { ok: true, discount: { kind: 'percent', percent: p } } : { ok: false };
  }
  const satang = parseBaht(t);
  return satang === null ? { ok: false } : { ok: true, discount: satang ? { kind: 'amount', satang } : null };
}

// A discount as the user typed it, for the field that shows it again.
export function discountText(discount) {
  if (!discount) return '';
  return discount.kind === 'percent' ? `${discount.percent}%` : formatBaht(discount.satang);
}

/* A quantity as typed ("2", "0.5"): a positive number of at most three
   decimals, or null. */
export function readQuantity(text) {
  const t = String(text ?? '').trim().replace(',', '.');
  if (!/^\d+(\.\d{1,3})?$/.test(t)) return null;
  const q = Number(t);
  return q > 0 ? q : null;
}
