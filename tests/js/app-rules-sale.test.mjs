import { test } from 'node:test';
import assert from 'node:assert/strict';
import { billTotals, discountOn, lineAmount, settle, shareOut } from '../../frontend/app/rules/bill.js';
import { chooseLots, expiryState, movementProblem, onHandByLot, reorderList } from '../../frontend/app/rules/stock.js';
import { closeDifference, countedCash, expectedCash } from '../../frontend/app/rules/cash-close.js';

test('line amounts and discounts round to the nearest satang, halves away from zero', () => {
  const lines = [
    [12550, 1, 12550], [12550, 0.5, 6275], [333, 0.5, 167], [1999, 3, 5997], [100, 0.001, 0],
    [101, 2.005, 203], [0, 4, 0], [100, 0, null], [100, -1, null], [100, 0.0001, null], [-5, 1, null], [1.5, 1, null],
  ];
  for (const [unit, qty, amount] of lines) assert.equal(lineAmount(unit, qty), amount, `${unit} x ${qty}`);
  const discounts = [
    [10000, { kind: 'percent', percent: 10 }, 1000], [333, { kind: 'percent', percent: 50 }, 167],
    [1000, { kind: 'amount', satang: 5000 }, 1000], [1000, null, 0], [1000, { kind: 'percent', percent: 100 }, 1000],
    [1000, { kind: 'percent', percent: 101 }, null], [1000, { kind: 'amount', satang: -1 }, null],
    [1000, { kind: 'percent', percent: Number.NaN }, null], [1000, { kind: 'other' }, null],
  ];
  for (const [amount, d, expected] of discounts) assert.equal(discountOn(amount, d), expected, JSON.stringify(d));
});

test('a bill discount is shared over the lines so the lines always add up to the total', () => {
  const bill = billTotals([
    { unitSatang: 10000, qty: 1 },
    { unitSatang: 3333, qty: 3, discount: { kind: 'amount', satang: 99 } },
    { unitSatang: 101, qty: 1 },
  ], { kind: 'percent', percent: 7 });
  assert.equal(bill.ok, true);
  assert.equal(bill.subtotal, 10000 + 9900 + 101);
  assert.equal(bill.discount, 1400); // 7 % of 200.01 baht is 14.0007 baht
  assert.equal(bill.total, bill.subtotal - bill.discount);
  assert.equal(bill.lines.reduce((s, l) => s + l.net, 0), bill.total);
  assert.deepEqual(bill.lines.map((l) => l.billDiscount), [700, 693, 7]);
  // Many small lines and an awkward discount: still exact.
  for (const [n, unit, off] of [[7, 101, 100], [30, 1, 29], [3, 100, 1]]) {
    const b = billTotals(Array.from({ length: n }, () => ({ unitSatang: unit, qty: 1 })), { kind: 'amount', satang: off });
    assert.equal(b.lines.reduce((s, l) => s + l.net, 0), b.total, `${n} lines`);
    assert.equal(b.total, n * unit - off);
  }
  assert.deepEqual(shareOut(10, [1, 1, 1]), [4, 3, 3]);
  assert.deepEqual(shareOut(5, [0, 0]), [0, 0]);
  // The first faulty line is named.
  assert.deepEqual(billTotals([{ unitSatang: 100, qty: 1 }, { unitSatang: 100, qty: 0 }]), { ok: false, line: 1, error: 'quantity' });
  assert.deepEqual(billTotals([{ unitSatang: 100, qty: 1 }], { kind: 'percent', percent: 120 }), { ok: false, line: -1, error: 'discount' });
  assert.deepEqual(billTotals([]).total, 0);
});

test('payments: change from cash tendered, part payment leaves a balance', () => {
  const cases = [
    ['exact cash', 50000, [{ method: 'cash', satang: 50000, tendered: 100000 }], { paid: 50000, change: 50000, balance: 0 }],
    ['part payment', 50000, [{ method: 'transfer', satang: 20000 }], { paid: 20000, change: 0, balance: 30000 }],
    ['split', 50000, [{ method: 'card', satang: 30000 }, { method: 'cash', satang: 20000, tendered: 20000 }], { paid: 50000, change: 0, balance: 0 }],
    ['nothing paid', 50000, [], { paid: 0, change: 0, balance: 50000 }],
    ['overpaid', 50000, [{ method: 'transfer', satang: 60000 }], { error: 'overpaid' }],
    ['short tender', 50000, [{ method: 'cash', satang: 50000, tendered: 40000 }], { error: 'tendered' }],
    ['tender on a card', 50000, [{ method: 'card', satang: 50000, tendered: 60000 }], { error: 'tendered' }],
    ['zero amount', 50000, [{ method: 'cash', satang: 0 }], { error: 'amount' }],
    ['unknown method', 50000, [{ method: 'cheque', satang: 100 }], { error: 'method' }],
  ];
  for (const [name, due, payments, expected] of cases) assert.deepEqual(settle(due, payments), expected, name);
});

