// The store's side of the point of sale: bill numbers without gaps or
// repeats that never fall back, stock on hand as the sum of the movements,
// a sale committed whole or not at all, voids, and the rights and rules
// that hold whoever writes.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore as open, owner, ROLE_USERS } from './lib/store-fixture.mjs';
import { TODAY, product, saleOf, stocked } from './lib/sale-fixture.mjs';
import { balanceChanges, lotsOnHand, saleChanges, voidChanges } from '../../frontend/app/rules/sale.js';
import { KINDS } from '../../frontend/app/store/schema.js';
import { checkStores } from '../../frontend/app/rules/backup.js';

const cash = (satang, tendered) => ({ method: 'cash', satang, ...(tendered ? { tendered } : {}) });

async function refused(promise, code) {
  await assert.rejects(promise, (err) => err.code === code || assert.fail(`${err.code}: ${err.message}`));
}

test('bill numbers run on without gaps or repeats while change sets commit at once, a refused one taking none', async () => {
  const s = await open();
  const { product: p } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 100 }]);
  const sales = await Promise.all(Array.from({ length: 12 }, () => saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)])));
  // One of them is refused half-way (its owner does not exist): it must take no number.
  const doomed = await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)]);
  const results = await Promise.allSettled([
    ...sales.slice(0, 6).map((sale) => s.commit(sale.changes)),
    s.commit([...doomed.changes, { op: 'patch', kind: 'owners', id: 'nobody', add: { creditSatang: 1 } }]),
    ...sales.slice(6).map((sale) => s.commit(sale.changes)),
  ]);
  assert.deepEqual(results.map((r) => r.status), [...Array(6).fill('fulfilled'), 'rejected', ...Array(6).fill('fulfilled')]);
  const nos = (await s.query('bills', 'no', null, { limit: 100 })).map((b) => b.no);
  assert.deepEqual(nos, Array.from({ length: 12 }, (_, i) => i + 1));
  // A number is the store's: a change set may not give one.
  const own = await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)]);
  own.changes[0].record.no = 99;
  await refused(s.commit(own.changes), 'FORBIDDEN');
  await s.close();
});

test('after a restore the numbers go on from the highest ever given, never falling back', async () => {
  const s = await open();
  const { product: p } = await stocked(s);
  for (let i = 0; i < 3; i++) await s.commit((await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)])).changes);
  // The clinic's records as a backup carries them (derived records left out, the counters kept).
  const snapshot = await s.local.exportSnapshot();
  const stores = Object.fromEntries(KINDS.map((k) => [k, []]));
  for await (const page of snapshot.pages()) stores[page.kind].push(...page.records);
  // The sale's records as stored pass the strict checks a backup file's records pass.
  const checked = checkStores(stores);
  assert.equal(checked.ok, true, checked.message);
  assert.deepEqual(['products', 'lots', 'movements', 'bills', 'payments'].map((k) => checked.stores[k].length), [1, 1, 4, 3, 3]);
  const nextNo = async () => (await s.commit((await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)])).changes)).saved[0].no;
  // Bills 4 and 5 are made after the backup; restoring it must not give 4 again.
  assert.equal(await nextNo(), 4);
  assert.equal(await nextNo(), 5);
  await s.local.replaceAll(structuredClone(stores));
  assert.equal((await s.query('bills', null, null)).length, 3);
  assert.equal((await s.stockOnHand([p.id])).products[p.id], 7, 'stock on hand rebuilt from the restored movements');
  // The file knows numbers up to 3, but 4 and 5 were printed on receipts since: they are not given again.
  assert.equal(stores.meta.find((m) => m.id === 'counters').value.bill, 3);
  assert.equal(await nextNo(), 6);
  // A file whose counter ran ahead of everything (a bill numbered 9 that is not in the file) goes on from 10.
  stores.meta = stores.meta.map((m) => (m.id === 'counters' ? { ...m, value: { ...m.value, bill: 9 } } : m));
  await s.local.replaceAll(structuredClone(stores));
  assert.equal(await nextNo(), 10);
  // Into a fresh database (another PC): a file without a counter record goes on from its highest bill.
  const other = await open();
  stores.meta = stores.meta.filter((m) => m.id !== 'counters');
  await other.local.replaceAll(structuredClone({ ...stores, users: (await s.local.readPage('users', null, { limit: 100 })) }));
  const { saved: [b] } = await other.commit((await saleOf(other, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)])).changes);
  assert.equal(b.no, 4);
  await other.close();
  await s.close();
});

