// The ward as the in-patient screen and the phones read it: only what the
// admitted patients need, in a few requests, whatever else the store holds.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore, owner, pet, ROLE_USERS } from './lib/store-fixture.mjs';
import { loadWard } from '../../frontend/app/reads/clinic-reads.js';
import { wardMemory } from '../../frontend/app/reads/ward-memory.js';
import { dueTasks } from '../../frontend/app/rules/rounds.js';

const HOUR = 3600000;
const NOW = Date.parse('2026-12-17T03:00:00Z');

test('the ward: admitted stays with their orders and pets, the ids of the doses recorded in those stays', async () => {
  const store = await openTestStore();
  await store.commit(['o1', 'o2', 'o3'].map((id) => ({ op: 'put', kind: 'owners', record: owner({ id, name: id }) })));
  await store.commit([
    { op: 'put', kind: 'pets', record: pet('o1', { id: 'p1', name: 'หนึ่ง' }) },
    // Admitted under o2, since passed to o3.
    { op: 'put', kind: 'pets', record: pet('o3', { id: 'p2', name: 'สอง' }) },
    { op: 'put', kind: 'pets', record: pet('o1', { id: 'p3', name: 'สาม' }) },
    ...['c1', 'c2', 'c3'].map((id, i) => ({ op: 'put', kind: 'cages', record: { id, name: id, order: i, active: id !== 'c3' } })),
  ]);
  const stay = (id, petId, ownerId, status) => ({ op: 'put', kind: 'admissions', record: {
    id, petId, ownerId, cageId: 'c1', status, admittedAt: NOW - 72 * HOUR, reason: 'x', diagnosis: '', vetId: '', vetName: '',
    expectedDays: 0, dischargedAt: status === 'out' ? NOW - HOUR : 0 } });
  const order = (id, admissionId) => ({ op: 'put', kind: 'orders', record: {
    id, admissionId, what: 'ยา', dose: '', route: 'PO', times: null, everyHours: 4, start: NOW - 72 * HOUR, end: null, days: 0, note: '', byName: '' } });
  const dose = (admissionId, orderId, hoursAgo) => {
    const due = NOW - hoursAgo * HOUR;
    return { op: 'put', kind: 'administrations', record: {
      id: `${admissionId}|${orderId}|${due}`, admissionId, orderId, key: String(due), due, skip: false, note: '', at: due, byName: '' } };
  };
  await store.as({ userId: ROLE_USERS.vet }).commit([
    stay('a1', 'p1', 'o1', 'in'), stay('a2', 'p2', 'o2', 'in'), stay('a3', 'p3', 'o1', 'in'),
    order('r1', 'a1'), order('r2', 'a1'), order('r3', 'a2'), order('r4', 'a3'),
    dose('a1', 'r1', 4), dose('a1', 'r2', 24), dose('a1', 'r1', 40), dose('a1', 'r2', -4),
    dose('a2', 'r3', 8), dose('a3', 'r4', 4),
  ]);
  // Doses are recorded during a stay: a3 is discharged after its dose.
  const discharge = (id) => ({ op: 'patch', kind: 'admissions', id, set: { status: 'out', dischargedAt: NOW - HOUR } });
  await store.as({ userId: ROLE_USERS.vet }).commit([discharge('a3')]);
  // A stay whose id starts with another's and "|" shares that one's prefix.
  await store.as({ userId: ROLE_USERS.vet }).commit([stay('a1|x', 'p3', 'o1', 'in'), order('r5', 'a1|x'), dose('a1|x', 'r5', 4)]);
  await store.as({ userId: ROLE_USERS.vet }).commit([discharge('a1|x')]);
  const id = (adm, order, hoursAgo) => `${adm}|${order}|${NOW - hoursAgo * HOUR}`;
  for (const reader of [store, store.as({ device: 'PH-abcd1234' })]) {
    const ward = await loadWard(reader);
    assert.deepEqual(ward.cages.map((c) => c.id), ['c1', 'c2']);
    assert.deepEqual(ward.admissions.map((a) => a.id).sort(), ['a1', 'a2']);
    assert.deepEqual(ward.orders.map((o) => o.id).sort(), ['r1', 'r2', 'r3']);
    // Ids of that other stay's doses may come along: they name no planned
    // dose of the admitted stays.
    const ids = [...ward.done].filter((d) => !d.startsWith('a1|x|')).sort();
    assert.deepEqual(ids, [id('a1', 'r1', 4), id('a1', 'r1', 40), id('a1', 'r2', -4), id('a1', 'r2', 24), id('a2', 'r3', 8)].sort());
    assert.deepEqual([...ward.pets.keys()].sort(), ['p1', 'p2']);
    // The doses recorded are no longer tasks: r1 and r3 plan every 4 hours
    // from NOW - 72 h, so 4 and 8 hours ago are among their doses.
    const tasks = dueTasks({ admissions: ward.admissions, orders: ward.orders, doneIds: ward.done, now: NOW });
    const open = new Set(tasks.map((t) => `${t.adm}|${t.order}|${t.key}`));
    assert.ok(!open.has(id('a1', 'r1', 4)) && !open.has(id('a2', 'r3', 8)) && !open.has(id('a1', 'r2', 24)));
    assert.ok(open.has(id('a1', 'r1', 0)) && open.has(id('a1', 'r2', 4)));
  }
  await store.close();
});