test('stock on hand is the sum of movements; sales take the lot that expires first', () => {
  const movements = [
    { lotId: 'L1', type: 'received', qty: 10 }, { lotId: 'L1', type: 'sold', qty: -2.5 },
    { lotId: 'L2', type: 'received', qty: 0.1 }, { lotId: 'L2', type: 'received', qty: 0.2 },
    { lotId: 'L1', type: 'adjusted', qty: -1, reason: 'แตก' },
  ];
  assert.deepEqual(onHandByLot(movements), { '*': 6.8, L1: 6.5, L2: 0.3 });
  for (const [m, problem] of [
    [{ type: 'received', qty: 1 }, ''], [{ type: 'received', qty: -1 }, 'qty'], [{ type: 'sold', qty: 1 }, 'qty'],
    [{ type: 'adjusted', qty: -1 }, 'reason'], [{ type: 'adjusted', qty: 2, reason: 'นับใหม่' }, ''],
    [{ type: 'stolen', qty: -1 }, 'type'], [{ type: 'expired', qty: 0 }, 'qty'],
  ]) assert.equal(movementProblem(m), problem, JSON.stringify(m));

  const today = '2026-12-17';
  for (const [expiry, state] of [['2026-12-16', 'exp'], ['2026-12-17', 'soon'], ['2027-02-15', 'soon'], ['2027-02-16', ''], ['', '']]) {
    assert.equal(expiryState(expiry, today), state, expiry);
  }
  const lots = [
    { id: 'late', expiry: '2028-01-01', onHand: 10 }, { id: 'none', expiry: '', onHand: 10 },
    { id: 'first', expiry: '2027-01-01', onHand: 3 }, { id: 'expired', expiry: '2026-12-01', onHand: 50 },
    { id: 'empty', expiry: '2026-12-20', onHand: 0 },
  ];
  assert.deepEqual(chooseLots(lots, 5, today), { takes: [{ lotId: 'first', qty: 3 }, { lotId: 'late', qty: 2 }], short: 0 });
  assert.deepEqual(chooseLots(lots, 25, today).short, 2);
  assert.deepEqual(chooseLots(lots, 25, today).takes.map((t) => t.lotId), ['first', 'late', 'none']);

  const products = [
    { id: 'a', name: 'ก', reorderLevel: 5 }, { id: 'b', name: 'ข', reorderLevel: 5 },
    { id: 'c', name: 'ค' }, { id: 'd', name: 'ง', reorderLevel: 1, retired: true },
    { id: 'e', name: 'จ', reorderLevel: 0 }, { id: 'f', name: 'ฉ', reorderLevel: 3, type: 'service' },
  ];
  const onHand = { a: 5, b: 2, c: 0, d: 0, e: 0, f: 0 };
  assert.deepEqual(reorderList(products, (id) => onHand[id]).map((r) => r.product.id), ['b', 'a']);
});

test('the day close counts Thai notes and coins against the expected cash', () => {
  const counts = { 100000: 3, 50000: 1, 2000: 4, 1000: 2, 25: 3 };
  assert.equal(countedCash(counts), 300000 + 50000 + 8000 + 2000 + 75);
  assert.equal(countedCash({ 100000: -1 }), null);
  assert.equal(countedCash({ 500: 1.5 }), null);
  const expected = expectedCash({ float: 200000, cashIn: 180000, cashRefunded: 20000, paidOut: 1000 });
  assert.equal(expected, 359000);
  assert.equal(closeDifference(360075, expected), 1075);
  assert.equal(closeDifference(358000, expected), -1000);
});

