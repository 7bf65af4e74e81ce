// The store's running total of outstanding balances (meta "totals") and its
// replace-all operation (a restore) on fake-indexeddb: the total follows
// every change set and never counts an aborted one; a replacement happens in
// one transaction, all or nothing, and rebuilds what is derived from records.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { KINDS } from '../../frontend/app/store/schema.js';
import { freshName, openTestStore, owner, pet } from './lib/store-fixture.mjs';

const open = (name = freshName()) => openTestStore({ name });
const stamped = (r) => ({ created: 1, updated: 2, by: 'u-old', ...r });

async function recount(store) {
  return (await store.query('owners', null, null, { limit: 1e6 })).reduce((s, o) => s + o.creditSatang, 0);
}

test('the outstanding total is counted once for an older database, then follows puts, edits and deletes, never an aborted change set', async () => {
  const store = await open();
  // records saved before anything asked for the total: counted on the first request
  const { saved } = await store.commit([
    { op: 'put', kind: 'owners', record: owner({ creditSatang: 150_00 }) },
    { op: 'put', kind: 'owners', record: owner({ name: 'B', creditSatang: 20_50 }) },
  ]);
  assert.equal(await store.get('meta', 'totals'), null);
  assert.equal(await store.creditTotal(), 170_50);
  assert.equal((await store.get('meta', 'totals')).value.creditSatang, 170_50);

  const steps = [
    ['a new owner with a balance', [{ op: 'put', kind: 'owners', record: owner({ name: 'C', creditSatang: 5_00 }) }]],
    ['a balance paid off', [{ op: 'patch', kind: 'owners', id: saved[0].id, add: { creditSatang: -150_00 } }]],
    ['an owner removed', [{ op: 'delete', kind: 'owners', id: saved[1].id }]],
    ['the same owner twice in one set', [
      { op: 'patch', kind: 'owners', id: saved[0].id, add: { creditSatang: 1_00 } },
      { op: 'patch', kind: 'owners', id: saved[0].id, add: { creditSatang: 6_00 } },
    ]],
    ['a whole owner put over its revision', [{ op: 'put', kind: 'owners', record: { ...saved[0], creditSatang: 7_00 }, base: 4 }]],
    ['deleting a missing owner', [{ op: 'delete', kind: 'owners', id: 'nobody' }]],
  ];
  for (const [what, changes] of steps) {
    await store.commit(changes);
    assert.equal(await store.creditTotal(), await recount(store), what);
  }
  const before = await store.creditTotal();
  // a change set that fails on a stale revision rolls back, the total with it
  await assert.rejects(store.commit([
    { op: 'put', kind: 'owners', record: owner({ name: 'D', creditSatang: 999_00 }) },
    { op: 'patch', kind: 'owners', id: saved[0].id, add: { creditSatang: 1 }, base: 1 },
  ]), { code: 'CONFLICT' });
  assert.equal(await store.creditTotal(), before);
  assert.equal(before, 7_00 + 5_00);
  await store.close();
});