test('stock on hand is the sum of the movements, kept step by step and equal after a rebuild', async () => {
  const s = await open();
  const { product: a, lots: [a1, a2] } = await stocked(s, {}, [
    { lotNo: 'late', expiry: '2027-06-01', qty: 5 }, { lotNo: 'early', expiry: '2026-06-01', qty: 2.5 },
  ]);
  const { product: b, lots: [b1] } = await stocked(s, { name: 'วัคซีน' }, [{ lotNo: 'B', expiry: '', qty: 3 }]);
  const sale = await saleOf(s, { lines: [{ productId: a.id, qty: 3 }, { productId: b.id, qty: 1 }, { productId: a.id, qty: 0.5 }] }, [cash(13500)]);
  assert.equal(sale.ok, true, JSON.stringify(sale));
  // The lot that expires first is taken first, the two lines of one product drawing on one stock.
  assert.deepEqual(sale.bill.lines.map((l) => l.lots), [[{ lotId: a2.id, qty: 2.5 }, { lotId: a1.id, qty: 0.5 }], [{ lotId: b1.id, qty: 1 }], [{ lotId: a1.id, qty: 0.5 }]]);
  await s.commit(sale.changes);
  await s.commit([{ op: 'put', kind: 'movements', record: { productId: b.id, lotId: b1.id, type: 'adjusted', qty: -0.1, reason: 'แตก', billId: null, date: TODAY, at: 2 } }]);
  const expected = { products: { [a.id]: 4, [b.id]: 1.9 }, lots: { [a1.id]: 4, [a2.id]: 0, [b1.id]: 1.9 } };
  assert.deepEqual(await s.stockOnHand([a.id, b.id]), expected);
  await s.local.rebuildDerived();
  assert.deepEqual(await s.stockOnHand([a.id, b.id]), expected);
  // The same through the one JSON entry point.
  assert.deepEqual(await s.handle({ method: 'stockOnHand', args: [[b.id]] }, { userId: ROLE_USERS.cashier }),
    { ok: true, value: { products: { [b.id]: 1.9 }, lots: { [b1.id]: 1.9 } } });
  assert.deepEqual((await s.handle({ method: 'stockOnHand', args: [[1]] }, { userId: ROLE_USERS.cashier })).code, 'BAD_REQUEST');
  await s.close();
});

