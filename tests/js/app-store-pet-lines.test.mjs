// An owner's bills cut to the lines that name a pet, as the store keeps them
// for the pets' records (store/pet-lines.js): always what the owner's bills
// themselves say, whether the owner's record was read from the bills when
// first asked for, moved by change sets since, set aside by a rebuild or
// left out of a backup and its restore.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore as open, owner, pet, ROLE_USERS, backupStores } from './lib/store-fixture.mjs';
import { TODAY, saleOf, stocked } from './lib/sale-fixture.mjs';
import { voidChanges } from '../../frontend/app/rules/sale.js';
import { petLinesId } from '../../frontend/app/store/pet-lines.js';

const cash = (satang) => ({ method: 'cash', satang });
const byNo = (bills) => [...bills].sort((a, b) => a.no - b.no);

// The owner's bills read whole and cut as the record keeps them.
async function fromBills(s, ownerId) {
  const bills = await s.query('bills', 'ownerId', { eq: ownerId }, { limit: 10000 });
  return byNo(bills.filter((b) => b.lines.some((l) => l.petId)).map((b) => ({
    id: b.id, no: b.no, date: b.date, at: b.at, status: b.status,
    lines: b.lines.filter((l) => l.petId).map((l) => ({ petId: l.petId, productId: l.productId, name: l.name, qty: l.qty, unit: l.unit })),
  })));
}

test('an owner\'s bills cut to their pets\' lines follow every sale and void from the first look on, and equal the bills after a rebuild and a restore', async () => {
  const s = await open();
  const { saved: [o, other] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }, { op: 'put', kind: 'owners', record: owner({ name: 'อื่น' }) }]);
  const { saved: [dog, cat] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }, { op: 'put', kind: 'pets', record: pet(o.id, { name: 'เหมียว' }) }]);
  const { product: p } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 100 }]);
  const sell = async (lines, ownerId = o.id) => (await s.commit((await saleOf(s,
    { ownerId, lines: lines.map(([petId, qty]) => ({ productId: p.id, qty, petId })) }, [cash(3000 * lines.reduce((n, [, q]) => n + q, 0))])).changes)).saved[0];
  const agrees = async (what, ownerId = o.id) => assert.deepEqual(byNo(await s.petLinesOfOwner(ownerId)), await fromBills(s, ownerId), what);

  const first = await sell([[dog.id, 1], [null, 2]]);
  await sell([[null, 1]]); // nothing for a pet: not listed
  assert.equal(await s.get('meta', petLinesId(o.id)), null, 'a change set starts no owner\'s record');
  await agrees('read from the bills when first asked for');
  assert.deepEqual((await s.petLinesOfOwner(o.id)).map((b) => b.lines.length), [1]);
  const kept = await s.get('meta', petLinesId(o.id));
  await sell([[null, 3]]);
  assert.equal((await s.get('meta', petLinesId(o.id))).rev, kept.rev, 'a bill without a pet\'s line writes nothing');
  await sell([[cat.id, 2], [dog.id, 1]]);
  await sell([[dog.id, 1]], other.id);
  await agrees('moved by a sale for the pets');
  assert.equal(await s.get('meta', petLinesId(other.id)), null, 'an owner never asked for has no record');
  await agrees('another owner read when asked for', other.id);
  const movements = await s.query('movements', 'billId', { eq: first.id });
  await s.commit(voidChanges(first, movements, { reason: 'คีย์ผิด', by: ROLE_USERS.owner, date: TODAY, at: 9 }));
  await agrees('a void');
  await Promise.all([sell([[dog.id, 1]]), s.petLinesOfOwner(o.id), sell([[cat.id, 1]]), s.petLinesOfOwner(o.id)]);
  await agrees('sales and looks at once');

  await s.local.rebuildDerived();
  await agrees('after a rebuild');
  const stores = await backupStores(s);
  assert.equal(stores.meta.some((m) => m.id.startsWith('petLines:')), false, 'a backup leaves them out');
  await s.local.replaceAll(structuredClone(stores));
  await sell([[dog.id, 2]]);
  await agrees('after a restore');

  await assert.rejects(s.commit([{ op: 'put', kind: 'meta', record: { id: petLinesId(o.id), value: { bills: {} } } }]),
    (err) => err.code === 'FORBIDDEN' || err.code === 'BAD_REQUEST');
  await assert.rejects(s.petLinesOfOwner(''), (err) => err.code === 'BAD_REQUEST');
  await assert.rejects(s.as({ userId: 'nobody' }).petLinesOfOwner(o.id));
  await s.close();
});
