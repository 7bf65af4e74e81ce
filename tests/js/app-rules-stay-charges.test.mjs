// A stay at the point of sale: the nights counted on the clinic's calendar,
// the doses given charged from the products their orders name, the deposit
// counted against the charges (a balance left, or the rest given back), and
// a discharge tried again refused whole by the store.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  carriedMoney, depositChange, dischargeChanges, paidBefore, productsByName, stayBillId, stayBillIdAt, stayBilling, stayCart, stayNights,
} from '../../frontend/app/rules/stay-charges.js';
import { voidChanges } from '../../frontend/app/rules/sale.js';
import { validateBill, validatePayment } from '../../frontend/app/rules/validate.js';
import { cashOfDay } from '../../frontend/app/rules/cash-close.js';
import { salesSummary } from '../../frontend/app/rules/reports.js';
import { openTestStore, owner } from './lib/store-fixture.mjs';
import { TODAY, product, stocked } from './lib/sale-fixture.mjs';

const bkk = (text) => Date.parse(`${text}+07:00`);

test('nights of a stay are counted on the clinic\'s calendar, at least one', () => {
  const cases = [
    ['same day', '2026-12-17T09:00', '2026-12-17T18:00', 1],
    ['an hour across midnight', '2026-12-17T23:30', '2026-12-18T00:30', 1],
    ['two midnights in 25 hours', '2026-12-16T23:59', '2026-12-18T00:01', 2],
    ['three days to the hour', '2026-12-17T08:00', '2026-12-20T08:00', 3],
    ['across the year', '2026-12-31T20:00', '2027-01-02T09:00', 2],
  ];
  for (const [name, from, to, nights] of cases) assert.equal(stayNights(bkk(from), bkk(to)), nights, name);
  // 23:59 and 00:01 in Bangkok are one UTC day apart from what the UTC calendar says.
  const from = bkk('2026-12-16T23:59');
  const to = bkk('2026-12-18T00:01');
  assert.equal(new Date(from).toISOString().slice(0, 10), '2026-12-16');
  assert.equal(new Date(to).toISOString().slice(0, 10), '2026-12-17');
  assert.equal(stayNights(from, to, 'UTC'), 1);
});

const RATE = { ...product({ name: 'ฝากเลี้ยง/พักรักษา (ต่อวัน)', type: 'service', unit: 'วัน', priceSatang: 40000 }), id: 'rate' };
const AMOXY = { ...product({ name: 'Amoxicillin 250 mg', priceSatang: 1500 }), id: 'amoxy' };
const FLUID = { ...product({ name: 'ให้สารน้ำ', type: 'service', priceSatang: 20000 }), id: 'fluid' };
const OLD = { ...product({ name: 'ยาเก่า', retired: true }), id: 'old' };
const PRODUCTS = [RATE, AMOXY, FLUID, OLD];
const byId = new Map(PRODUCTS.map((p) => [p.id, p]));

const admission = (over = {}) => ({
  id: 'adm1', petId: 'pet1', ownerId: 'own1', cageId: 'c1', status: 'in', admittedAt: bkk('2026-12-15T18:00'),
  reason: 'ท้องเสีย', diagnosis: '', vetId: 'vet1', vetName: 'หมอ', expectedDays: 2, dischargedAt: 0, rateProductId: 'rate', ...over,
});

// Orders of the stay: Amoxicillin edited once (the first order ended and was
// replaced), fluids, and a task that names no product; one order of another pet.
const ORDERS = [
  { id: 'o1', admissionId: 'adm1', what: 'Amoxicillin 250 mg' },
  { id: 'o1b', admissionId: 'adm1', what: ' amoxicillin 250 MG ', replaces: 'o1' },
  { id: 'o2', admissionId: 'adm1', what: 'ให้สารน้ำ' },
  { id: 'o3', admissionId: 'adm1', what: 'เช็ดตา' },
  { id: 'o4', admissionId: 'adm1', what: 'ยาเก่า' },
  { id: 'x1', admissionId: 'adm2', what: 'Amoxicillin 250 mg' },
];
const dose = (orderId, key, skip = false, admissionId = 'adm1') => ({ id: `${admissionId}|${orderId}|${key}`, admissionId, orderId, key, skip });
const DOSES = [
  dose('o1', 'a'), dose('o1', 'b'), dose('o1b', 'a'), dose('o1b', 'b', true),
  dose('o2', 'a'), dose('o3', 'a'), dose('o4', 'a'), dose('x1', 'a', false, 'adm2'),
];