test('the stock record keeps each lot\'s expiry through every change of a lot, and a sale finds the lot that expires first in it', async () => {
  const { openDB } = await import('idb');
  const { freshName } = await import('./lib/store-fixture.mjs');
  const name = freshName();
  const s = await open({ name });
  const { product: p, lots: [late, early] } = await stocked(s, {}, [
    { lotNo: 'late', expiry: '2027-06-01', qty: 5 }, { lotNo: 'early', expiry: '2026-06-01', qty: 5 },
  ]);
  await stocked(s, { name: 'อื่น' }, [{ lotNo: 'X', expiry: '2026-04-01', qty: 1 }]);
  const onHand = () => s.stockOnHand([p.id], { lots: true });
  // The lots a sale of 6 takes, found from the stock record as the sale screen finds them.
  const firstTaken = async () => {
    const { lots, unlisted } = lotsOnHand([p.id], await onHand());
    const sale = saleChanges({ cart: { ownerId: null, lines: [{ productId: p.id, qty: 6 }] }, productsById: new Map([[p.id, p]]), lots,
      onHand: await onHand(), payments: [cash(18000)], ids: { bill: 'b' }, date: TODAY, at: 1 });
    return { unlisted, lots: sale.ok ? sale.bill.lines[0].lots.map((l) => l.lotId) : sale };
  };
  const both = (lateDate) => ({ [late.id]: { productId: p.id, expiry: lateDate }, [early.id]: { productId: p.id, expiry: '2026-06-01' } });
  assert.deepEqual((await onHand()).lotInfo, both('2027-06-01'));
  assert.deepEqual(await firstTaken(), { unlisted: [], lots: [early.id, late.id] });
  // A lot's date corrected: the stock record follows in the same change set, and so does the choice.
  await s.commit([{ op: 'patch', kind: 'lots', id: late.id, set: { expiry: '2026-05-01' } }]);
  assert.deepEqual((await onHand()).lotInfo, both('2026-05-01'));
  assert.deepEqual(await firstTaken(), { unlisted: [], lots: [late.id, early.id] });
  await s.local.rebuildDerived();
  assert.deepEqual((await onHand()).lotInfo, both('2026-05-01'));
  // Without the option the answer is as it always was.
  assert.deepEqual(Object.keys(await s.stockOnHand([p.id])), ['products', 'lots']);
  // A stock record kept before it held the dates: the lots are named for reading themselves.
  const raw = await openDB(name);
  const stock = await raw.get('meta', 'stock');
  delete stock.value.lotExpiry;
  await raw.put('meta', stock);
  raw.close();
  assert.deepEqual((await firstTaken()).unlisted.sort(), [late.id, early.id].sort());
  await s.close();
});

test('selling beyond the stock on hand is refused unless the sale says it was confirmed', async () => {
  const s = await open();
  const { product: p, lots: [lot] } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 2 }]);
  const cart = { lines: [{ productId: p.id, qty: 3 }] };
  const asked = await saleOf(s, cart, [cash(9000)]);
  assert.deepEqual(asked.needsConfirm, [{ productId: p.id, qty: 1 }]);
  // A sale built without the confirmation (an older screen, a phone) is refused by the store itself.
  const confirmed = await saleOf(s, cart, [cash(9000)], { confirmOver: true });
  const unconfirmed = structuredClone(confirmed.changes);
  unconfirmed[0].record.overStock = [];
  await refused(s.commit(unconfirmed), 'CONSTRAINT');
  assert.equal((await s.stockOnHand([p.id])).products[p.id], 2);
  const { saved: [bill] } = await s.commit(confirmed.changes);
  assert.deepEqual(bill.overStock, [{ productId: p.id, qty: 1 }]);
  assert.deepEqual(await s.stockOnHand([p.id]), { products: { [p.id]: -1 }, lots: { [lot.id]: 0 } });
  // Stock work never goes below zero: an adjustment or an expiry of more than there is.
  await refused(s.commit([{ op: 'put', kind: 'movements', record: { productId: p.id, lotId: lot.id, type: 'expired', qty: -1, reason: '', billId: null, date: TODAY, at: 3 } }]), 'CONSTRAINT');
  await s.close();
});

