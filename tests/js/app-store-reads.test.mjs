// Reads and writes that must stay cheap at a large clinic's scale: newest-first
// reads of a range in either read path, and change sets that leave a search
// row as it was rewriting no bucket of the search index.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BUCKET_PREFIX } from '../../frontend/app/store/search-index.js';
import { freshName, openTestStore as open } from './lib/store-fixture.mjs';

const visit = (petId, day, n) => ({
  id: `${petId}-v${n}`, petId, ownerId: 'o1', date: `2026-${String(1 + Math.floor(day / 28)).padStart(2, '0')}-${String(1 + (day % 28)).padStart(2, '0')}`,
  at: n, weightKg: null, tempC: null, symptoms: '', diagnosis: '', treatment: '', vetId: '', vetName: '', meds: [], labs: [],
});

test('a reverse query gives the newest records first, whether the range is read at once or stepped', async () => {
  const store = await open();
  // 40 visits of one pet (read at once) and 2,100 of another (more than one read takes)
  const small = Array.from({ length: 40 }, (_, n) => visit('p-small', n, n));
  const large = Array.from({ length: 2100 }, (_, n) => visit('p-large', n % 300, n));
  for (const batch of [small, large.slice(0, 1050), large.slice(1050)]) {
    await store.commit(batch.map((record) => ({ op: 'put', kind: 'visits', record })));
  }
  for (const [petId, all] of [['p-small', small], ['p-large', large]]) {
    const range = { from: [petId, ''], to: [petId, '\uffff'] };
    const got = await store.query('visits', 'petId_date', range, { limit: 20, reverse: true });
    const forward = await store.query('visits', 'petId_date', range, { limit: all.length });
    assert.equal(got.length, 20, petId);
    assert.deepEqual(got.map((v) => v.id), forward.reverse().slice(0, 20).map((v) => v.id), petId);
    assert.ok(got[0].date >= got[19].date, `${petId}: newest first`);
    // the newest alone (a pet's latest visit) comes by its own path
    const [newest] = await store.query('visits', 'petId_date', range, { limit: 1, reverse: true });
    assert.equal(newest.id, got[0].id, petId);
  }
  await store.close();
});

test('a change that leaves the search row as it was rewrites no bucket; a renamed pet does', async () => {
  const name = freshName();
  const store = await open({ name });
  const [{ id: ownerId }] = (await store.commit([{ op: 'put', kind: 'owners', record: {
    name: 'สมชาย', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '' } }])).saved;
  const [saved] = (await store.commit([{ op: 'put', kind: 'pets', record: {
    ownerId, name: 'ถุงทอง', species: 'dog', breed: '', sex: 'male', birthDate: '', ageMode: 'birth', colour: '', microchip: '',
    hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false } }])).saved;
  await store.search('ถุง'); // the index is loaded
  const bucketStamps = async () => {
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open(name);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    const all = await new Promise((resolve) => {
      const req = db.transaction('meta').objectStore('meta').getAll(IDBKeyRange.bound(BUCKET_PREFIX, BUCKET_PREFIX + '\uffff'));
      req.onsuccess = () => resolve(req.result);
    });
    db.close();
    return Object.fromEntries(all.map((b) => [b.id, b.updated]));
  };
  const before = await bucketStamps();
  await store.commit([{ op: 'patch', kind: 'pets', id: saved.id, set: { weightKg: 12.5 } }]);
  assert.deepEqual(await bucketStamps(), before, 'a new weight leaves the search index alone');
  await store.commit([{ op: 'put', kind: 'pets', record: { ...saved, weightKg: 12.5, name: 'ทองคำ' }, base: saved.rev + 1 }]);
  assert.notDeepEqual(await bucketStamps(), before, 'a new name is written to the index');
  assert.equal((await store.search('ทองคำ')).pets.length, 1);
  assert.equal((await store.search('ถุงทอง')).pets.length, 0);
  await store.close();
});

test("the pet's last weight is always its newest visit's, however visits are added or moved", async () => {
  const { lastWeightChange } = await import('../../frontend/app/reads/clinic-reads.js');
  const store = await open();
  const [{ id: ownerId }] = (await store.commit([{ op: 'put', kind: 'owners', record: {
    name: 'สมชาย', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '' } }])).saved;
  await store.commit([{ op: 'put', kind: 'pets', record: {
    id: 'p1', ownerId, name: 'ถุงทอง', species: 'dog', breed: '', sex: 'male', birthDate: '', ageMode: 'birth', colour: '', microchip: '',
    hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false } }]);
  // Saved as the visit form saves: the visit and the weight change in one change set.
  const save = async (record) => {
    const stored = (await store.get('visits', record.id)) ?? null;
    const weight = await lastWeightChange(store, record);
    const change = stored
      ? { op: 'patch', kind: 'visits', id: record.id, set: { date: record.date, weightKg: record.weightKg },
          was: { date: stored.date, weightKg: stored.weightKg } }
      : { op: 'put', kind: 'visits', record };
    await store.commit([change, ...(weight ? [weight] : [])]);
  };
  const v = (id, date, at, weightKg) => ({ ...visit('p1', 0, at), id, date, weightKg });
  const steps = [
    ['first visit', v('a', '2026-03-01', 1, 10), 10],
    ['a newer visit', v('b', '2026-03-05', 2, 11), 11],
    ['an older visit entered late', v('c', '2026-02-01', 3, 9), 11],
    ['the newest edited in place', v('b', '2026-03-05', 2, 11.5), 11.5],
    ['the newest moved back behind another', v('b', '2026-02-15', 2, 11.5), 10],
    ['an older one moved ahead of all', v('c', '2026-04-01', 3, 9), 9],
    ['a newest without a weight', v('d', '2026-05-01', 4, null), 9],
  ];
  for (const [what, record, expected] of steps) {
    await save(record);
    assert.equal((await store.get('pets', 'p1')).weightKg, expected, what);
  }
  await store.close();
});