test('the stay\'s cart: the nights at the rate, one unit per dose given of an order naming a product, each dose once', () => {
  const { cart, uncharged } = stayCart({
    admission: admission(), rateProduct: RATE, orders: ORDERS, administrations: DOSES, byName: productsByName(PRODUCTS),
    dischargedAt: bkk('2026-12-18T10:00'),
  });
  assert.deepEqual(cart.lines.map((l) => [l.productId, l.qty, l.petId]), [['rate', 3, 'pet1'], ['amoxy', 3, 'pet1'], ['fluid', 1, 'pet1']]);
  assert.deepEqual(uncharged.sort(), ['ยาเก่า', 'เช็ดตา']);
  assert.equal(cart.ownerId, 'own1');
  const noRate = stayCart({ admission: admission(), rateProduct: null, orders: [], administrations: [], byName: new Map(), dischargedAt: Date.now() });
  assert.deepEqual(noRate.cart.lines, []);
});

function discharge({ deposit, lines, status = 'in', onHand = { lots: { lotA: 100 } }, confirmOver = false, ownerId = 'own1', again = null }) {
  return dischargeChanges({
    admission: admission({ status, ownerId }),
    cart: { ownerId: ownerId || null, vetId: 'vet1', discount: null, lines: lines.map(([productId, qty]) => ({ productId, qty, discount: null, petId: 'pet1' })) },
    productsById: byId, lots: new Map([['amoxy', [{ id: 'lotA', expiry: '2027-06-01' }]]]), onHand, deposit,
    confirmOver, date: '2026-12-18', at: bkk('2026-12-18T10:00'), again,
  });
}

const kindsOf = (built) => built.changes.map((c) => `${c.op}:${c.kind}`);

test('the deposit against the charges: a balance left, paid exactly, the rest given back, or nothing to bill', () => {
  const lines = [['rate', 3], ['amoxy', 4]]; // 1,200 + 60 = 1,260 baht
  const cases = [
    { name: 'no deposit', deposit: 0, paid: 0, due: 126000, refund: 0, status: 'due' },
    { name: 'deposit below', deposit: 100000, paid: 100000, due: 26000, refund: 0, status: 'due' },
    { name: 'deposit equal', deposit: 126000, paid: 126000, due: 0, refund: 0, status: 'paid' },
    { name: 'deposit above', deposit: 200000, paid: 126000, due: 0, refund: 74000, status: 'paid' },
  ];
  for (const c of cases) {
    const built = discharge({ deposit: c.deposit, lines });
    assert.equal(built.ok, true, c.name);
    const { bill } = built;
    assert.deepEqual([bill.id, bill.totalSatang, bill.paidSatang, bill.dueSatang, bill.status], [stayBillId('adm1'), 126000, c.paid, c.due, c.status], c.name);
    assert.equal(validateBill({ ...bill, no: 1 }).ok, true, c.name);
    const refund = built.changes.find((x) => x.kind === 'payments');
    assert.equal(refund ? -refund.record.amountSatang : 0, c.refund, c.name);
    if (refund) assert.equal(validatePayment(refund.record).ok, true);
    // What was paid before less what went back is what the bill shows paid.
    assert.equal(c.deposit - c.refund, bill.paidSatang, c.name);
    const credit = built.changes.find((x) => x.kind === 'owners');
    assert.equal(credit?.add.creditSatang ?? 0, c.due, c.name);
    assert.deepEqual(built.changes[0], { op: 'patch', kind: 'admissions', id: 'adm1', set: { status: 'out', dischargedAt: bkk('2026-12-18T10:00') }, was: { status: 'in' } });
    assert.deepEqual(kindsOf(built).filter((k) => k === 'put:movements').length, 1, c.name);
  }
  // Nothing charged: no bill; a deposit goes back whole.
  const empty = discharge({ deposit: 50000, lines: [] });
  assert.equal(empty.bill, null);
  assert.deepEqual(kindsOf(empty), ['patch:admissions', 'put:payments']);
  assert.equal(empty.changes[1].record.amountSatang, -50000);
  assert.deepEqual(kindsOf(discharge({ deposit: 0, lines: [] })), ['patch:admissions']);
  // A balance with no owner to carry it is refused.
  assert.deepEqual(discharge({ deposit: 0, lines, ownerId: '' }), { ok: false, error: 'owner' });
});