test('a completed bill is one transaction: bill, payments, movements and the balance, or nothing', async () => {
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ creditSatang: 500 }) }]);
  const { product: p } = await stocked(s, { priceSatang: 10000 }, [{ lotNo: 'A', expiry: '2027-01-01', qty: 5 }]);
  const { saved: [service] } = await s.commit([{ op: 'put', kind: 'products', record: product({ name: 'ตรวจ', type: 'service', category: 'household', priceSatang: 20000 }) }]);
  const cart = { ownerId: o.id, discount: { kind: 'amount', satang: 1000 }, lines: [{ productId: p.id, qty: 2 }, { productId: service.id, qty: 1 }] };
  const sale = await saleOf(s, cart, [cash(20000, 50000), { method: 'transfer', satang: 9000 }]);
  assert.equal(sale.ok, true);
  assert.deepEqual([sale.bill.totalSatang, sale.bill.paidSatang, sale.bill.dueSatang, sale.change], [39000, 29000, 10000, 30000]);
  const counts = async () => Promise.all(['bills', 'payments', 'movements'].map((k) => s.count(k)));
  const before = await counts();
  // Each part refused in turn (a lot taken by a stale sale, an owner deleted meanwhile, a payment of the wrong shape):
  // nothing of the sale is written and no number is used.
  const brokenPayment = structuredClone(sale.changes);
  brokenPayment[1].record.amountSatang = -5;
  const strayOwner = structuredClone(sale.changes);
  strayOwner.at(-1).id = 'gone';
  for (const changes of [brokenPayment, strayOwner]) await assert.rejects(s.commit(changes));
  assert.deepEqual(await counts(), before);
  assert.equal((await s.get('owners', o.id)).creditSatang, 500);
  assert.equal((await s.stockOnHand([p.id])).products[p.id], 5);
  const { saved } = await s.commit(sale.changes);
  assert.equal(saved[0].no, 1);
  assert.deepEqual(await counts(), [before[0] + 1, before[1] + 2, before[2] + 1]);
  assert.equal((await s.get('owners', o.id)).creditSatang, 10500);
  assert.equal(await s.creditTotal(), 10500);
  assert.equal((await s.stockOnHand([p.id])).products[p.id], 3);

  // The balance paid later, in two parts; a second screen still showing the first revision is refused.
  const first = balanceChanges(saved[0], cash(4000), { date: TODAY, at: 5 });
  await s.commit(first.changes);
  await refused(s.commit(balanceChanges(saved[0], cash(6000), { date: TODAY, at: 6 }).changes), 'CONFLICT');
  const now = await s.get('bills', saved[0].id);
  assert.deepEqual([now.paidSatang, now.dueSatang, now.status], [33000, 6000, 'due']);
  assert.equal(balanceChanges(now, cash(7000), { date: TODAY, at: 6 }).error, 'overpaid');
  await s.commit(balanceChanges(now, cash(6000, 10000), { date: TODAY, at: 7 }).changes);
  const paid = await s.get('bills', saved[0].id);
  assert.deepEqual([paid.paidSatang, paid.dueSatang, paid.status], [39000, 0, 'paid']);
  assert.equal((await s.get('owners', o.id)).creditSatang, 500);
  await s.close();
});

test('a void puts the stock back and the balance down; it is the owner\'s, and a bill is never deleted or rewritten', async () => {
  const s = await open();
  const cashier = s.as({ userId: ROLE_USERS.cashier });
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { product: p, lots: [lot] } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 4 }]);
  const sale = await saleOf(s, { ownerId: o.id, lines: [{ productId: p.id, qty: 3 }] }, [cash(1000)]);
  const { saved: [bill] } = await cashier.commit(sale.changes);
  assert.equal((await s.get('owners', o.id)).creditSatang, 8000);
  const movements = await s.query('movements', 'billId', { eq: bill.id });
  const voiding = voidChanges(bill, movements, { reason: 'คีย์ผิด', by: ROLE_USERS.owner, date: TODAY, at: 9 });
  await refused(cashier.commit(voiding), 'FORBIDDEN');
  await refused(cashier.commit([{ op: 'delete', kind: 'bills', id: bill.id }]), 'FORBIDDEN');
  await refused(s.commit([{ op: 'delete', kind: 'bills', id: bill.id }]), 'FORBIDDEN');
  await refused(s.commit([{ op: 'patch', kind: 'bills', id: bill.id, set: { totalSatang: 1 } }]), 'FORBIDDEN');
  await refused(s.commit([{ op: 'delete', kind: 'movements', id: movements[0].id }]), 'FORBIDDEN');
  await refused(s.commit([{ op: 'patch', kind: 'movements', id: movements[0].id, set: { qty: -1 } }]), 'FORBIDDEN');
  await s.commit(voiding);
  assert.deepEqual(await s.stockOnHand([p.id]), { products: { [p.id]: 4 }, lots: { [lot.id]: 4 } });
  assert.equal((await s.get('owners', o.id)).creditSatang, 0);
  const voided = await s.get('bills', bill.id);
  assert.equal(voided.status, 'void');
  assert.equal(voided.voided.reason, 'คีย์ผิด');
  await refused(s.commit(voidChanges(voided, [], { reason: 'again', by: 'x', date: TODAY, at: 10 })), 'FORBIDDEN');
  await s.close();
});