test('an expired lot is written off by what it has on hand, nothing else is', async () => {
  const { expiryWriteOff } = await import('../../frontend/app/rules/stock.js');
  const lot = { id: 'l1', productId: 'p1', expiry: '2026-12-16' };
  const cases = [
    ['expired yesterday', lot, 4.5, { productId: 'p1', lotId: 'l1', type: 'expired', qty: -4.5, reason: '', billId: null, date: '2026-12-17', at: 7 }],
    ['expires today', { ...lot, expiry: '2026-12-17' }, 4, null],
    ['nothing left', lot, 0, null],
    ['below zero', lot, -1, null],
    ['no expiry', { ...lot, expiry: '' }, 3, null],
  ];
  for (const [name, l, onHand, expected] of cases) assert.deepEqual(expiryWriteOff(l, onHand, '2026-12-17', 7), expected, name);
});

test('discounts and quantities as typed at the till', async () => {
  const { readDiscount, discountText, readQuantity } = await import('../../frontend/app/rules/sale.js');
  const discounts = [
    ['', null], ['0', null], ['10%', { kind: 'percent', percent: 10 }], ['12.5 %', { kind: 'percent', percent: 12.5 }],
    ['100%', { kind: 'percent', percent: 100 }], ['50', { kind: 'amount', satang: 5000 }], ['1,250.50', { kind: 'amount', satang: 125050 }],
    ['101%', undefined], ['-5', undefined], ['ห้าสิบ', undefined], ['1.005', undefined],
  ];
  for (const [text, expected] of discounts) {
    const read = readDiscount(text);
    if (expected === undefined) assert.equal(read.ok, false, text);
    else assert.deepEqual(read, { ok: true, discount: expected }, text);
    if (read.ok && read.discount) assert.deepEqual(readDiscount(discountText(read.discount)), read, `${text} shown again`);
  }
  for (const [text, qty] of [['2', 2], ['0.5', 0.5], ['1,25', 1.25], ['0.125', 0.125], ['0', null], ['0.0001', null], ['-1', null], ['2x', null]]) {
    assert.equal(readQuantity(text), qty, text);
  }
});

test('a sale\'s change set: figures, lots across lines and packages, payments, the balance and what is short', async () => {
  const { saleChanges, balanceChanges } = await import('../../frontend/app/rules/sale.js');
  const products = [
    { id: 'pill', name: 'ยา', unit: 'เม็ด', priceSatang: 1000, type: 'good', items: [] },
    { id: 'exam', name: 'ตรวจ', unit: 'ครั้ง', priceSatang: 20000, type: 'service', items: [] },
    { id: 'pack', name: 'ชุดวัคซีน', unit: 'ชุด', priceSatang: 50000, type: 'package', items: [{ productId: 'pill', qty: 2 }, { productId: 'exam', qty: 1 }] },
  ];
  const productsById = new Map(products.map((p) => [p.id, p]));
  const lots = new Map([['pill', [{ id: 'old', expiry: '2026-01-01' }, { id: 'soon', expiry: '2026-04-01' }, { id: 'late', expiry: '2027-01-01' }]]]);
  const onHand = { lots: { old: 50, soon: 3, late: 10 } };
  const base = { productsById, lots, onHand, ids: { bill: 'b1' }, date: '2026-03-01', at: 9 };
  const cart = { ownerId: 'o1', discount: null, lines: [{ productId: 'pill', qty: 2 }, { productId: 'pack', qty: 1 }, { productId: 'exam', qty: 1 }] };
  const sale = saleChanges({ ...base, cart, payments: [{ method: 'card', satang: 50000 }] });
  assert.equal(sale.ok, true);
  // The expired lot is never taken; the lot expiring first is, then the next, the package's pills included.
  assert.deepEqual(sale.bill.lines.map((l) => l.lots), [[{ lotId: 'soon', qty: 2 }], [{ lotId: 'soon', qty: 1 }, { lotId: 'late', qty: 1 }], []]);
  assert.deepEqual([sale.bill.totalSatang, sale.bill.paidSatang, sale.bill.dueSatang, sale.bill.status], [72000, 50000, 22000, 'due']);
  assert.deepEqual(sale.changes.map((c) => `${c.op} ${c.kind}`), ['put bills', 'put payments', 'put movements', 'put movements', 'put movements', 'patch owners']);
  assert.deepEqual(sale.changes.at(-1).add, { creditSatang: 22000 });
  const cases = [
    // [what, cart change, payments, expected]
    ['a balance needs a customer', { ownerId: null }, [{ method: 'cash', satang: 100 }], { error: 'owner' }],
    ['more than is due', {}, [{ method: 'cash', satang: 72001 }], { error: 'overpaid' }],
    ['an empty cart', { lines: [] }, [], { error: 'empty' }],
    ['a product gone', { lines: [{ productId: 'x', qty: 1 }] }, [], { error: 'product' }],
    ['beyond the stock', { lines: [{ productId: 'pill', qty: 14 }] }, [{ method: 'cash', satang: 14000 }], { needsConfirm: [{ productId: 'pill', qty: 1 }] }],
  ];
  for (const [what, change, payments, expected] of cases) {
    const out = saleChanges({ ...base, cart: { ...cart, ...change }, payments });
    assert.equal(out.ok, false, what);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(out[k], v, what);
  }
  // Paid in full with cash handed over: the change, no balance, no owner patch.
  const cash = saleChanges({ ...base, cart, payments: [{ method: 'cash', satang: 72000, tendered: 100000 }] });
  assert.deepEqual([cash.change, cash.balance, cash.bill.status, cash.changes.some((c) => c.kind === 'owners')], [28000, 0, 'paid', false]);
  assert.deepEqual(cash.changes[1].record, { billId: 'b1', method: 'cash', amountSatang: 72000, tenderSatang: 100000, changeSatang: 28000, date: '2026-03-01', at: 9 });
  // A later payment of the balance: refused when it is more than is due or the bill has nothing due.
  const bill = { ...sale.bill, rev: 1 };
  assert.equal(balanceChanges(bill, { method: 'cash', satang: 22001 }, { date: '2026-03-02', at: 10 }).error, 'overpaid');
  assert.equal(balanceChanges({ ...bill, status: 'paid' }, { method: 'cash', satang: 1 }, { date: '2026-03-02', at: 10 }).error, 'notDue');
});