test('a discharge tried again, a refund without its mark, doses beyond the stock', () => {
  assert.deepEqual(discharge({ deposit: 0, lines: [['rate', 1]], status: 'out' }), { ok: false, error: 'already' });
  assert.equal(validatePayment({ billId: 'b', method: 'cash', amountSatang: -100, tenderSatang: 0, changeSatang: 0, date: TODAY, at: 1 }).ok, false);
  assert.equal(validatePayment({ billId: 'b', method: 'cash', amountSatang: 100, tenderSatang: 0, changeSatang: 0, date: TODAY, at: 1, refund: true }).ok, false);
  const short = discharge({ deposit: 0, lines: [['amoxy', 5]], onHand: { lots: { lotA: 2 } } });
  assert.deepEqual(short, { ok: false, needsConfirm: [{ productId: 'amoxy', qty: 3 }] });
  const over = discharge({ deposit: 0, lines: [['amoxy', 5]], onHand: { lots: { lotA: 2 } }, confirmOver: true });
  assert.deepEqual(over.changes.filter((c) => c.kind === 'movements').map((c) => [c.record.lotId, c.record.qty]), [['lotA', -2], [null, -3]]);
  assert.deepEqual(over.bill.overStock, [{ productId: 'amoxy', qty: 3 }]);
});