test('replaceAll puts every store back as saved, empties the kinds it is not given and rebuilds search, totals and the H.N. sequence', async () => {
  const store = await open();
  const { saved: [current] } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ปัจจุบัน', creditSatang: 1_00 }) }]);
  await store.commit([{ op: 'put', kind: 'pets', record: pet(current.id, { name: 'ตัวใหม่' }) }]);
  await store.commit([{ op: 'put', kind: 'visits', record: { id: 'v-now', petId: 'x', ownerId: current.id, date: '2026-01-02' } }]);
  const seen = [];
  store.onChange((touched) => seen.push(...touched));

  const restored = {
    users: [stamped({ id: 'user-1', name: 'เจ้าของ', role: 'owner', active: true, pin: null, failedPins: 0, lockedUntil: 0 })],
    meta: [
      stamped({ id: 'clinic', value: { name: 'คลินิกเดิม', address: '', phone: '', taxId: '', logo: '' } }),
      stamped({ id: 'counters', value: { hn: 3 } }),
      // derived records in a file are ignored and made afresh
      stamped({ id: 'totals', value: { creditSatang: 123456 } }),
      stamped({ id: 'searchIndex:000', value: { 'o:ghost': ['ghost', '', '', '', 'ghost'] } }),
    ],
    owners: [stamped({ id: 'o1', ...owner({ name: 'เจ้าของเดิม', creditSatang: 40_00 }) }),
      stamped({ id: 'o2', ...owner({ name: 'สอง', phones: ['0899999999'], creditSatang: 2_25 }) })],
    pets: [stamped({ id: 'p1', ...pet('o1', { name: 'โบตั๋น', hn: 'HN000041' }) })],
  };
  const result = await store.local.replaceAll(restored);
  assert.deepEqual(result.replaced.owners, 2);

  assert.deepEqual(await store.get('owners', 'o1'), restored.owners[0], 'kept as saved, stamps and all');
  assert.equal(await store.get('owners', current.id), null);
  assert.equal(await store.count('visits'), 0, 'a kind not given is emptied');
  assert.equal(await store.creditTotal(), 42_25);
  const found = await store.search('โบ');
  assert.deepEqual(found.pets.map((p) => [p.id, p.ownerName]), [['p1', 'เจ้าของเดิม']]);
  assert.deepEqual((await store.search('ตัวใหม่')).pets, []);
  assert.deepEqual((await store.search('ghost')).owners, []);
  assert.deepEqual((await store.search('0899')).owners.map((o) => o.id), ['o2']);
  // the sequence continues after the highest H.N. restored, not after the file's older counter
  const { saved: [next] } = await store.commit([{ op: 'put', kind: 'pets', record: pet('o1', { name: 'ถัดไป' }) }]);
  assert.equal(next.hn, 'HN000042');
  assert.deepEqual(new Set(seen.filter((s) => s.op === 'replace').map((s) => s.kind)), new Set(KINDS));

  // the search index survives reopening the database
  await store.close();
  const name = freshName();
  const second = await open(name);
  await second.local.replaceAll(restored);
  await second.close();
  const reopened = await open(name);
  assert.deepEqual((await reopened.search('เจ้าของเดิม')).owners.map((o) => o.id), ['o1']);
  await reopened.close();
});

test('replaceAll refuses a bad argument and rolls back a replacement that fails half-way: nothing changes', async () => {
  const store = await open();
  const { saved: [keep] } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'คงอยู่', creditSatang: 3_00 }) }]);
  await store.commit([{ op: 'put', kind: 'pets', record: pet(keep.id) }]);
  const snapshot = async () => Object.fromEntries(await Promise.all(
    ['owners', 'pets', 'visits'].map(async (k) => [k, await store.query(k, null, null, { limit: 1000 })])));
  const before = await snapshot();

  const cases = [
    ['unknown kind', { sales2: [] }, /unknown record kind/],
    ['not an array', { owners: {} }, /not an array/],
    ['a record without id', { owners: [owner()] }, /has no id/],
    ['not JSON', { owners: [{ id: 'a', when: new Date() }] }, /not a plain object/],
  ];
  for (const [what, stores, message] of cases) {
    await assert.rejects(store.local.replaceAll(stores), (err) => err.code === 'BAD_REQUEST' && message.test(err.detail), what);
  }
  // two pets with one H.N.: the unique index fails after the stores were cleared
  await assert.rejects(store.local.replaceAll({
    owners: [stamped({ id: 'n1', ...owner() })],
    pets: [stamped({ id: 'a', ...pet('n1', { hn: 'HN000001' }) }), stamped({ id: 'b', ...pet('n1', { hn: 'HN000001' }) })],
  }), { code: 'CONSTRAINT' });
  assert.deepEqual(await snapshot(), before);
  assert.equal(await store.creditTotal(), 3_00);
  assert.deepEqual((await store.search('คงอยู่')).owners.map((o) => o.id), [keep.id]);
  await store.close();
});
