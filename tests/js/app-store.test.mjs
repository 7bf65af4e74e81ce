// The clinic's record store on fake-indexeddb: schema and upgrades, change
// sets committed in one transaction (all or nothing), stamps, the H.N.
// sequence, queries, and the search index kept with every change set.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UPGRADES, KINDS } from '../../frontend/app/store/schema.js';
import { BUCKET_PREFIX } from '../../frontend/app/store/search-index.js';
import { ROLE_USERS, freshName, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';

// Deletes records past the store (a database written by other means).
async function deleteRaw(name, kind, keys) {
  const db = await rawDb(name);
  await new Promise((resolve, reject) => {
    const tx = db.transaction(kind, 'readwrite');
    tx.objectStore(kind).delete(keys);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

function rawDb(name) {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(name);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

test('a saved owner is found by the new phone at once, also when the save lands while the index loads', async () => {
  const name = freshName();
  const s = await open({ name });
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'มานี มีนา', phones: ['0811111111'] }) }]);
  await s.search('มานี');
  const ownersOf = async (q) => (await s.search(q)).owners.map((x) => x.id);
  await s.commit([{ op: 'patch', kind: 'owners', id: o.id, set: { phones: ['0822222222'] } }]);
  assert.deepEqual(await ownersOf('082-222'), [o.id]);
  assert.deepEqual(await ownersOf('0811111'), []);
  await s.close();

  // reopened, the index is not loaded yet: the first search loads it while a save commits
  const again = await open({ name });
  const loading = again.search('มานี');
  await again.commit([{ op: 'patch', kind: 'owners', id: o.id, set: { phones: ['0833333333'] } }]);
  await loading;
  assert.deepEqual((await again.search('0833333333')).owners.map((x) => x.id), [o.id]);
  assert.deepEqual((await again.search('0822222222')).owners, []);
  await again.close();
});

test('a new database has one store per record kind with the indexes the screens look up', async () => {
  const name = freshName();
  await (await open({ name })).close();
  const db = await rawDb(name);
  // and the store's memory of the change sets it committed, which is no record kind
  assert.deepEqual([...db.objectStoreNames].sort(), [...KINDS, 'changeSets'].sort());
  const tx = db.transaction([...db.objectStoreNames]);
  const shape = {};
  for (const kind of KINDS) {
    const s = tx.objectStore(kind);
    assert.equal(s.keyPath, 'id', kind);
    shape[kind] = [...s.indexNames].sort().map((n) => {
      const i = s.index(n);
      return `${n}=${JSON.stringify(i.keyPath)}${i.unique ? ' unique' : ''}${i.multiEntry ? ' multi' : ''}`;
    });
  }
  assert.deepEqual(shape, {
    meta: [],
    users: ['name="name"'],
    owners: ['name="name"', 'phones="phones" multi'],
    pets: ['hn="hn" unique', 'microchip="microchip"', 'name="name"', 'ownerId="ownerId"'],
    visits: ['date="date"', 'petId="petId"', 'petId_date=["petId","date"]'],
    vaccines: ['nextDue="nextDue"', 'petId="petId"'],
    appointments: ['date="date"', 'petId="petId"'],
    queue: ['date="date"', 'date_no=["date","no"]'],
    cages: ['order="order"'],
    admissions: ['cageId="cageId"', 'petId="petId"', 'status="status"'],
    orders: ['admissionId="admissionId"'],
    administrations: ['admissionId="admissionId"', 'due="due"'],
    reminderMarks: [],
    fridge: ['date="date"'],
    products: ['barcodes="barcodes" multi', 'category="category"', 'name="name"'],
    lots: ['expiry="expiry"', 'productId="productId"'],
    movements: ['billId="billId"', 'date="date"', 'lotId="lotId"', 'productId="productId"'],
    bills: ['date="date"', 'no="no" unique', 'ownerId="ownerId"', 'productIds="productIds" multi', 'status="status"'],
    payments: ['billId="billId"', 'date="date"'],
    heldCarts: ['at="at"'],
    dayCloses: [],
  });
  db.close();
});

test('an upgrade step runs once on an older database and keeps its records', async () => {
  const name = freshName();
  const v1 = await open({ name });
  const { saved: [o] } = await v1.commit([{ op: 'put', kind: 'owners', record: owner({ lineId: 'line-a' }) }]);
  await v1.close();

  const ran = [];
  const addLineIndex = (db, tx, from) => {
    ran.push(from);
    tx.objectStore('owners').createIndex('lineId', 'lineId');
  };
  const v2 = await open({ name, upgrades: [...UPGRADES, addLineIndex] });
  assert.equal(v2.version, UPGRADES.length + 1);
  assert.deepEqual(ran, [UPGRADES.length]);
  assert.deepEqual((await v2.query('owners', 'lineId', { eq: 'line-a' })).map((r) => r.id), [o.id]);
  assert.deepEqual((await v2.search('สมชาย')).owners.map((r) => r.id), [o.id], 'search index kept');
  await v2.close();
  const again = await open({ name, upgrades: [...UPGRADES, addLineIndex] });
  assert.deepEqual(ran, [UPGRADES.length], 'a step runs only once');
  await again.close();
});

