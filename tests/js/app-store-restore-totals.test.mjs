// The store's running totals (meta "totals": the outstanding balances and
// the number of owners) and its replace-all operation (a restore) on
// fake-indexeddb: the totals follow every change set and never count an
// aborted one; a replacement happens in one transaction, all or nothing, and
// rebuilds what is derived from records.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDB } from 'idb';
import { KINDS } from '../../frontend/app/store/schema.js';
import { guessColumnMapping, mapRows, planImport, runImport } from '../../frontend/app/rules/importing.js';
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
    ['an owner removed once the balance is settled', [
      { op: 'patch', kind: 'owners', id: saved[1].id, add: { creditSatang: -20_50 } },
      { op: 'delete', kind: 'owners', id: saved[1].id },
    ]],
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

// The owners as stored, counted without the running total.
const ownersStored = async (store) => (await store.query('owners', null, null, { limit: 1e6 })).length;

// Writes the totals record straight into the database, as an older program left it (null: none at all).
async function leaveTotals(name, value) {
  const db = await openDB(name);
  if (value === null) await db.delete('meta', 'totals');
  else await db.put('meta', { id: 'totals', value, rev: 1, created: 1, updated: 1, by: 'store' });
  db.close();
}

test('the number of owners is counted once where the totals lack it, then follows adds, deletes, imports and rebuilds, never an aborted change set', async () => {
  const cases = [
    ['no totals record at all', null],
    ['a totals record from before the owners were counted', { creditSatang: 70_00 }],
  ];
  for (const [what, left] of cases) {
    const name = freshName();
    const first = await open(name);
    const { saved } = await first.commit([
      { op: 'put', kind: 'owners', record: owner({ name: 'ก', creditSatang: 70_00 }) },
      { op: 'put', kind: 'owners', record: owner({ name: 'ข' }) },
    ]);
    await first.close();
    await leaveTotals(name, left);
    const store = await open(name);
    // owners added while the record lacks the number leave it to the count
    await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ค' }) }]);
    assert.equal(await store.count('owners'), 3, what);
    assert.deepEqual((await store.get('meta', 'totals')).value, { creditSatang: 70_00, owners: 3 }, `${what}: counted once and kept`);
    assert.equal(await store.creditTotal(), 70_00, what);

    const steps = [
      ['an owner added', [{ op: 'put', kind: 'owners', record: owner({ name: 'ง' }) }]],
      ['an owner edited and one put over its revision', [
        { op: 'patch', kind: 'owners', id: saved[0].id, set: { note: 'โทรก่อน' } },
        { op: 'put', kind: 'owners', record: { ...saved[1], name: 'ข ใหม่' }, base: 1 },
      ]],
      ['an owner deleted', [{ op: 'delete', kind: 'owners', id: saved[1].id }]],
      ['deleting a missing owner', [{ op: 'delete', kind: 'owners', id: 'nobody' }]],
      ['an owner added and deleted in one set', [
        { op: 'put', kind: 'owners', record: { id: 'passing', ...owner({ name: 'ผ่าน' }) } },
        { op: 'delete', kind: 'owners', id: 'passing' },
      ]],
      ['pets only', [{ op: 'put', kind: 'pets', record: pet(saved[0].id) }]],
    ];
    for (const [step, changes] of steps) {
      await store.commit(changes);
      assert.equal(await store.count('owners'), await ownersStored(store), `${what}: ${step}`);
    }
    const before = await store.count('owners');
    await assert.rejects(store.commit([
      { op: 'put', kind: 'owners', record: owner({ name: 'จ' }) },
      { op: 'delete', kind: 'owners', id: saved[0].id },
      { op: 'patch', kind: 'owners', id: saved[0].id, set: { note: '' }, base: 1 },
    ]));
    assert.equal(await store.count('owners'), before, `${what}: an aborted change set moves nothing`);

    // an import, run twice: the second run adds nobody
    const sheet = [['ชื่อเจ้าของ', 'เบอร์โทร', 'ชื่อสัตว์', 'ชนิด'], ['มานะ', '0811111111', 'ข้าวตู', 'สุนัข'], ['ปิติ', '0822222222', 'โมจิ', 'แมว']];
    const records = mapRows(sheet.slice(1), guessColumnMapping(sheet[0]), { today: '2026-01-01' }).records;
    const digest = 'a'.repeat(64);
    for (let run = 0; run < 2; run++) await runImport(store, await planImport(store, records, digest), digest, { newId: () => crypto.randomUUID() });
    assert.equal(await store.count('owners'), before + 2, `${what}: imported owners counted once`);
    assert.equal(await ownersStored(store), before + 2);

    // a wrong number kept by an earlier fault is made right by a rebuild
    await leaveTotals(name, { creditSatang: 70_00, owners: 1000 });
    await store.local.rebuildDerived();
    assert.equal(await store.count('owners'), before + 2, `${what}: rebuilt`);
    // a range or an index still counts the records themselves
    assert.equal(await store.count('owners', 'name', { prefix: 'ม' }), 1);
    assert.equal(await store.count('owners', null, { eq: saved[0].id }), 1);
    await assert.rejects(store.as(null).count('owners'), { code: 'FORBIDDEN' });
    await store.close();
  }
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
      stamped({ id: 'totals', value: { creditSatang: 123456, owners: 99 } }),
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
  assert.equal(await store.count('owners'), 2);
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
  assert.equal(await store.count('owners'), 1);
  assert.deepEqual((await store.search('คงอยู่')).owners.map((o) => o.id), [keep.id]);
  await store.close();
});