test('a read of ids only takes one range read forwards', async () => {
  const store = await openTestStore();
  await assert.rejects(store.query('administrations', 'admissionId', { anyOf: ['a1'] }, { idsOnly: true }), { code: 'BAD_REQUEST' });
  await assert.rejects(store.query('administrations', 'due', null, { idsOnly: true, reverse: true }), { code: 'BAD_REQUEST' });
  assert.deepEqual(await store.query('administrations', 'due', { from: 0 }, { idsOnly: true }), []);
  await store.close();
});

test('the ward read again after stays came, went and changed pets: nothing of the last read is left over, nothing new is missed', async () => {
  const store = await openTestStore();
  await store.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o1', name: 'o1' }) }]);
  await store.commit(['p1', 'p2', 'p3'].map((id) => ({ op: 'put', kind: 'pets', record: pet('o1', { id, name: id }) })));
  const vet = store.as({ userId: ROLE_USERS.vet });
  const stay = (id, petId) => ({ op: 'put', kind: 'admissions', record: {
    id, petId, ownerId: 'o1', cageId: '', status: 'in', admittedAt: NOW - 24 * HOUR, reason: 'x', diagnosis: '', vetId: '', vetName: '',
    expectedDays: 0, dischargedAt: 0 } });
  const order = (id, admissionId) => ({ op: 'put', kind: 'orders', record: {
    id, admissionId, what: 'ยา', dose: '', route: 'PO', times: null, everyHours: 4, start: NOW - 24 * HOUR, end: null, days: 0, note: '', byName: '' } });
  const dose = (admissionId, orderId) => ({ op: 'put', kind: 'administrations', record: {
    id: `${admissionId}|${orderId}|${NOW}`, admissionId, orderId, key: String(NOW), due: NOW, skip: false, note: '', at: NOW, byName: '' } });
  await vet.commit([stay('s1', 'p1'), stay('s2', 'p2'), order('r1', 's1'), order('r2', 's2'), dose('s1', 'r1'), dose('s2', 'r2')]);
  const summary = (ward) => ({
    admissions: ward.admissions.map((a) => a.id).sort(),
    orders: ward.orders.map((o) => o.id).sort(),
    pets: [...ward.pets.keys()].sort(),
    done: [...ward.done].filter((id) => ward.admissions.some((a) => id.startsWith(`${a.id}|`))).sort(),
  });
  assert.deepEqual(summary(await loadWard(store)), {
    admissions: ['s1', 's2'], orders: ['r1', 'r2'], pets: ['p1', 'p2'], done: [`s1|r1|${NOW}`, `s2|r2|${NOW}`] });
  // s2 goes home, s3 comes in, s1 was entered under the wrong pet, and s1
  // gets another order.
  await vet.commit([
    { op: 'patch', kind: 'admissions', id: 's2', set: { status: 'out', dischargedAt: NOW } },
    { op: 'patch', kind: 'admissions', id: 's1', set: { petId: 'p3' } },
    stay('s3', 'p2'), order('r3', 's3'), order('r4', 's1'), dose('s3', 'r3'),
  ]);
  const ward = await loadWard(store);
  assert.deepEqual(summary(ward), {
    admissions: ['s1', 's3'], orders: ['r1', 'r3', 'r4'], pets: ['p2', 'p3'], done: [`s1|r1|${NOW}`, `s3|r3|${NOW}`] });
  assert.equal(ward.orders.length, 3, 'each order once');
  await store.close();
});

