import { test } from 'node:test';
import assert from 'node:assert/strict';
import { medicinesDispensed, movementTotals, netLineAmounts, registerRows, salesSummary, stockValue } from '../../frontend/app/rules/reports.js';
import { cashOfDay } from '../../frontend/app/rules/cash-close.js';

// A small day: three products, three bills (one voided), payments by three methods.
const products = {
  exam: { category: 'household', type: 'service', drug: null, register: '' },
  amox: { category: 'controlled', type: 'good', drug: { dose: '1' }, register: 'dangerous' },
  food: { category: 'supplement', type: 'good', drug: null, register: '' },
};
const line = (productId, qty, amountSatang, extra = {}) => ({ productId, name: productId, unit: 'u', qty, amountSatang, petId: null, ...extra });
const bills = [
  // 100 baht of discount on the whole bill, shared 300:100 over its lines
  { id: 'b1', no: 1, date: '2026-12-17', vetId: 'vetA', status: 'paid', totalSatang: 30000,
    lines: [line('exam', 1, 30000), line('amox', 10, 10000)] },
  { id: 'b2', no: 2, date: '2026-12-17', vetId: 'vetB', status: 'due', totalSatang: 15001,
    lines: [line('food', 1, 15001), line('amox', 0.5, 0)] },
  { id: 'b3', no: 3, date: '2026-12-17', vetId: 'vetA', status: 'void', totalSatang: 99900,
    lines: [line('amox', 99, 99900)] },
];
const payments = [
  { billId: 'b1', method: 'cash', amountSatang: 20000 },
  { billId: 'b1', method: 'transfer', amountSatang: 10000 },
  { billId: 'b2', method: 'card', amountSatang: 5000 },
  { billId: 'b3', method: 'cash', amountSatang: 99900 },
];

test('sales by category, payment method and veterinarian add up to the day, voided bills nowhere', () => {
  const s = salesSummary({ bills, payments, products });
  assert.equal(s.total, 45001);
  assert.equal(s.bills, 2);
  assert.deepEqual(s.byCategory, [
    { key: 'household', satang: 22500 }, { key: 'supplement', satang: 15001 }, { key: 'controlled', satang: 7500 },
  ]);
  assert.equal(s.byCategory.reduce((sum, r) => sum + r.satang, 0), s.total);
  assert.deepEqual(s.byMethod, [{ key: 'cash', satang: 20000 }, { key: 'transfer', satang: 10000 }, { key: 'card', satang: 5000 }]);
  assert.equal(s.paid, 35000);
  assert.deepEqual(s.byVet, [{ key: 'vetA', satang: 30000 }, { key: 'vetB', satang: 15001 }]);
  // A product no longer known is counted under the empty category, not dropped.
  const lost = salesSummary({ bills: [bills[1]], payments: [], products: {} });
  assert.deepEqual(lost.byCategory, [{ key: '', satang: 15001 }]);
  assert.deepEqual(salesSummary({}), { total: 0, bills: 0, paid: 0, byCategory: [], byMethod: [], byVet: [] });
});

test('a bill discount shared over the lines keeps the lines adding up to the total', () => {
  for (const [amounts, total] of [[[101, 101, 101], 300], [[1, 0, 1], 1], [[500], 500], [[333, 333], 700]]) {
    const nets = netLineAmounts({ totalSatang: total, lines: amounts.map((a) => ({ amountSatang: a })) });
    assert.equal(nets.reduce((s, n) => s + n, 0), Math.min(total, amounts.reduce((s, a) => s + a, 0)), JSON.stringify(amounts));
    assert.ok(nets.every((n) => n >= 0));
  }
});

