// Queue numbers given by the store inside the transaction that saves the
// entry: two saves at once never share a number, each day starts at 1, a
// number once given stays with its entry, and none is taken from outside.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore as open } from './lib/store-fixture.mjs';

// A queue entry as the queue screen saves it: no 0 asks the store for the number.
const entry = (date, over = {}) => ({
  date, no: 0, petId: 'pet-1', ownerId: 'owner-1', reason: '', status: 'waiting', arrivedAt: 1, calledAt: 0, doneAt: 0, ...over,
});
const put = (record) => ({ op: 'put', kind: 'queue', record });
const numbersOf = async (store, date) => (await store.query('queue', 'date_no', { from: [date], to: [date, '\uffff'] }))
  .map((e) => e.no);

test('two change sets saved at the same time get the numbers 1 and 2', async () => {
  const store = await open();
  const results = await Promise.all([
    store.commit([put(entry('2025-03-10', { reason: 'first' }))]),
    store.commit([put(entry('2025-03-10', { reason: 'second' }))]),
  ]);
  assert.deepEqual(results.map((r) => r.saved[0].no).sort(), [1, 2]);
  assert.deepEqual(await numbersOf(store, '2025-03-10'), [1, 2]);
  // and many at once still give every number once
  await Promise.all(Array.from({ length: 8 }, () => store.commit([put(entry('2025-03-10'))])));
  assert.deepEqual(await numbersOf(store, '2025-03-10'), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  await store.close();
});

test('numbers run per day, are never taken from outside, and stay with their entry', async () => {
  const store = await open();
  const day = '2025-03-10';
  // two in one change set: consecutive numbers
  const { saved: [a, b] } = await store.commit([put(entry(day)), put(entry(day))]);
  assert.deepEqual([a.no, b.no], [1, 2]);
  // another day starts at 1
  const { saved: [other] } = await store.commit([put(entry('2025-03-11'))]);
  assert.equal(other.no, 1);
  // a number from outside is refused, whether new, changed or copied from another entry
  for (const change of [put(entry(day, { no: 7 })), { op: 'patch', kind: 'queue', id: a.id, set: { no: 9 } },
    { op: 'patch', kind: 'queue', id: b.id, set: { no: a.no } }, { ...put({ ...a, no: 5 }), base: a.rev }]) {
    await assert.rejects(store.commit([change]), { code: 'FORBIDDEN' }, JSON.stringify(change));
  }
  const { saved: [after] } = await store.commit([put(entry(day))]);
  assert.equal(after.no, 3);
  // changing an entry keeps its number, also when the change does not carry it
  const { saved: [called] } = await store.commit([{ op: 'patch', kind: 'queue', id: a.id, set: { status: 'examining' } }]);
  assert.equal(called.no, 1);
  const { saved: [edited] } = await store.commit([{ ...put({ ...b, no: 0, reason: 'edited' }), base: b.rev }]);
  assert.equal(edited.no, 2);
  // an entry moved to another day gets that day's next number
  const { saved: [moved] } = await store.commit([{ op: 'patch', kind: 'queue', id: after.id, set: { date: '2025-03-11' } }]);
  assert.equal(moved.no, 2);
  assert.deepEqual(await numbersOf(store, day), [1, 2]);
  await store.close();
});

test('a change set that fails gives no number away, and an entry without a date is refused', async () => {
  const store = await open();
  const day = '2025-03-10';
  const { saved: [pet] } = await store.commit([{ op: 'put', kind: 'pets', record: { ownerId: 'owner-1', name: 'ถุงทอง' } }]);
  // the entry is numbered, then a stale revision fails the transaction
  await assert.rejects(store.commit([put(entry(day)), { op: 'patch', kind: 'pets', id: pet.id, set: { name: 'x' }, base: 0 }]), { code: 'CONFLICT' });
  await assert.rejects(store.commit([put(entry(day)), put({ ...entry(day), date: undefined })]), { code: 'BAD_REQUEST' });
  assert.deepEqual(await numbersOf(store, day), []);
  const { saved: [first] } = await store.commit([put(entry(day))]);
  assert.equal(first.no, 1);
  await store.close();
});
