// What the store works out itself, kept step by step with every change set,
// equals what a rebuild makes from the records; and write observers see each
// record as it was just before a change set writes it.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isKeptMeta } from '../../frontend/app/store/derived.js';
import { openTestStore as open, owner, pet } from './lib/store-fixture.mjs';

// The store-kept meta records' values by id (stamps and revisions aside).
async function keptMeta(s) {
  const all = await s.query('meta', null, null, { limit: 1000 });
  return Object.fromEntries(all.filter((m) => isKeptMeta(m.id)).map((m) => [m.id, m.value]));
}

test('the registry kept change set by change set equals its rebuild from the records', async () => {
  const s = await open();
  await s.search('x'); // the index is loaded, the total counted: from here on both follow every change set
  await s.creditTotal();
  const { saved: [a, b] } = await s.commit([
    { op: 'put', kind: 'owners', record: owner({ name: 'อนันต์', creditSatang: 500 }) },
    { op: 'put', kind: 'owners', record: owner({ name: 'บุญมี', phones: ['0898887777'], creditSatang: 120 }) },
  ]);
  const { saved: pets } = await s.commit([1, 2, 3].map((n) => ({ op: 'put', kind: 'pets', record: pet(a.id, { name: `ตัวที่${n}` }) })));
  await s.commit([
    { op: 'patch', kind: 'owners', id: a.id, add: { creditSatang: -200 } },
    { op: 'patch', kind: 'pets', id: pets[0].id, set: { name: 'เปลี่ยนชื่อ', allergies: 'ยา' } },
    { op: 'delete', kind: 'pets', id: pets[2].id }, // the highest H.N. gone: the sequence does not fall back
    { op: 'put', kind: 'queue', record: { date: '2026-02-01', petId: pets[1].id, status: 'waiting' } },
  ]);
  // an owner leaves once the balance is settled (an owner who owes is never deleted)
  await s.commit([{ op: 'patch', kind: 'owners', id: b.id, add: { creditSatang: -120 } }, { op: 'delete', kind: 'owners', id: b.id }]);
  const stepByStep = await keptMeta(s);
  assert.equal(stepByStep.totals.creditSatang, 300);
  assert.equal(stepByStep.counters.hn, 3);
  await s.local.rebuildDerived();
  assert.deepEqual(await keptMeta(s), stepByStep);
  assert.deepEqual((await s.search('เปลี่ยน')).pets.map((p) => [p.id, p.allergy]), [[pets[0].id, true]]);
  const { saved: [next] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(a.id) }]);
  assert.equal(next.hn, 'HN000004');
  await s.close();
});

test('the records the store keeps itself are told apart from the clinic\'s own meta records', () => {
  assert.deepEqual(['counters', 'totals', 'searchIndex', 'searchIndex:000', 'clinic', 'backupLog', 'import:ab:2'].map(isKeptMeta),
    [true, true, true, true, false, false, false]);
});

test('write observers see each record as stored just before the change set writes it, never after', async () => {
  const s = await open();
  const seen = [];
  const stop = await s.local.observeWrites((kind, id, before) => seen.push([kind, before?.name ?? null, before?.rev ?? null]));
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ก่อน' }) }]);
  await s.commit([{ op: 'patch', kind: 'owners', id: o.id, set: { name: 'หลัง' } }]);
  await s.commit([{ op: 'delete', kind: 'owners', id: o.id }]);
  await s.local.observeWrites(() => { throw new Error('an observer that throws stops nothing'); });
  await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ต่อ' }) }]);
  stop();
  await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  assert.deepEqual(seen.filter(([kind]) => kind === 'owners'), [['owners', null, null], ['owners', 'ก่อน', 1], ['owners', 'หลัง', 2], ['owners', null, null]]);
  // the meta records the store keeps beside them (totals, search rows) are seen too
  assert.ok(seen.some(([kind]) => kind === 'meta'));
  await s.close();
});