test('stock value at each lot\'s cost, lots out of stock left out', () => {
  const lots = [
    { id: 'l1', productId: 'amox', costSatang: 300 },
    { id: 'l2', productId: 'amox', costSatang: 350 },
    { id: 'l3', productId: 'food', costSatang: 12000 },
    { id: 'l4', productId: 'food', costSatang: 11000 },
    { id: 'l5', productId: 'vac', costSatang: 333 },
  ];
  const v = stockValue(lots, { l1: 10, l2: 0.5, l3: 2, l4: 0, l5: -1 });
  assert.deepEqual(v.byProduct, [
    { productId: 'food', qty: 2, satang: 24000 },
    { productId: 'amox', qty: 10.5, satang: 3175 },
  ]);
  assert.equal(v.total, 27175);
  assert.deepEqual(stockValue([], {}), { total: 0, byProduct: [] });
});

test('movements per product and type, medicines dispensed and a register\'s rows', () => {
  const totals = movementTotals([
    { productId: 'amox', type: 'received', qty: 100 },
    { productId: 'amox', type: 'sold', qty: -10.5 },
    { productId: 'amox', type: 'adjusted', qty: -0.1, reason: 'แตก' },
    { productId: 'amox', type: 'adjusted', qty: -0.2, reason: 'แตก' },
    { productId: 'food', type: 'returned', qty: 1 },
  ]);
  assert.deepEqual(totals[0], { productId: 'amox', net: 89.2, received: 100, sold: -10.5, returned: 0, adjusted: -0.3, expired: 0 });
  assert.equal(totals[1].net, 1);

  assert.deepEqual(medicinesDispensed(bills, products), [{ productId: 'amox', name: 'amox', unit: 'u', qty: 10.5, bills: 2 }]);
  const reg = registerRows(bills, products, 'dangerous');
  assert.deepEqual(reg.map((r) => [r.billNo, r.qty]), [[1, 10], [2, 0.5]]);
  assert.deepEqual(registerRows(bills, products, 'controlled'), []);
});

test('the day\'s cash: cash taken less cash given back for bills voided that day', () => {
  const r = cashOfDay({ dayPayments: payments, voidedPayments: payments.filter((p) => p.billId === 'b3') });
  assert.deepEqual(r, { cashIn: 119900, cashRefunded: 99900, refunds: [{ method: 'cash', satang: 99900 }] });
  assert.deepEqual(cashOfDay({}), { cashIn: 0, cashRefunded: 0, refunds: [] });
});

test('the day\'s refunds by method: a voided bill\'s transfer and card payments go back the way they came, outside the drawer', () => {
  const voidedPayments = [
    { billId: 'v1', method: 'cash', amountSatang: 20000 }, { billId: 'v1', method: 'transfer', amountSatang: 6000 },
    { billId: 'v2', method: 'card', amountSatang: 15050 }, { billId: 'v2', method: 'transfer', amountSatang: 1000 },
  ];
  const r = cashOfDay({ dayPayments: [], voidedPayments });
  assert.equal(r.cashRefunded, 20000, 'only cash leaves the drawer');
  assert.deepEqual(r.refunds, [{ method: 'cash', satang: 20000 }, { method: 'transfer', satang: 7000 }, { method: 'card', satang: 15050 }]);
});

test('a package sold counts once: its line under its own category, its items\' stock moved apart and not sold again', () => {
  const products = {
    pkg: { id: 'pkg', type: 'package', category: 'household', items: [{ productId: 'med', qty: 2 }] },
    med: { id: 'med', type: 'good', category: 'controlled', drug: { dose: '1' } },
  };
  const bills = [{ id: 'p1', no: 1, date: '2026-12-17', vetId: '', status: 'paid', totalSatang: 50000, discount: null,
    lines: [{ productId: 'pkg', name: 'ชุด', unit: 'ชุด', qty: 2, unitSatang: 25000, discount: null, amountSatang: 50000, petId: null }] }];
  const s = salesSummary({ bills, payments: [{ billId: 'p1', method: 'cash', amountSatang: 50000 }], products });
  assert.equal(s.total, 50000);
  assert.deepEqual(s.byCategory, [{ key: 'household', satang: 50000 }]);
  assert.deepEqual(medicinesDispensed(bills, products), []);
});