test('in the store: admission with its deposit, one discharge, a second refused whole, the day\'s figures', async () => {
  const s = await openTestStore();
  const { saved: [own] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { product: drug } = await stocked(s, { name: 'Amoxicillin 250 mg', priceSatang: 1500 }, [{ lotNo: 'A', expiry: '2027-06-01', qty: 10 }]);
  const { saved: [rate] } = await s.commit([{ op: 'put', kind: 'products', record: product({ name: 'ค่าพัก', type: 'service', priceSatang: 40000 }) }]);
  const adm = { ...admission({ ownerId: own.id, rateProductId: rate.id }), id: 'adm-store' };
  await s.commit([
    { op: 'put', kind: 'admissions', record: adm },
    depositChange(adm.id, { method: 'cash', satang: 100000, tendered: 100000 }, { date: TODAY, at: 2 }),
  ]);
  await s.commit([{ op: 'put', kind: 'orders', record: { admissionId: adm.id, what: 'Amoxicillin 250 mg', dose: '1', route: 'PO', times: ['08:00'], everyHours: null, start: 1, end: null, days: 0, note: '', byName: '' } }]);
  const [order] = await s.query('orders', 'admissionId', { eq: adm.id });
  // the doses the order plans at 08:00 on its first three days (Bangkok)
  const planned = (i) => 3600000 + i * 24 * 3600000;
  await s.commit([true, false, false].map((skip, i) => ({ op: 'put', kind: 'administrations', record: {
    id: `${adm.id}|${order.id}|${planned(i)}`, admissionId: adm.id, orderId: order.id, key: String(planned(i)), due: planned(i), skip, note: '', at: i, byName: '' } })));

  const build = async (stored) => {
    const products = await s.query('products', 'name', null);
    const { cart } = stayCart({
      admission: stored, rateProduct: products.find((p) => p.id === stored.rateProductId), orders: await s.query('orders', 'admissionId', { eq: stored.id }),
      administrations: await s.query('administrations', 'admissionId', { eq: stored.id }), byName: productsByName(products),
      dischargedAt: bkk('2026-12-17T09:00'),
    });
    return dischargeChanges({
      admission: stored, cart, productsById: new Map(products.map((p) => [p.id, p])),
      lots: new Map([[drug.id, await s.query('lots', 'productId', { eq: drug.id })]]), onHand: await s.stockOnHand([drug.id]),
      deposit: paidBefore(await s.query('payments', 'billId', { eq: stayBillId(stored.id) })), date: TODAY, at: 3,
    });
  };
  const stale = await s.get('admissions', adm.id);
  const first = await build(stale);
  // Two nights (15th evening to 17th morning) and two doses given: 800 + 30 baht; the deposit of 1,000 leaves 170 to give back.
  assert.deepEqual([first.total, first.paid, first.due, first.refund], [83000, 83000, 0, 17000]);
  await s.commit(first.changes);
  // The same discharge again (a second PC that still showed the pet in, a double click): refused, nothing twice.
  const again = await build(stale);
  await assert.rejects(s.commit(again.changes), (err) => err.code === 'CONFLICT');
  // Even past the admission's check, the bill's fixed id stops a second bill.
  await assert.rejects(s.commit(again.changes.slice(1)), (err) => err.code === 'CONFLICT');
  const bills = await s.query('bills', 'ownerId', { eq: own.id });
  assert.equal(bills.length, 1);
  assert.deepEqual([bills[0].id, bills[0].no, bills[0].status, bills[0].paidSatang], [stayBillId(adm.id), 1, 'paid', 83000]);
  const payments = await s.query('payments', 'billId', { eq: bills[0].id });
  assert.equal(paidBefore(payments), bills[0].paidSatang);
  assert.equal((await s.stockOnHand([drug.id])).products[drug.id], 8);
  assert.equal((await s.get('owners', own.id)).creditSatang, 0);
  assert.equal((await s.get('admissions', adm.id)).status, 'out');
  // The drawer holds the deposit less what went back; the day's payments add up to its sales.
  const day = await s.query('payments', 'date', { eq: TODAY });
  assert.equal(cashOfDay({ dayPayments: day }).cashIn, 83000);
  const summary = salesSummary({ bills, payments: day, products: {} });
  assert.deepEqual([summary.total, summary.paid], [83000, 83000]);
  await s.close();
});

test('a stay\'s billing: the bill that stands, the voided ones, the id a bill made now takes; the money voided bills hold', () => {
  const bill = (n, status) => ({ id: stayBillIdAt('adm1', n), status });
  const cases = [
    ['never billed', [], null, [], 'stay-adm1'],
    ['billed', [bill(1, 'paid')], 'stay-adm1', [], 'stay-adm1-2'],
    ['voided', [bill(1, 'void')], null, ['stay-adm1'], 'stay-adm1-2'],
    ['voided and billed again', [bill(1, 'void'), bill(2, 'due')], 'stay-adm1-2', ['stay-adm1'], 'stay-adm1-3'],
    ['voided twice', [bill(1, 'void'), bill(2, 'void')], null, ['stay-adm1', 'stay-adm1-2'], 'stay-adm1-3'],
  ];
  for (const [name, bills, standing, voided, nextId] of cases) {
    const got = stayBilling('adm1', bills);
    assert.deepEqual([got.bill?.id ?? null, got.voided.map((b) => b.id), got.nextId], [standing, voided, nextId], name);
  }
  const pay = (billId, method, amountSatang) => ({ billId, method, amountSatang });
  assert.deepEqual(carriedMoney([bill(1, 'void')], [
    pay('stay-adm1', 'cash', 100000), pay('stay-adm1', 'cash', -17000), pay('stay-adm1', 'transfer', 5000),
    pay('stay-adm1', 'card', 3000), pay('stay-adm1', 'card', -3000), pay('other', 'cash', 999),
  ]), [{ billId: 'stay-adm1', method: 'cash', satang: 83000 }, { billId: 'stay-adm1', method: 'transfer', satang: 5000 }]);
  assert.deepEqual(discharge({ deposit: 0, lines: [['rate', 1]], status: 'in', again: { billing: stayBilling('adm1', [bill(1, 'void')]), payments: [] } }),
    { ok: false, error: 'notOut' });
  assert.deepEqual(discharge({ deposit: 0, lines: [['rate', 1]], status: 'out', again: { billing: stayBilling('adm1', [bill(1, 'paid')]), payments: [] } }),
    { ok: false, error: 'billed' });
});

test('in the store: a stay\'s bill voided and made again, numbered in sequence, the deposit carried, the day\'s takings unmoved', async () => {
  const s = await openTestStore();
  const { saved: [own] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { saved: [rate] } = await s.commit([{ op: 'put', kind: 'products', record: product({ name: 'ค่าพัก', type: 'service', priceSatang: 40000 }) }]);
  const adm = { ...admission({ ownerId: own.id, rateProductId: rate.id }), id: 'adm-again' };
  await s.commit([
    { op: 'put', kind: 'admissions', record: adm },
    depositChange(adm.id, { method: 'cash', satang: 50000, tendered: 50000 }, { date: TODAY, at: 2 }),
  ]);
  const products = new Map([[rate.id, rate]]);
  const bill = async (stored, again, at) => {
    const { cart } = stayCart({ admission: stored, rateProduct: rate, orders: [], administrations: [], byName: productsByName([rate]),
      dischargedAt: stored.dischargedAt || at });
    return dischargeChanges({ admission: stored, cart, productsById: products, lots: new Map(), onHand: { products: {}, lots: {} },
      deposit: paidBefore(await s.query('payments', 'billId', { eq: stayBillId(stored.id) })), date: TODAY, at, again });
  };
  const first = await bill(await s.get('admissions', adm.id), null, bkk('2026-12-17T09:00'));
  await s.commit(first.changes);
  // Two nights at 400: 800, 500 of it paid by the deposit, 300 on the owner's account.
  let made = await s.get('bills', stayBillId(adm.id));
  assert.deepEqual([made.no, made.totalSatang, made.paidSatang, made.dueSatang], [1, 80000, 50000, 30000]);
  assert.equal((await s.get('owners', own.id)).creditSatang, 30000);
  // The bill was wrong (a wrong rate, say) and is voided.
  await s.commit(voidChanges(made, [], { reason: 'ราคาผิด', by: 'owner', date: TODAY, at: 4 }));
  assert.equal((await s.get('owners', own.id)).creditSatang, 0);
  const readStay = async () => {
    const bills = [];
    for (let n = 1; ; n++) {
      const found = await s.get('bills', stayBillIdAt(adm.id, n));
      if (!found) break;
      bills.push(found);
    }
    return stayBilling(adm.id, bills);
  };
  const billing = await readStay();
  assert.equal(billing.bill, null);
  const payments = (await Promise.all(billing.voided.map((b) => s.query('payments', 'billId', { eq: b.id })))).flat();
  const second = await bill(await s.get('admissions', adm.id), { billing, payments }, bkk('2026-12-17T11:00'));
  assert.equal(second.ok, true);
  await s.commit(second.changes);
  const again = await s.get('bills', stayBillIdAt(adm.id, 2));
  assert.deepEqual([again.no, again.totalSatang, again.paidSatang, again.dueSatang, again.status], [2, 80000, 50000, 30000, 'due']);
  assert.equal((await s.get('admissions', adm.id)).status, 'out');
  assert.equal((await s.get('owners', own.id)).creditSatang, 30000);
  // Each bill's payments add up to what it shows as paid; the day's takings are the deposit alone.
  assert.equal(paidBefore(await s.query('payments', 'billId', { eq: again.id })), again.paidSatang);
  assert.equal(paidBefore(await s.query('payments', 'billId', { eq: stayBillId(adm.id) })), 0);
  const day = await s.query('payments', 'date', { eq: TODAY });
  assert.equal(cashOfDay({ dayPayments: day }).cashIn, 50000);
  // Billed again once more while that bill stands: refused before anything is written.
  const third = await bill(await s.get('admissions', adm.id), { billing: await readStay(), payments: [] }, bkk('2026-12-17T12:00'));
  assert.deepEqual(third, { ok: false, error: 'billed' });
  await s.close();
});