test('a change set stamps created, updated, the user and the revision, and gives pets H.N. numbers in sequence', async () => {
  const s = await open();
  const { saved: [o, p1, p2] } = await s.commit([
    { op: 'put', kind: 'owners', record: owner() },
    { op: 'put', kind: 'pets', record: pet('x', { name: 'A' }) },
    { op: 'put', kind: 'pets', record: pet('x', { name: 'B' }) },
  ]);
  assert.match(o.id, /^[0-9a-f-]{36}$/);
  assert.equal(o.by, 'user-1');
  assert.equal(o.created, o.updated);
  assert.equal(o.rev, 1);
  assert.deepEqual([p1.hn, p2.hn], ['HN000001', 'HN000002']);

  const vet = s.as({ userId: ROLE_USERS.vet });
  const { saved: [o2, p1b] } = await vet.commit([
    { op: 'put', kind: 'owners', record: { ...o, name: 'สมชาย ใจดีมาก', created: 5, by: 'someone', rev: 99 }, base: o.rev },
    { op: 'put', kind: 'pets', record: { ...p1, hn: '', name: 'A2' }, base: p1.rev },
  ]);
  assert.equal(o2.created, o.created, 'created kept, whatever the record said');
  assert.ok(o2.updated > o.updated);
  assert.equal(o2.by, ROLE_USERS.vet);
  assert.equal(o2.rev, 2);
  assert.equal(p1b.hn, 'HN000001', 'an edited pet keeps its H.N.');

  // an H.N. is never taken from outside: the sequence is the store's
  await assert.rejects(s.commit([{ op: 'put', kind: 'pets', record: pet('x', { hn: 'HN000050' }) }]), { code: 'FORBIDDEN' });
  await assert.rejects(s.commit([{ op: 'patch', kind: 'pets', id: p2.id, set: { hn: 'HN000009' } }]), { code: 'FORBIDDEN' });
  const { saved: [p4] } = await s.commit([{ op: 'put', kind: 'pets', record: pet('x') }]);
  assert.equal(p4.hn, 'HN000003');
  assert.deepEqual((await s.get('meta', 'counters')).value, { hn: 3 });
  await s.close();
});

