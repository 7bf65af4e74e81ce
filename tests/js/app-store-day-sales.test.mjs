// The day's takings as the store keeps them (store/day-sales.js): always
// what the day's bills add up to, voided ones left out, whether the day's
// record was counted when first asked for, moved by change sets since, or
// made afresh by a rebuild or a restore.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore as open, owner, ROLE_USERS, backupStores } from './lib/store-fixture.mjs';
import { TODAY, saleOf, stocked } from './lib/sale-fixture.mjs';
import { voidChanges } from '../../frontend/app/rules/sale.js';
import { daySalesId } from '../../frontend/app/store/day-sales.js';

const OTHER_DAY = '2026-03-02';
const cash = (satang) => ({ method: 'cash', satang });

// What the day's bills add up to, read from the bills themselves.
async function recount(s, day) {
  const bills = (await s.query('bills', 'date', { eq: day }, { limit: 10000 })).filter((b) => b.status !== 'void');
  return { salesSatang: bills.reduce((sum, b) => sum + b.totalSatang, 0), bills: bills.length };
}

test('the day\'s takings follow every sale and void, from the day\'s first look on, and equal the bills after a rebuild and a restore', async () => {
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { product: p } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 100 }]);
  const sell = async (qty, { date = TODAY, paid = 3000 * qty } = {}) => (await s.commit((await saleOf(s,
    { ownerId: o.id, lines: [{ productId: p.id, qty }] }, [cash(paid)], { date })).changes)).saved[0];
  const agrees = async (what, day = TODAY) => assert.deepEqual(await s.salesOfDay(day), await recount(s, day), what);

  const first = await sell(2);
  await sell(1, { paid: 1000 }); // a part payment: the bill's total counts
  assert.equal(await s.get('meta', daySalesId(TODAY)), null, 'a change set starts no day of its own');
  await agrees('counted from the bills when first asked for');
  assert.deepEqual(await s.salesOfDay(TODAY), { salesSatang: 9000, bills: 2 });
  await sell(3);
  await sell(1, { date: OTHER_DAY });
  await agrees('moved by a sale of that day');
  assert.equal(await s.get('meta', daySalesId(OTHER_DAY)), null, 'a sale of a day never asked for starts no record');
  await agrees('another day counted when asked for', OTHER_DAY);
  const movements = await s.query('movements', 'billId', { eq: first.id });
  await s.commit(voidChanges(first, movements, { reason: 'คีย์ผิด', by: ROLE_USERS.owner, date: TODAY, at: 9 }));
  await agrees('a void takes its bill out');
  assert.deepEqual(await s.salesOfDay(TODAY), { salesSatang: 12000, bills: 2 });
  // Sales committed at once while the day is asked for.
  await Promise.all([sell(1), s.salesOfDay(TODAY), sell(2), s.salesOfDay(TODAY), sell(1)]);
  await agrees('sales and looks at once');
  assert.deepEqual(await s.salesOfDay('2026-03-03'), { salesSatang: 0, bills: 0 }, 'a day without bills');

  await s.local.rebuildDerived();
  await agrees('after a rebuild');
  await agrees('after a rebuild, the other day', OTHER_DAY);
  // A restore of the records as a backup carries them: the takings are made afresh, not taken from the file.
  const stores = await backupStores(s);
  assert.equal(stores.meta.some((m) => m.id.startsWith('daySales:')), false, 'a backup leaves them out');
  const expected = await recount(s, TODAY);
  await sell(4);
  await s.local.replaceAll(structuredClone(stores));
  assert.deepEqual(await s.salesOfDay(TODAY), expected, 'the restored day');
  await agrees('after a restore');

  // A change set may not write a day's record itself.
  await assert.rejects(s.commit([{ op: 'put', kind: 'meta', record: { id: daySalesId('2026-04-01'), value: { salesSatang: 1, bills: 1 } } }]),
    (err) => err.code === 'FORBIDDEN' || err.code === 'BAD_REQUEST');
  await assert.rejects(s.salesOfDay(''), (err) => err.code === 'BAD_REQUEST');
  await s.close();
});

test('a phone reads the day\'s takings as a device; nobody unknown does', async () => {
  const s = await open();
  await s.commit([{ op: 'put', kind: 'meta', record: { id: 'phones', value: { on: true, write: false } } }]);
  assert.deepEqual(await s.as({ device: 'PH-test0001' }).salesOfDay(TODAY), { salesSatang: 0, bills: 0 });
  await assert.rejects(s.as({ userId: 'nobody' }).salesOfDay(TODAY));
  await s.close();
});