test('the PromptPay payload of the clinic\'s id and the amount', async () => {
  const { promptPayPayload, promptPayTarget } = await import('../../frontend/app/rules/promptpay.js');
  assert.deepEqual(promptPayTarget('081-234-5678'), { type: 'MSISDN', target: '0812345678' });
  assert.deepEqual(promptPayTarget('1 2345 67890 12 3'), { type: 'NATID', target: '1234567890123' });
  for (const bad of ['', '12345', '1812345678', '081234567x']) assert.equal(promptPayTarget(bad), null, bad);
  const payload = promptPayPayload('0812345678', 3050);
  // EMVCo: the PromptPay AID, the phone as 0066 and nine digits, baht, Thailand, the amount, and a CRC.
  assert.match(payload, /^000201010212/);
  assert.ok(payload.includes('0016A000000677010111') && payload.includes('01130066812345678') && payload.includes('5303764'));
  assert.ok(payload.includes('540530.50') && payload.includes('5802TH'));
  assert.match(payload, /6304[0-9A-F]{4}$/);
  assert.equal(promptPayPayload('0812345678', 0), null);
});

test('a void gives back what was paid, each method its own way, and clears what was still due', async () => {
  const { voidRefunds } = await import('../../frontend/app/rules/sale.js');
  const bill = { id: 'b1', ownerId: 'o1', totalSatang: 30000, paidSatang: 26000, dueSatang: 4000 };
  const cases = [
    { payments: [], paid: [], refunds: [], refundTotal: 0 },
    { payments: [{ method: 'cash', amountSatang: 20000, tenderSatang: 50000, changeSatang: 30000 }, { method: 'transfer', amountSatang: 6000 }],
      paid: [{ method: 'cash', satang: 20000 }, { method: 'transfer', satang: 6000 }], refundTotal: 26000 },
    // Two cash payments add up; the change handed over is no part of it.
    { payments: [{ method: 'cash', amountSatang: 1000 }, { method: 'card', amountSatang: 5000 }, { method: 'cash', amountSatang: 2000 }],
      paid: [{ method: 'cash', satang: 3000 }, { method: 'card', satang: 5000 }], refundTotal: 8000 },
  ];
  for (const c of cases) {
    const r = voidRefunds(bill, c.payments);
    assert.deepEqual(r.paid, c.paid);
    assert.deepEqual(r.refunds, c.refunds ?? c.paid);
    assert.equal(r.refundTotal, c.refundTotal);
    assert.equal(r.dueCleared, 4000);
  }
  assert.equal(voidRefunds({ ...bill, ownerId: null }, []).dueCleared, 0, 'a walk-in owes nothing to clear');
  assert.equal(voidRefunds({ ...bill, dueSatang: 0 }, []).dueCleared, 0);
});