test('a failing change set writes nothing at all', async () => {
  const s = await open();
  const { saved: [o, p] } = await s.commit([
    { op: 'put', kind: 'owners', record: owner({ name: 'เดิม' }) },
    { op: 'put', kind: 'pets', record: pet('x', { name: 'เดิม' }) },
  ]);
  const before = async () => ({
    owners: await s.count('owners'),
    pets: await s.count('pets'),
    counters: (await s.get('meta', 'counters')).value,
    owner: await s.get('owners', o.id),
    search: await s.search('ใหม่'),
    buckets: (await s.query('meta', null, { prefix: BUCKET_PREFIX }, { limit: 1000 })).map((b) => JSON.stringify(b)).sort(),
  });
  const snapshot = await before();

  // [label, change set, error code]
  const cases = [
    ['a stale base in the last change', [
      { op: 'put', kind: 'owners', record: { ...o, name: 'ใหม่' }, base: o.rev },
      { op: 'put', kind: 'pets', record: pet(o.id, { name: 'ใหม่' }) },
      { op: 'patch', kind: 'pets', id: p.id, set: { name: 'ใหม่2' }, base: p.rev - 1 },
    ], 'CONFLICT'],
    ['a patch of a missing record', [
      { op: 'put', kind: 'pets', record: pet(o.id, { name: 'ใหม่' }) },
      { op: 'patch', kind: 'owners', id: 'nobody', set: { name: 'ใหม่' } },
    ], 'NOT_FOUND'],
    ['a store-kept record', [
      { op: 'put', kind: 'pets', record: pet(o.id, { name: 'ใหม่' }) },
      { op: 'put', kind: 'meta', record: { id: 'counters', value: { hn: 0 } } },
    ], 'FORBIDDEN'],
    ['an unknown kind', [{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่' }) }, { op: 'put', kind: 'bills', record: {} }], 'BAD_REQUEST'],
    ['a Date value', [{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่', note: new Date() }) }], 'BAD_REQUEST'],
    ['undefined in an array', [{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่', phones: [undefined] }) }], 'BAD_REQUEST'],
    ['a number that is not finite', [{ op: 'put', kind: 'pets', record: pet(o.id, { name: 'ใหม่', weightKg: NaN }) }], 'BAD_REQUEST'],
    ['a function', [{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่', note: () => 1 }) }], 'BAD_REQUEST'],
    ['a delete without an id', [{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่' }) }, { op: 'delete', kind: 'owners' }], 'BAD_REQUEST'],
    ['a patch that sets a stamp', [{ op: 'patch', kind: 'owners', id: o.id, set: { rev: 7 } }], 'BAD_REQUEST'],
    ['an increment of a text', [{ op: 'put', kind: 'pets', record: pet(o.id, { name: 'ใหม่' }) }, { op: 'patch', kind: 'owners', id: o.id, add: { name: 1 } }], 'BAD_REQUEST'],
    ['an empty change set', [], 'BAD_REQUEST'],
  ];
  for (const [label, changes, code] of cases) {
    await assert.rejects(s.commit(changes), (err) => err.code === code, label);
    assert.deepEqual(await before(), snapshot, `${label}: nothing written`);
  }
  await s.close();
});

test('a change set that names one record more than once applies each change to the record as the one before left it', async () => {
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ creditSatang: 1000 }) }]);
  const totalBefore = await s.creditTotal();
  const { saved } = await s.commit([
    { op: 'patch', kind: 'owners', id: o.id, add: { creditSatang: 100 } },
    // sees the first patch: its revision and its balance
    { op: 'patch', kind: 'owners', id: o.id, add: { creditSatang: 50 }, was: { creditSatang: 1100 }, base: o.rev + 1 },
    { op: 'put', kind: 'pets', record: pet(o.id, { id: 'named-twice', name: 'หนึ่ง' }) },
    { op: 'patch', kind: 'pets', id: 'named-twice', set: { colour: 'ขาว' }, base: 1 },
  ]);
  assert.deepEqual(saved.map((r) => r.rev), [o.rev + 1, o.rev + 2, 1, 2]);
  const stored = await s.get('owners', o.id);
  assert.equal(stored.creditSatang, 1150);
  assert.equal(stored.rev, o.rev + 2);
  const p = await s.get('pets', 'named-twice');
  assert.deepEqual([p.name, p.colour, p.rev], ['หนึ่ง', 'ขาว', 2]);
  assert.equal(p.hn, saved[2].hn, 'the patch keeps the H.N. its put was given');
  assert.equal(await s.creditTotal(), totalBefore + 150, 'the running total moved by both increments');
  await s.close();
});

test('queries by key, index, prefix, multi-entry phones and compound keys, in both directions', async () => {
  const s = await open();
  const { saved: owners } = await s.commit(['กานดา', 'กาญจนา', 'ขวัญ', 'สมศรี'].map((name, i) => ({
    op: 'put', kind: 'owners', record: owner({ name, phones: [`08100000${i}0`, `02000000${i}`] }),
  })));
  const names = (rows) => rows.map((r) => r.name);
  assert.deepEqual(names(await s.query('owners', 'name', { prefix: 'กา' })), ['กาญจนา', 'กานดา']);
  assert.deepEqual(names(await s.query('owners', 'name', { prefix: 'กา' }, { reverse: true, limit: 1 })), ['กานดา']);
  assert.deepEqual(names(await s.query('owners', 'phones', { eq: '020000002' })), ['ขวัญ'], 'a second phone is found');
  assert.deepEqual(names(await s.query('owners', 'name', { from: 'ข', to: 'ส', toOpen: true })), ['ขวัญ']);
  assert.equal(await s.count('owners', 'name', { prefix: 'ก' }), 2);
  assert.equal(await s.get('owners', 'missing'), null);
  assert.deepEqual((await s.getMany('owners', [owners[3].id, 'missing'])).map((r) => r && r.name), ['สมศรี', null]);

  await s.commit(['2025-01-05', '2025-03-01', '2024-12-31'].map((date) => ({
    op: 'put', kind: 'visits', record: { petId: 'p1', ownerId: 'o1', date, at: 0 },
  })).concat([{ op: 'put', kind: 'visits', record: { petId: 'p2', ownerId: 'o1', date: '2025-02-01', at: 0 } }]));
  const latest = await s.query('visits', 'petId_date', { from: ['p1', ''], to: ['p1', '\uffff'] }, { reverse: true, limit: 2 });
  assert.deepEqual(latest.map((v) => v.date), ['2025-03-01', '2025-01-05']);
  // Several keys in one request: in key order, each key once, missing ones giving nothing.
  const dates = (rows) => rows.map((v) => `${v.petId} ${v.date}`);
  const both = await s.query('visits', 'petId', { anyOf: ['p2', 'missing', 'p1', 'p2'] }, { limit: 10 });
  assert.deepEqual(both.map((v) => v.petId), ['p1', 'p1', 'p1', 'p2']);
  assert.deepEqual(dates(await s.query('visits', 'petId', { anyOf: ['p2', 'p1'] }, { limit: 2 })).map((d) => d.slice(0, 2)), ['p1', 'p1']);
  assert.deepEqual(dates(await s.query('visits', 'petId', { anyOf: ['p1', 'p2'] }, { reverse: true, limit: 2 })).map((d) => d.slice(0, 2)), ['p2', 'p1']);
  assert.deepEqual(await s.query('visits', 'petId', { anyOf: [] }), []);
  const asOwner = { userId: ROLE_USERS.owner };
  for (const [label, method, range] of [
    ['too many keys', 'query', { anyOf: Array.from({ length: 1001 }, (_, i) => `p${i}`) }],
    ['not a list', 'query', { anyOf: 'p1' }],
    ['a key that is no key', 'query', { anyOf: ['p1', {}] }],
    ['a count by a list of keys', 'count', { anyOf: ['p1'] }],
  ]) {
    const answer = await s.handle({ method, args: ['visits', 'petId', range] }, asOwner);
    assert.deepEqual([answer.ok, answer.code], [false, 'BAD_REQUEST'], label);
  }
  await assert.rejects(s.query('owners', 'nope'), /nope|index/i);
  await s.close();
});

test('the search index follows every change set, is kept in the database and rebuilt when missing', async () => {
  const name = freshName();
  const s = await open({ name });
  const { saved: [o1, o2] } = await s.commit([
    { op: 'put', kind: 'owners', record: owner({ id: 'o1', name: 'สมชาย ใจดี', phones: ['0812345678'] }) },
    { op: 'put', kind: 'owners', record: owner({ id: 'o2', name: 'Anna Chaidee', phones: ['029998888'] }) },
  ]);
  const { saved: [p1] } = await s.commit([
    { op: 'put', kind: 'pets', record: pet(o1.id, { id: 'p1', name: 'ใจดีน้อย', microchip: '985112' }) },
    { op: 'put', kind: 'pets', record: pet(o2.id, { id: 'p2', name: 'Mochi' }) },
  ]);
  const ids = (r) => ({ owners: r.owners.map((x) => x.id), pets: r.pets.map((x) => x.id) });
  // [query, owners, pets]
  const cases = [
    ['ใจดี', ['o1'], ['p1']],
    ['chaidee', ['o2'], []],
    ['081-234', ['o1'], []],
    ['5678', ['o1'], []],
    ['hn000001', [], ['p1']],
    ['985112', [], ['p1']],
    ['moc', [], ['p2']],
    ['   ', [], []],
    ['ไม่มี', [], []],
  ];
  for (const [q, owners, pets] of cases) assert.deepEqual(ids(await s.search(q)), { owners, pets }, q);
  const hit = (await s.search('mochi')).pets[0];
  assert.deepEqual(hit, { id: 'p2', name: 'Mochi', hn: 'HN000002', ownerId: 'o2', species: 'dog', ownerName: 'Anna Chaidee', allergy: false });
  assert.equal((await s.search('ใจดีน้อย')).pets[0].allergy, false);
  assert.equal((await s.search('ใจดี')).owners[0].phone, '0812345678');

  // names starting with the query come before names that only contain it
  await s.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o3', name: 'ใจดี มีสุข' }) }]);
  assert.deepEqual(ids(await s.search('ใจดี')).owners, ['o3', 'o1']);

  await s.commit([
    { op: 'patch', kind: 'owners', id: o2.id, set: { name: 'Anna Rose' } },
    { op: 'delete', kind: 'pets', id: p1.id },
  ]);
  assert.deepEqual(ids(await s.search('chaidee')), { owners: [], pets: [] });
  assert.equal((await s.search('mochi')).pets[0].ownerName, 'Anna Rose');
  assert.deepEqual(ids(await s.search('985112')).pets, []);
  await s.close();

  // a reopened store answers from the stored index, the same as before
  const again = await open({ name });
  assert.deepEqual(ids(await again.search('anna')), { owners: ['o2'], pets: [] });
  // without the index marker (a database written by other means) it is rebuilt from the records
  await again.close();
  await deleteRaw(name, 'meta', IDBKeyRange.bound('searchIndex', 'searchIndex\uffff'));
  const rebuilt = await open({ name });
  assert.deepEqual(ids(await rebuilt.search('ใจดี')), { owners: ['o3', 'o1'], pets: [] });
  assert.deepEqual(ids(await rebuilt.search('mochi')).pets, ['p2']);
  await rebuilt.close();
});