// The store as the ward reads it, noting the kind of every query and getMany.
const noting = (store, kinds) => ({
  ...store,
  query: (kind, ...rest) => { kinds.push(kind); return store.query(kind, ...rest); },
  getMany: (kind, ids) => { kinds.push(kind); return store.getMany(kind, ids); },
});

test('the ward with its memory: the same ward as read afresh after every change, and with no change nothing read again', async () => {
  const store = await openTestStore();
  const memory = wardMemory();
  store.onChange((touched) => memory.forget(touched));
  const vet = store.as({ userId: ROLE_USERS.vet });
  await store.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o1', name: 'o1' }) }]);
  await store.commit(['p1', 'p2', 'p3'].map((id) => ({ op: 'put', kind: 'pets', record: pet('o1', { id, name: id }) })));
  const stay = (id, petId) => ({ op: 'put', kind: 'admissions', record: {
    id, petId, ownerId: 'o1', cageId: '', status: 'in', admittedAt: NOW - 24 * HOUR, reason: 'x', diagnosis: '', vetId: '', vetName: '',
    expectedDays: 0, dischargedAt: 0 } });
  const order = (id, admissionId, everyHours = 4) => ({ op: 'put', kind: 'orders', record: {
    id, admissionId, what: 'ยา', dose: '', route: 'PO', times: null, everyHours, start: NOW - 24 * HOUR, end: null, days: 0, note: '', byName: '' } });
  const dose = (admissionId, orderId, due = NOW) => ({ op: 'put', kind: 'administrations', record: {
    id: `${admissionId}|${orderId}|${due}`, admissionId, orderId, key: String(due), due, skip: false, note: '', at: due, byName: '' } });
  await store.commit([{ op: 'put', kind: 'cages', record: { id: 'c1', name: 'B-01', order: 1, active: true } }]);
  const shown = (ward) => ({
    cages: ward.cages.map((c) => `${c.id}:${c.name}`),
    admissions: ward.admissions.map((a) => `${a.id}:${a.petId}:${a.cageId}`).sort(),
    orders: ward.orders.map((o) => `${o.id}:${o.end ?? ''}`).sort(),
    pets: [...ward.pets.values()].map((p) => `${p.id}:${p.name}`).sort(),
    // (ids of a stay the last read guessed and that has since gone may come along)
    done: [...ward.done].filter((id) => ward.admissions.some((a) => id.startsWith(`${a.id}|`))).sort(),
    tasks: dueTasks({ admissions: ward.admissions, orders: ward.orders, doneIds: ward.done, now: NOW }).map((t) => `${t.adm}|${t.order}|${t.key}`),
  });
  const steps = [
    ['admitted', [stay('s1', 'p1'), stay('s2', 'p2'), order('r1', 's1'), order('r2', 's2'), dose('s1', 'r1')]],
    ['a dose given', [dose('s2', 'r2')]],
    ['an order added', [order('r3', 's1', 6)]],
    ['an order ended', [{ op: 'patch', kind: 'orders', id: 'r1', set: { end: NOW - HOUR } }]],
    ['a pet renamed', [{ op: 'patch', kind: 'pets', id: 'p2', set: { name: 'สอง' } }]],
    ['a cage renamed', [{ op: 'patch', kind: 'cages', id: 'c1', set: { name: 'B-02' } }], store],
    ['a stay moved to a cage', [{ op: 'patch', kind: 'admissions', id: 's2', set: { cageId: 'c1' } }]],
    ['a stay moved to another pet, one discharged, one admitted', [
      { op: 'patch', kind: 'admissions', id: 's1', set: { petId: 'p3' } },
      { op: 'patch', kind: 'admissions', id: 's2', set: { status: 'out', dischargedAt: NOW } },
      stay('s3', 'p2'), order('r4', 's3'), dose('s3', 'r4')]],
    ['nothing', null],
  ];
  let generation = null;
  for (const [what, changes, by = vet] of steps) {
    if (changes) await by.commit(changes);
    const fresh = shown(await loadWard(store));
    const ward = await loadWard(store, memory);
    assert.deepEqual(shown(ward), fresh, what);
    assert.ok(ward.generation !== null && (changes ? ward.generation !== generation : ward.generation === generation), what);
    generation = ward.generation;
    // Read once more with no change between: nothing is asked for, and the read names the same generation.
    const kinds = [];
    const again = await loadWard(noting(store, kinds), memory);
    assert.deepEqual(shown(again), fresh, `${what}, again`);
    assert.deepEqual(kinds, [], what);
    assert.equal(again.generation, generation, what);
  }
  // A change of the users reads the cages and admissions again (a read of the store checks its reader).
  await store.commit([{ op: 'patch', kind: 'users', id: ROLE_USERS.vet, set: { name: 'หมอ' } }]);
  const afterUsers = [];
  await loadWard(noting(store, afterUsers), memory);
  assert.deepEqual(afterUsers.sort(), ['admissions', 'cages']);
  // A dose marked reads again the doses of its stay alone (and of a stay
  // whose id its prefix also starts with); a restore reads everything.
  await vet.commit([dose('s3', 'r4', NOW - 4 * HOUR)]);
  const prefixes = [];
  const watched = { ...store, query: (kind, index, range, options) => {
    if (kind === 'administrations') prefixes.push(range.prefix);
    return store.query(kind, index, range, options);
  } };
  assert.ok(shown(await loadWard(watched, memory)).done.includes(`s3|r4|${NOW - 4 * HOUR}`));
  assert.deepEqual(prefixes, ['s3|']);
  // Nothing is kept of the stay that went home.
  assert.equal(memory.ordersOf('s2'), undefined);
  assert.equal(memory.dosesOf('s2'), undefined);
  memory.forget([{ kind: 'orders', id: '*', op: 'replace' }]);
  const kinds = [];
  await loadWard(noting(store, kinds), memory);
  assert.deepEqual(kinds.sort(), ['administrations', 'administrations', 'admissions', 'cages', 'orders', 'pets']);
  await store.close();
});