test('rights: the front desk sells, stock work and the catalogue are not the front desk\'s, a sold product is retired', async () => {
  const s = await open();
  const as = (role) => s.as({ userId: ROLE_USERS[role] });
  const { product: p, lots: [lot] } = await stocked(s);
  const receive = { op: 'put', kind: 'movements', record: { productId: p.id, lotId: lot.id, type: 'received', qty: 1, reason: '', billId: null, date: TODAY, at: 1 } };
  const table = [
    // [role, change, allowed]
    ['cashier', receive, false], ['vet', receive, true], ['nurse', receive, false],
    ['cashier', { op: 'put', kind: 'lots', record: { productId: p.id, lotNo: 'x', expiry: '', costSatang: 0 } }, false],
    ['cashier', { op: 'patch', kind: 'products', id: p.id, set: { priceSatang: 1 } }, false],
    ['vet', { op: 'patch', kind: 'products', id: p.id, set: { priceSatang: 1 } }, false],
    ['owner', { op: 'patch', kind: 'products', id: p.id, set: { priceSatang: 3500 } }, true],
    ['cashier', { op: 'put', kind: 'heldCarts', record: { label: 'โต๊ะ 1', cart: { lines: [] }, at: 1 } }, true],
    ['nurse', { op: 'put', kind: 'heldCarts', record: { label: 'โต๊ะ 1', cart: { lines: [] }, at: 1 } }, false],
    ['cashier', { op: 'put', kind: 'meta', record: { id: 'stock', value: { products: {} } } }, false],
  ];
  for (const [role, change, allowed] of table) {
    const out = as(role).commit([change]).then(() => 'ok', (e) => e.code);
    assert.equal(await out, allowed ? 'ok' : 'FORBIDDEN', `${role} ${change.op} ${change.kind}`);
  }
  const { saved: [fresh] } = await s.commit([{ op: 'put', kind: 'products', record: product({ name: 'ไม่เคยขาย', type: 'service', category: 'household' }) }]);
  await s.commit([{ op: 'delete', kind: 'products', id: fresh.id }]);
  await s.commit((await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3500)])).changes);
  await refused(s.commit([{ op: 'delete', kind: 'products', id: p.id }]), 'CONSTRAINT');
  const current = await s.get('products', p.id);
  await s.commit([{ op: 'patch', kind: 'products', id: p.id, set: { retired: true }, base: current.rev }]);
  // Records of the wrong shape are refused whoever sends them.
  await refused(s.commit([{ op: 'put', kind: 'products', record: product({ priceSatang: 12.5 }) }]), 'BAD_REQUEST');
  await refused(s.commit([{ op: 'put', kind: 'movements', record: { productId: p.id, lotId: lot.id, type: 'sold', qty: 2, reason: '', billId: 'b', date: TODAY, at: 1 } }]), 'BAD_REQUEST');
  await s.close();
});

test('the starter catalogue seeds products, services and opening stock once, with its category keys read as its Thai groups', async () => {
  const { seedChanges, CATEGORY_GROUPS } = await import('../../frontend/app/rules/catalog-seed.js');
  const fs = await import('node:fs');
  const vm = await import('node:vm');
  const sandbox = { window: {} };
  vm.runInNewContext(fs.readFileSync(new URL('../../frontend/catalog.js', import.meta.url), 'utf8'), sandbox);
  const rows = sandbox.window.SEED_CATALOG;
  const s = await open();
  const { saved } = await s.commit(seedChanges(rows, { date: TODAY, at: 5 }));
  const products = saved.filter((r) => r.category);
  assert.equal(products.length, rows.length);
  const byRow = (id) => products.find((p) => p.id === `seed-${id}`);
  // household is services and procedures, supplies grooming: services without stock; dangerous is vaccines (goods).
  assert.deepEqual([byRow('S001').type, byRow('V001').type, byRow('S001').priceSatang], ['service', 'good', 20000]);
  assert.equal(CATEGORY_GROUPS[byRow('V001').category], 'วัคซีน');
  const onHand = await s.stockOnHand(null);
  for (const row of rows) {
    const expected = ['household', 'supplies'].includes(row.category) ? undefined : row.stock;
    assert.equal(onHand.products[`seed-${row.id}`], expected, row.id);
  }
  // Seeding again (a second PC at the same moment) is refused whole: nothing doubles.
  await refused(s.commit(seedChanges(rows, { date: TODAY, at: 6 })), 'CONFLICT');
  assert.equal(await s.count('products'), rows.length);
  assert.deepEqual(await s.stockOnHand(null), onHand);
  // A cashier cannot seed (the catalogue is the owner's).
  const other = await open();
  await refused(other.as({ userId: ROLE_USERS.cashier }).commit(seedChanges(rows, { date: TODAY, at: 5 })), 'FORBIDDEN');
  await other.close();
  await s.close();
});

