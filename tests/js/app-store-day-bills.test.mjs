// The rows of a day's bills list as the store keeps them (store/day-bills.js):
// always what the day's bills themselves say, whether the day's record was
// read from the bills when first asked for, moved by change sets since (sales,
// balances paid, voids, sales at once), set aside by a rebuild or left out of
// a backup and its restore.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDB } from 'idb';
import { freshName, openTestStore as open, owner, ROLE_USERS, backupStores } from './lib/store-fixture.mjs';
import { TODAY, saleOf, stocked } from './lib/sale-fixture.mjs';
import { balanceChanges, voidChanges } from '../../frontend/app/rules/sale.js';
import { dayBillsId } from '../../frontend/app/store/day-bills.js';

const OTHER_DAY = '2026-03-02';
const cash = (satang) => ({ method: 'cash', satang });
const byNo = (rows) => [...rows].sort((a, b) => a.no - b.no);

// The list's rows made from the day's bills, read whole.
async function fromBills(s, day) {
  const bills = await s.query('bills', 'date', { eq: day }, { limit: 10000 });
  return byNo(bills.map((b) => ({ id: b.id, date: b.date, no: b.no, ownerId: b.ownerId, totalSatang: b.totalSatang, status: b.status, dueSatang: b.dueSatang })));
}

async function sellingStore(options) {
  const s = await open(options);
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { product: p } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 100 }]);
  const sell = async (qty, { date = TODAY, paid = 3000 * qty, ownerId = o.id } = {}) => (await s.commit((await saleOf(s,
    { ownerId, lines: [{ productId: p.id, qty }] }, [cash(paid)], { date })).changes)).saved[0];
  const agrees = async (what, day = TODAY) => assert.deepEqual(byNo(await s.billsOfDay(day)), await fromBills(s, day), what);
  return { s, sell, agrees };
}

test('a day\'s rows follow every sale, balance paid and void from the day\'s first look on, and equal the bills after a rebuild and a restore', async () => {
  const { s, sell, agrees } = await sellingStore();
  const first = await sell(2);
  const owing = await sell(1, { paid: 1000 });
  await sell(1, { ownerId: null }); // a walk-in customer
  assert.equal(await s.get('meta', dayBillsId(TODAY)), null, 'a change set starts no day of its own');
  await agrees('read from the bills when first asked for');
  assert.equal((await s.billsOfDay(TODAY)).length, 3);
  assert.notEqual(await s.get('meta', dayBillsId(TODAY)), null, 'kept from the first look on');
  await sell(3);
  await sell(1, { date: OTHER_DAY });
  await agrees('moved by a sale of that day');
  assert.equal(await s.get('meta', dayBillsId(OTHER_DAY)), null, 'a sale of a day never asked for starts no record');
  await agrees('another day read when asked for', OTHER_DAY);

  const paying = balanceChanges(owing, cash(500), { date: TODAY, at: 5 });
  await s.commit(paying.changes);
  await agrees('a part of a balance paid');
  const movements = await s.query('movements', 'billId', { eq: first.id });
  await s.commit(voidChanges(first, movements, { reason: 'คีย์ผิด', by: ROLE_USERS.owner, date: TODAY, at: 9 }));
  await agrees('a void');
  assert.equal((await s.billsOfDay(TODAY)).find((r) => r.id === first.id).status, 'void');
  // Sales committed while the day is looked at.
  await Promise.all([sell(1), s.billsOfDay(TODAY), sell(2), s.billsOfDay(TODAY), sell(1)]);
  await agrees('sales and looks at once');
  assert.deepEqual(await s.billsOfDay('2026-03-03'), [], 'a day without bills');

  await s.local.rebuildDerived();
  await agrees('after a rebuild');
  await agrees('after a rebuild, the other day', OTHER_DAY);
  // A restore: the rows are made afresh from the records, never taken from the file.
  const stores = await backupStores(s);
  assert.equal(stores.meta.some((m) => m.id.startsWith('dayBills:')), false, 'a backup leaves them out');
  const expected = await fromBills(s, TODAY);
  await sell(4);
  await s.local.replaceAll(structuredClone(stores));
  assert.deepEqual(byNo(await s.billsOfDay(TODAY)), expected, 'the restored day');
  await sell(1);
  await agrees('after a restore');

  // A change set may not write a day's record itself.
  await assert.rejects(s.commit([{ op: 'put', kind: 'meta', record: { id: dayBillsId('2026-04-01'), value: { bills: {} } } }]),
    (err) => err.code === 'FORBIDDEN' || err.code === 'BAD_REQUEST');
  await assert.rejects(s.billsOfDay(''), (err) => err.code === 'BAD_REQUEST');
  await assert.rejects(s.as({ userId: 'nobody' }).billsOfDay(TODAY));
  await s.close();
});

test('a rebuild sets a day\'s record aside: the day is read from its bills again', async () => {
  const name = freshName();
  const { s, sell, agrees } = await sellingStore({ name });
  await sell(1);
  await agrees('kept');
  await s.close();
  // A record that no longer says what the bills do (written around the store).
  const db = await openDB(name);
  const record = await db.get('meta', dayBillsId(TODAY));
  await db.put('meta', { ...record, value: { bills: {} } });
  db.close();
  const again = await open({ name });
  assert.deepEqual(await again.billsOfDay(TODAY), [], 'a kept record is what is read');
  await again.local.rebuildDerived();
  assert.equal((await again.billsOfDay(TODAY)).length, 1, 'read from the bills after the rebuild');
  await again.close();
});