test('a ward read started in the very turn that tells a change, before the memory hears it, still shows the change', async () => {
  const store = await openTestStore();
  const memory = wardMemory();
  const vet = store.as({ userId: ROLE_USERS.vet });
  await store.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o1', name: 'o1' }) }]);
  await store.commit([{ op: 'put', kind: 'pets', record: pet('o1', { id: 'p1', name: 'หนึ่ง' }) }]);
  await vet.commit([{ op: 'put', kind: 'admissions', record: {
    id: 's1', petId: 'p1', ownerId: 'o1', cageId: '', status: 'in', admittedAt: NOW - 24 * HOUR, reason: 'x', diagnosis: '', vetId: '',
    vetName: '', expectedDays: 0, dischargedAt: 0 } }]);
  // A screen that loads again on every change, told before the memory is.
  let reload = null;
  store.onChange(() => { reload = loadWard(store, memory); });
  store.onChange((touched) => memory.forget(touched));
  await loadWard(store, memory);
  await vet.commit([
    { op: 'put', kind: 'orders', record: { id: 'r1', admissionId: 's1', what: 'ยา', dose: '', route: 'PO', times: null, everyHours: 4,
      start: NOW - 24 * HOUR, end: null, days: 0, note: '', byName: '' } },
    { op: 'patch', kind: 'pets', id: 'p1', set: { name: 'ใหม่' } },
    { op: 'put', kind: 'administrations', record: {
      id: `s1|r1|${NOW}`, admissionId: 's1', orderId: 'r1', key: String(NOW), due: NOW, skip: false, note: '', at: NOW, byName: '' } },
  ]);
  const ward = await reload;
  assert.deepEqual(ward.orders.map((o) => o.id), ['r1']);
  assert.deepEqual([...ward.done], [`s1|r1|${NOW}`]);
  assert.equal(ward.pets.get('p1').name, 'ใหม่');
  assert.deepEqual((await loadWard(store, memory)).orders.map((o) => o.id), ['r1']);
  await store.close();
});