test('a write refused by a unique index half-way through a change set: CONSTRAINT, and nothing of the set is written', async () => {
  const { openDB } = await import('idb');
  const { freshName, pet } = await import('./lib/store-fixture.mjs');
  const name = freshName();
  const s = await open({ name });
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  // Another program left a pet holding the H.N. the counter gives next.
  const raw = await openDB(name);
  await raw.put('pets', { ...pet(o.id), id: 'stray', hn: 'HN000002', rev: 1, created: 1, updated: 1, by: 'x' });
  raw.close();
  const { product: p } = await stocked(s);
  const before = await s.stockOnHand([p.id]);
  const sale = await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)]);
  await refused(s.commit([
    { op: 'put', kind: 'pets', record: pet(o.id, { name: 'หนึ่ง' }) },
    { op: 'put', kind: 'pets', record: pet(o.id, { name: 'สอง' }) },
    ...sale.changes,
  ]), 'CONSTRAINT');
  assert.equal(await s.count('pets'), 1);
  assert.equal(await s.count('bills'), 0);
  assert.deepEqual(await s.stockOnHand([p.id]), before);
  await s.close();
});

test('a streamed backup carries the sale\'s records; its restore rebuilds the stock and never gives a printed bill number again', async () => {
  const { writeBackup, loadBackup } = await import('../../frontend/app/store/backup-run.js');
  const { openDirectory } = await import('../../frontend/app/store/restore-staging.js');
  const { openStore } = await import('../../frontend/app/store/store.js');
  const { freshName } = await import('./lib/store-fixture.mjs');
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { product: p } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 9 }]);
  await s.commit((await saleOf(s, { ownerId: o.id, lines: [{ productId: p.id, qty: 2 }] }, [cash(1000)])).changes);
  const chunks = [];
  await writeBackup(s, { sink: async (c) => { chunks.push(c); }, createdAt: 1_800_000_000_000, appVersion: '0.21.0' });
  const bytes = new Uint8Array(Buffer.concat(chunks));
  // Two more bills after the backup: numbers 2 and 3 are on receipts already.
  for (let i = 0; i < 2; i++) await s.commit((await saleOf(s, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)])).changes);
  const liveCounters = (await s.local.readPage('meta', { eq: 'counters' }))[0].value;
  const loaded = await loadBackup(await openDirectory(freshName()), { size: bytes.length, read: async (at, n) => bytes.subarray(at, at + n) },
    { now: () => 1_800_000_000_500, actor: ROLE_USERS.owner, liveCounters });
  assert.equal(loaded.ok, true, loaded.message);
  assert.deepEqual(['products', 'lots', 'movements', 'bills', 'payments'].map((k) => loaded.counts[k]), [1, 1, 2, 1, 1]);
  const copy = await openStore({ name: loaded.staging });
  const restored = copy.as({ userId: ROLE_USERS.owner });
  assert.deepEqual((await restored.stockOnHand([p.id])).products, { [p.id]: 7 });
  assert.equal((await restored.get('owners', o.id)).creditSatang, 5000);
  const next = await saleOf(restored, { lines: [{ productId: p.id, qty: 1 }] }, [cash(3000)]);
  assert.equal((await restored.commit(next.changes)).saved[0].no, 4);
  await copy.close();
  await s.close();
});
