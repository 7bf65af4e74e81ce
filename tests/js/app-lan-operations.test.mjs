// The phone operations answered from a generated clinic on fake-indexeddb:
// answer shapes, reason codes, what the store lets a phone's device write,
// and edit passes (PIN lock, expiry on a controlled clock, revoking).
import 'fake-indexeddb/auto';
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { openTestStore, owner, pet, ROLE_USERS } from './lib/store-fixture.mjs';
import { answerOperation } from '../../frontend/app/lan/operations.js';
import { createPasses, PASS_IDLE_MS } from '../../frontend/app/lan/passes.js';
import { instantOf } from '../../frontend/app/rules/rounds.js';

const NOW = Date.parse('2026-12-17T03:00:00Z'); // 10:00 in Bangkok
const TODAY = '2026-12-17';
const PHONE = { kind: 'phone', device: 'PH-abcd1234' };
const REMOTE = (pass, over = {}) => ({ kind: 'remote', device: 'PH-remote01', pass, editAllowed: true, ...over });

/* A clinic: two owners with pets, visits and vaccines, today's queue and
   appointments, an admitted pet with an order due at 10:00, and the phone
   settings `phones`. Returns the store and the ids. */
async function clinic(phones = { on: true, write: false }) {
  const store = await openTestStore();
  const { saved: [o1, o2] } = await store.commit([
    { op: 'put', kind: 'owners', record: owner({ id: 'o1', name: 'คุณเอ', phones: ['0812345678'], creditSatang: 25050 }) },
    { op: 'put', kind: 'owners', record: owner({ id: 'o2', name: 'คุณบี', phones: ['0899999999'] }) },
  ]);
  await store.commit([
    { op: 'put', kind: 'pets', record: pet(o1.id, { id: 'p1', name: 'ถุงเงิน', allergies: 'เพนิซิลลิน', weightKg: 12 }) },
    { op: 'put', kind: 'pets', record: pet(o2.id, { id: 'p2', name: 'มิว', species: 'cat', sex: 'female' }) },
    { op: 'put', kind: 'meta', record: { id: 'clinic', value: { name: 'คลินิกทดสอบ' } } },
    { op: 'put', kind: 'meta', record: { id: 'phones', value: phones } },
    { op: 'put', kind: 'cages', record: { id: 'c1', name: 'กรง 1', order: 1, active: true } },
  ]);
  await store.as({ userId: ROLE_USERS.vet }).commit([
    { op: 'put', kind: 'visits', record: { petId: 'p1', ownerId: 'o1', date: '2026-11-01', at: 1, weightKg: 11, tempC: 38.5, symptoms: 'ไอ', diagnosis: '', treatment: 'ยาแก้ไอ', vetId: '', vetName: 'หมอเก่ง', meds: [], labs: [] } },
    { op: 'put', kind: 'vaccines', record: { petId: 'p1', ownerId: 'o1', kind: 'vaccine', product: 'วัคซีนรวม', date: '2025-12-01', nextDue: '2026-12-01', lot: '', vetId: '', vetName: '' } },
    { op: 'put', kind: 'queue', record: { id: 'q1', date: TODAY, petId: 'p1', ownerId: 'o1', reason: 'ไอ', status: 'waiting', arrivedAt: NOW - 12 * 60000, calledAt: 0, doneAt: 0 } },
    { op: 'put', kind: 'queue', record: { id: 'q2', date: TODAY, petId: 'p2', ownerId: 'o2', reason: 'วัคซีน', status: 'waiting', arrivedAt: NOW - 60000, calledAt: 0, doneAt: 0 } },
    { op: 'put', kind: 'appointments', record: { petId: 'p2', ownerId: 'o2', date: TODAY, time: '14:30', reason: 'ตัดเล็บ', status: 'booked' } },
    { op: 'put', kind: 'appointments', record: { petId: 'p1', ownerId: 'o1', date: '2026-12-18', time: '', reason: 'ตรวจซ้ำ', status: 'booked' } },
    { op: 'put', kind: 'appointments', record: { petId: 'p1', ownerId: 'o1', date: TODAY, time: '09:00', reason: 'ยกเลิก', status: 'cancelled' } },
    { op: 'put', kind: 'admissions', record: { id: 'a1', petId: 'p2', ownerId: 'o2', cageId: 'c1', status: 'in', admittedAt: NOW - 86400000, reason: '', diagnosis: 'ท้องเสีย', vetId: '', vetName: '', expectedDays: 3, dischargedAt: 0 } },
    { op: 'put', kind: 'orders', record: { id: 'r1', admissionId: 'a1', what: 'ยาฆ่าเชื้อ', dose: '1 ml', route: 'SC', times: ['10:00'], everyHours: null, start: NOW - 3600000, end: null, days: 3, note: 'หลังอาหาร', byName: '' } },
  ]);
  // Today's sales: one bill kept, one voided; yesterday's bill is not today's.
  const bill = (id, date, satang, status) => ({
    op: 'put', kind: 'bills', record: {
      id, date, at: NOW, ownerId: 'o1', lines: [{ productId: 'x1', name: 'ค่าตรวจ', qty: 1, unitSatang: satang, amountSatang: satang }],
      totalSatang: satang, paidSatang: satang, dueSatang: 0, status,
    },
  });
  await store.commit([bill('b1', TODAY, 50025, 'paid'), bill('b2', TODAY, 10000, 'void'), bill('b3', '2026-12-16', 30000, 'paid')]);
  const ask = (op, payload, caller = PHONE, deps = {}) => answerOperation({ op, payload, from: { machineId: caller.device, kind: caller.kind } }, caller,
    { stores: { as: store.as }, now: () => NOW, ...deps });
  return { store, ask };
}

const setPhones = (store, value) => store.as({ userId: ROLE_USERS.owner }).get('meta', 'phones')
  .then((m) => store.commit([{ op: 'patch', kind: 'meta', id: 'phones', set: { value }, base: m.rev }]));

describe('requests that cannot be answered', () => {
  let ask;
  before(async () => { ({ ask } = await clinic()); });

  test('malformed requests, unknown operations, bad callers and bad payloads give BAD_INPUT and never throw', async () => {
    const cases = [
      [null, PHONE], ['text', PHONE], [[], PHONE], [{}, PHONE], [{ op: 'm.nope', payload: {} }, PHONE],
      [{ op: 'view', payload: {} }, PHONE], [{ op: 'm.view', payload: [] }, PHONE], [{ op: 'm.view', payload: 'x' }, PHONE],
      [{ op: 'm.view', payload: {} }, null], [{ op: 'm.view', payload: {} }, { kind: 'tablet', device: 'PH-1' }],
      [{ op: 'm.view', payload: {} }, { kind: 'phone' }], [{ op: 'm.view', payload: {} }, { kind: 'phone', device: 'a b' }],
      [{ op: 'toString', payload: {} }, PHONE], [{ op: '__proto__', payload: {} }, PHONE],
    ];
    for (const [request, caller] of cases) {
      assert.deepEqual(await answerOperation(request, caller, {}), { ok: false, reason: 'BAD_INPUT' }, JSON.stringify([request, caller]));
    }
    const payloads = [
      ['m.find', {}], ['m.find', { q: '   ' }], ['m.find', { q: 5 }], ['m.find', { q: 'x'.repeat(201) }],
      ['m.pet', {}], ['m.pet', { ownerId: 'o1' }], ['m.pet', { ownerId: {}, petId: 'p1' }], ['m.pet', { ownerId: '', petId: 'p1' }],
      ['m.visit', { ownerId: 'o1', petId: 'p1' }], ['m.vac', { ownerId: 'o1', petId: 'p1', v: 'x' }],
      ['m.queue', { id: 'q1', status: 'waiting' }], ['m.queue', { status: 'done' }],
      ['m.mar', { adm: 'a1', key: '1', order: 'r1' }], ['m.mar', { adm: 'a1', key: 'x', order: 'r1', skip: false, note: '' }],
      ['m.login', { pin: '1234', user: '' }],
    ];
    for (const [op, payload] of payloads) assert.deepEqual(await ask(op, payload), { ok: false, reason: 'BAD_INPUT' }, op + JSON.stringify(payload));
  });

  test('a failure inside answers ERROR', async () => {
    // Every call of the store fails, as the page's store does when its database is gone.
    const failing = new Proxy({}, { get: () => async () => { throw new TypeError('database gone'); } });
    const broken = { as: () => failing };
    for (const [op, payload] of [['m.view', {}], ['m.pet', { ownerId: 'o1', petId: 'p1' }], ['m.find', { q: 'a' }]]) {
      assert.deepEqual(await answerOperation({ op, payload }, PHONE, { stores: broken }), { ok: false, reason: 'ERROR' }, op);
    }
  });

  test('phone use switched off answers PHONE_OFF on the LAN, to every operation', async () => {
    const { ask: askOff } = await clinic({ on: false, write: true });
    for (const op of ['m.view', 'm.find', 'm.pet', 'm.visit', 'm.queue', 'm.ipd']) {
      assert.deepEqual(await askOff(op, { q: 'a' }), { ok: false, reason: 'PHONE_OFF' }, op);
      assert.deepEqual(await askOff(op, { q: 'a' }, { kind: 'pc', device: 'PC-2' }), { ok: false, reason: 'PHONE_OFF' }, op);
    }
  });
});

describe('reads', () => {
  let ask;
  before(async () => { ({ ask } = await clinic()); });

  test('m.view: the clinic, today\'s figures, queue and appointments, reminders and caps', async () => {
    const { ok, view } = await ask('m.view', {});
    assert.equal(ok, true);
    assert.deepEqual(Object.keys(view), ['clinic', 'at', 'today', 'queue', 'apptsToday', 'apptsTomorrow', 'remind', 'caps']);
    assert.equal(view.clinic, 'คลินิกทดสอบ');
    assert.equal(view.at, NOW);
    assert.deepEqual(view.today, { sales: 500.25, bills: 1, visits: 0, waiting: 2, due: 250.5 });
    assert.deepEqual(view.queue.map((q) => [q.id, q.no, q.status, q.waitMin, q.pet, q.owner, q.petId, q.ownerId]),
      [['q1', 1, 'waiting', 12, 'ถุงเงิน', 'คุณเอ', 'p1', 'o1'], ['q2', 2, 'waiting', 1, 'มิว', 'คุณบี', 'p2', 'o2']]);
    assert.deepEqual(view.apptsToday, [{ time: '14:30', species: 'cat', pet: 'มิว', owner: 'คุณบี', reason: 'ตัดเล็บ', ownerId: 'o2', petId: 'p2' }]);
    assert.deepEqual(view.apptsTomorrow.map((a) => a.reason), ['ตรวจซ้ำ']);
    assert.equal(view.remind, 2); // the overdue vaccine and tomorrow's appointment
    assert.deepEqual(view.caps, { write: false });
  });

  test('m.view names each pet\'s present owner, also where a record still names the one before', async () => {
    const { store, ask: askHere } = await clinic();
    // p2 has passed from o2 to o1; the queue entry and tomorrow's appointment
    // were made before. An appointment of a pet since removed keeps its own owner.
    const { saved: [p2] } = await store.as({ userId: ROLE_USERS.owner }).get('pets', 'p2').then((p) => store.commit([
      { op: 'patch', kind: 'pets', id: 'p2', set: { ownerId: 'o1' }, base: p.rev }]));
    assert.equal(p2.ownerId, 'o1');
    await store.as({ userId: ROLE_USERS.vet }).commit([
      { op: 'put', kind: 'appointments', record: { petId: 'p2', ownerId: 'o2', date: '2026-12-18', time: '08:00', reason: 'ย้ายเจ้าของ', status: 'booked' } },
      { op: 'put', kind: 'appointments', record: { petId: 'gone', ownerId: 'o2', date: '2026-12-18', time: '09:00', reason: 'ไม่มีสัตว์', status: 'booked' } },
    ]);
    const { view } = await askHere('m.view', {});
    assert.deepEqual(view.queue.map((q) => [q.id, q.pet, q.owner, q.ownerId]), [['q1', 'ถุงเงิน', 'คุณเอ', 'o1'], ['q2', 'มิว', 'คุณเอ', 'o1']]);
    assert.deepEqual(view.apptsToday.map((a) => [a.pet, a.owner, a.ownerId]), [['มิว', 'คุณเอ', 'o1']]);
    assert.deepEqual(view.apptsTomorrow.map((a) => [a.reason, a.pet, a.owner, a.ownerId, a.petId]),
      [['ย้ายเจ้าของ', 'มิว', 'คุณเอ', 'o1', 'p2'], ['ไม่มีสัตว์', '', 'คุณบี', 'o2', ''], ['ตรวจซ้ำ', 'ถุงเงิน', 'คุณเอ', 'o1', 'p1']]);
  });

  test('m.view asks for each range of records once: tomorrow\'s appointments serve the list and the reminders, the queue the list and the count', async () => {
    const { store } = await clinic();
    await store.as({ userId: ROLE_USERS.vet }).commit([
      { op: 'put', kind: 'appointments', record: { petId: 'p2', ownerId: 'o2', date: '2026-12-18', time: '11:00', reason: 'ยกเลิกแล้ว', status: 'cancelled' } },
      { op: 'put', kind: 'queue', record: { id: 'q3', date: TODAY, petId: 'p2', ownerId: 'o2', reason: 'ตรวจ', status: 'done', arrivedAt: NOW - 90 * 60000, calledAt: NOW - 80 * 60000, doneAt: NOW - 70 * 60000 } },
    ]);
    const asked = [];
    const spying = (facade) => Object.fromEntries(Object.keys(facade).map((method) => [method, (...args) => {
      asked.push([method, ...args]);
      return facade[method](...args);
    }]));
    const { view } = await answerOperation({ op: 'm.view', payload: {} }, PHONE, { stores: { as: (p) => spying(store.as(p)) }, now: () => NOW });
    assert.deepEqual(view.apptsTomorrow.map((a) => a.reason), ['ตรวจซ้ำ']);
    assert.equal(view.remind, 2); // the cancelled appointment is no reminder
    assert.deepEqual(view.queue.map((q) => [q.id, q.no]), [['q1', 1], ['q2', 2], ['q3', 3]]);
    assert.equal(view.today.waiting, 2);
    const text = asked.map((a) => JSON.stringify(a));
    assert.deepEqual(text.filter((t, i) => text.indexOf(t) !== i), [], 'a read asked twice');
    const ranges = (kind) => asked.filter(([method, k]) => method === 'query' && k === kind).map(([, , , range]) => range);
    assert.equal(ranges('queue').length, 1, 'the queue');
    assert.deepEqual(ranges('appointments').map((r) => r.eq).sort(), [TODAY, '2026-12-18']);
    // Tomorrow's appointment marked done on the clinic PC is no longer counted.
    const [booked] = (await store.query('appointments', 'date', { eq: '2026-12-18' })).filter((a) => a.status === 'booked');
    await store.commit([{ op: 'put', kind: 'reminderMarks', record: { id: `appt|${booked.id}|2026-12-18`, doneAt: NOW } }]);
    assert.equal((await answerOperation({ op: 'm.view', payload: {} }, PHONE, { stores: { as: store.as }, now: () => NOW })).view.remind, 1);
  });

  test('m.view reads the pets, owners and marks the last view named in its first round, and answers the same when the lists changed since', async () => {
    const { store } = await clinic();
    const asked = [];
    const spying = (facade) => Object.fromEntries(Object.keys(facade).map((method) => [method, (...args) => {
      asked.push([method, ...args]);
      return facade[method](...args);
    }]));
    const viewNow = async () => {
      asked.length = 0;
      const { view } = await answerOperation({ op: 'm.view', payload: {} }, PHONE, { stores: { as: (p) => spying(store.as(p)) }, now: () => NOW });
      const many = Object.fromEntries(['pets', 'owners', 'reminderMarks'].map((kind) => [kind,
        asked.filter(([method, k]) => method === 'getMany' && k === kind).map(([, , ids]) => [...ids].sort())]));
      return { view, many };
    };
    const first = await viewNow();
    // Asked again with nothing changed: each kind in one request, the guess.
    const again = await viewNow();
    assert.deepEqual(again.view, first.view);
    assert.deepEqual([again.many.pets, again.many.owners, again.many.reminderMarks.length], [[['p1', 'p2']], [['o1', 'o2']], 1]);

    // Since then: a new owner's pet queues and is booked for tomorrow, p1
    // passes to o2, and tomorrow's appointment of p1 is marked done.
    const { saved: [o3] } = await store.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o3', name: 'คุณซี' }) }]);
    await store.commit([{ op: 'put', kind: 'pets', record: pet(o3.id, { id: 'p3', name: 'ส้ม', species: 'cat' }) }]);
    await store.as({ userId: ROLE_USERS.owner }).get('pets', 'p1').then((p) => store.commit([{ op: 'patch', kind: 'pets', id: 'p1', set: { ownerId: 'o2' }, base: p.rev }]));
    const [booked] = await store.query('appointments', 'date', { eq: '2026-12-18' });
    await store.as({ userId: ROLE_USERS.vet }).commit([
      { op: 'put', kind: 'appointments', record: { petId: 'p3', ownerId: 'o3', date: '2026-12-18', time: '10:00', reason: 'ฉีดวัคซีน', status: 'booked' } },
      { op: 'put', kind: 'queue', record: { id: 'q3', date: TODAY, petId: 'p3', ownerId: 'o3', reason: 'ตรวจ', status: 'waiting', arrivedAt: NOW - 60000, calledAt: 0, doneAt: 0 } },
    ]);
    await store.commit([{ op: 'put', kind: 'reminderMarks', record: { id: `appt|${booked.id}|2026-12-18`, doneAt: NOW } }]);
    const changed = await viewNow();
    assert.deepEqual(changed.view.queue.map((q) => [q.id, q.pet, q.owner, q.ownerId]),
      [['q1', 'ถุงเงิน', 'คุณบี', 'o2'], ['q2', 'มิว', 'คุณบี', 'o2'], ['q3', 'ส้ม', 'คุณซี', 'o3']]);
    assert.deepEqual(changed.view.apptsTomorrow.map((a) => [a.reason, a.pet, a.owner, a.ownerId]),
      [['ฉีดวัคซีน', 'ส้ม', 'คุณซี', 'o3'], ['ตรวจซ้ำ', 'ถุงเงิน', 'คุณบี', 'o2']]);
    assert.equal(changed.view.remind, 2); // the overdue vaccine and p3's appointment; p1's is done
    // What the guess missed came in a second request.
    assert.deepEqual(changed.many.pets, [['p1', 'p2'], ['p3']]);
    // The guess follows: asked once more, everything comes in the first round.
    const settled = await viewNow();
    assert.deepEqual(settled.view, changed.view);
    assert.deepEqual(Object.values(settled.many).map((requests) => requests.length), [1, 1, 1]);
  });

  test('m.find: rows of pets by pet name, H.N. or owner phone', async () => {
    const byName = await ask('m.find', { q: 'ถุงเ' });
    assert.deepEqual(byName, { ok: true, rows: [{ ownerId: 'o1', petId: 'p1', species: 'dog', pet: 'ถุงเงิน', hn: byName.rows[0].hn, alert: true, owner: 'คุณเอ', phone: '081-234-5678' }] });
    assert.match(byName.rows[0].hn, /\d/);
    assert.deepEqual((await ask('m.find', { q: '0899' })).rows.map((r) => r.petId), ['p2']);
    assert.deepEqual(await ask('m.find', { q: 'ไม่มีใคร' }), { ok: true, rows: [] });
  });

  test('m.pet: the record with vaccines, visits and the next appointment; ids as text or number; NOT_FOUND', async () => {
    const { ok, pet: record } = await ask('m.pet', { ownerId: 'o1', petId: 'p1' });
    assert.equal(ok, true);
    assert.equal(record.pet, 'ถุงเงิน');
    assert.equal(record.weight, 12);
    assert.equal(record.allergies, 'เพนิซิลลิน');
    assert.deepEqual(record.nextAppt, { date: '2026-12-18', time: '' });
    assert.deepEqual(record.vaccines, [{ name: 'วัคซีนรวม', date: '2025-12-01', nextDue: '2026-12-01', dueState: 'late' }]);
    assert.deepEqual(record.visits.map((v) => [v.date, v.weight, v.vet]), [['2026-11-01', 11, 'หมอเก่ง']]);
    for (const payload of [{ ownerId: 'o2', petId: 'p1' }, { ownerId: 'o1', petId: 'nope' }, { ownerId: 'o1', petId: 7 }]) {
      assert.deepEqual(await ask('m.pet', payload), { ok: false, reason: 'NOT_FOUND' }, JSON.stringify(payload));
    }
  });

  test('m.ipd: tasks due with their identifiers, patients, and the write flag', async () => {
    const answer = await ask('m.ipd', {});
    const due = instantOf(TODAY, '10:00');
    assert.deepEqual(answer.tasks, [{ due, cage: 'กรง 1', species: 'cat', pet: 'มิว', allergy: '', what: 'ยาฆ่าเชื้อ 1 ml SC', note: 'หลังอาหาร', adm: 'a1', key: String(due), order: 'r1' }]);
    assert.deepEqual(answer.patients, [{ ownerId: 'o2', petId: 'p2', cage: 'กรง 1', species: 'cat', pet: 'มิว', day: 2, dx: 'ท้องเสีย' }]);
    assert.equal(answer.write, false);
  });
});

describe('writes from the LAN', () => {
  const due = String(instantOf(TODAY, '10:00'));
  const writes = [
    ['m.visit', { ownerId: 'o1', petId: 'p1', visit: { weight: '12.4', temp: '38.9', symptoms: 'ซึม', diagnosis: '', treatment: 'ให้น้ำเกลือ', vet: 'หมอมือถือ' } }],
    ['m.vac', { ownerId: 'o1', petId: 'p1', v: { name: 'พิษสุนัขบ้า', date: TODAY, nextDue: '2027-12-17', lot: 'L1', vet: '' } }],
    ['m.appt', { ownerId: 'o2', petId: 'p2', v: { date: '2026-12-24', time: '10:00', reason: 'ตรวจซ้ำ' } }],
    ['m.queue', { id: 'q1', status: 'examining' }],
    ['m.mar', { adm: 'a1', key: due, order: 'r1', skip: true, note: ' กินไม่ได้' }],
  ];

  test('READ_ONLY while the clinic does not let phones write, and nothing is written', async () => {
    const { store, ask } = await clinic({ on: true, write: false });
    for (const [op, payload] of writes) assert.deepEqual(await ask(op, payload), { ok: false, reason: 'READ_ONLY' }, op);
    assert.equal((await store.query('visits', 'petId', { eq: 'p1' })).length, 1);
    assert.equal((await store.get('queue', 'q1')).status, 'waiting');
    assert.equal((await store.query('administrations')).length, 0);
  });

  test('a write sent again under its id (its answer was lost) is answered again and applied once; other content under it is refused', async () => {
    const { store, ask } = await clinic({ on: true, write: true });
    const count = async () => [
      (await store.query('visits', 'petId', { eq: 'p1' })).length, (await store.query('vaccines', 'petId', { eq: 'p1' })).length,
      (await store.query('appointments', 'petId', { eq: 'p2' })).length, (await store.get('queue', 'q1')).calledAt,
      (await store.query('administrations')).length,
    ];
    const before = await count();
    let clock = NOW;
    for (const [i, [op, payload]] of writes.entries()) {
      const sent = { ...payload, cid: `write${i}abcdefgh` };
      assert.deepEqual(await ask(op, sent, PHONE, { now: () => clock }), { ok: true }, op);
      clock += 60000; // the retry arrives later: its change set is made afresh, at another time
      assert.deepEqual(await ask(op, structuredClone(sent), PHONE, { now: () => clock }), { ok: true }, `${op} again`);
    }
    const after = await count();
    assert.deepEqual(after, [before[0] + 1, before[1] + 1, before[2] + 1, NOW + 3 * 60000, 1]);
    // another phone's write under the same cid is its own
    assert.deepEqual(await ask('m.appt', { ...writes[2][1], cid: 'write2abcdefgh' }, { kind: 'phone', device: 'PH-other999' }), { ok: true });
    assert.equal((await store.query('appointments', 'petId', { eq: 'p2' })).length, before[2] + 2);
    // the same cid with other content is not a retry
    assert.deepEqual(await ask('m.appt', { ...writes[2][1], v: { ...writes[2][1].v, reason: 'อื่น' }, cid: 'write2abcdefgh' }), { ok: false, reason: 'BAD_INPUT' });
  });

  test('allowed: each write is saved with the phone as its author, and shows in the next answers', async () => {
    const { store, ask } = await clinic({ on: true, write: true });
    assert.equal((await ask('m.view', {})).view.caps.write, true);
    assert.equal((await ask('m.ipd', {})).write, true);
    for (const [op, payload] of writes) assert.deepEqual(await ask(op, payload), { ok: true }, op);
    const visits = await store.query('visits', 'petId_date', { from: ['p1', ''], to: ['p1', '\uffff'] }, { reverse: true });
    assert.equal(visits[0].by, 'device:PH-abcd1234');
    assert.deepEqual([visits[0].date, visits[0].weightKg, visits[0].tempC, visits[0].vetName], [TODAY, 12.4, 38.9, 'หมอมือถือ']);
    assert.equal((await store.get('pets', 'p1')).weightKg, 12.4); // the newest visit's weight
    const vaccine = (await store.query('vaccines', 'petId', { eq: 'p1' })).find((v) => v.product === 'พิษสุนัขบ้า');
    // A vaccination the phone names no vet for names none: a phone's id is no vet's name.
    assert.deepEqual([vaccine.lot, vaccine.vetName, vaccine.by], ['L1', '', 'device:PH-abcd1234']);
    const q1 = await store.get('queue', 'q1');
    assert.deepEqual([q1.status, q1.calledAt, q1.by], ['examining', NOW, 'device:PH-abcd1234']);
    const [mark] = await store.query('administrations');
    assert.deepEqual([mark.skip, mark.note, mark.byName, mark.by], [true, 'กินไม่ได้', 'PH-abcd1234', 'device:PH-abcd1234']);
    // what was written is in the phone's next answers
    const record = (await ask('m.pet', { ownerId: 'o1', petId: 'p1' })).pet;
    assert.equal(record.visits[0].treatment, 'ให้น้ำเกลือ');
    assert.equal(record.weight, 12.4);
    assert.deepEqual((await ask('m.ipd', {})).tasks, []);
    assert.equal((await ask('m.view', {})).view.queue[0].status, 'examining');
    // a dose marked already is no task any more; a dose never planned neither
    assert.deepEqual(await ask('m.mar', { adm: 'a1', key: due, order: 'r1', skip: false, note: '' }), { ok: false, reason: 'NOT_FOUND' });
    assert.deepEqual(await ask('m.mar', { adm: 'a1', key: String(Number(due) + 60000), order: 'r1', skip: false, note: '' }), { ok: false, reason: 'NOT_FOUND' });
  });

  test('bad writes: NOT_FOUND for a missing record, BAD_INPUT for what the checks refuse', async () => {
    const { ask } = await clinic({ on: true, write: true });
    const cases = [
      ['m.visit', { ownerId: 'o1', petId: 'gone', visit: { symptoms: 'x' } }, 'NOT_FOUND'],
      ['m.queue', { id: 'gone', status: 'done' }, 'NOT_FOUND'],
      ['m.mar', { adm: 'gone', key: due, order: 'r1', skip: false, note: '' }, 'NOT_FOUND'],
      ['m.visit', { ownerId: 'o1', petId: 'p1', visit: { temp: '38' } }, 'BAD_INPUT'], // a temperature alone
      ['m.visit', { ownerId: 'o1', petId: 'p1', visit: { weight: 'หนัก' } }, 'BAD_INPUT'],
      ['m.vac', { ownerId: 'o1', petId: 'p1', v: { name: '', date: TODAY } }, 'BAD_INPUT'],
      ['m.vac', { ownerId: 'o1', petId: 'p1', v: { name: 'x', date: TODAY, nextDue: '2020-01-01' } }, 'BAD_INPUT'],
      ['m.appt', { ownerId: 'o1', petId: 'p1', v: { date: '', time: '' } }, 'BAD_INPUT'],
      ['m.appt', { ownerId: 'o1', petId: 'p1', v: { date: TODAY, time: '25:00' } }, 'BAD_INPUT'],
    ];
    for (const [op, payload, reason] of cases) assert.deepEqual(await ask(op, payload), { ok: false, reason }, op + JSON.stringify(payload));
  });

  test('the store lets a device make exactly the phone\'s writes, and only while allowed', async () => {
    const { store } = await clinic({ on: true, write: true });
    const device = store.as({ device: 'PH-abcd1234' });
    const visit = (await store.query('visits', 'petId', { eq: 'p1' }))[0];
    const refused = [
      { op: 'put', kind: 'owners', record: owner() },
      { op: 'patch', kind: 'pets', id: 'p1', set: { allergies: '' } },
      { op: 'patch', kind: 'pets', id: 'p1', set: { weightKg: 3, name: 'x' } },
      { op: 'patch', kind: 'queue', id: 'q1', set: { reason: 'x' } },
      { op: 'patch', kind: 'visits', id: visit.id, set: { diagnosis: 'x' } },
      { op: 'put', kind: 'visits', record: { ...visit, diagnosis: 'x' }, base: visit.rev },
      { op: 'delete', kind: 'visits', id: visit.id },
      { op: 'put', kind: 'meta', record: { id: 'phones', value: { on: true, write: true } } },
      { op: 'put', kind: 'orders', record: { admissionId: 'a1', what: 'x' } },
    ];
    for (const change of refused) await assert.rejects(device.commit([change]), { code: 'FORBIDDEN' }, JSON.stringify(change));
    await device.commit([{ op: 'patch', kind: 'pets', id: 'p1', set: { weightKg: 13 } }]);
    await setPhones(store, { on: true, write: false });
    await assert.rejects(device.commit([{ op: 'patch', kind: 'pets', id: 'p1', set: { weightKg: 14 } }]), { code: 'FORBIDDEN' });
    await setPhones(store, { on: false, write: true });
    await assert.rejects(device.commit([{ op: 'patch', kind: 'pets', id: 'p1', set: { weightKg: 14 } }]), { code: 'FORBIDDEN' });
    assert.equal((await store.get('pets', 'p1')).weightKg, 13);
  });
});

describe('edit passes from outside', () => {
  test('writes need this phone allowed, then a live pass; the pass\'s user is the author', async () => {
    const { store, ask } = await clinic({ on: false, write: false }); // the LAN setting plays no part
    const write = ['m.queue', { id: 'q2', status: 'done' }];
    assert.deepEqual(await ask(...write, REMOTE('', { editAllowed: false })), { ok: false, reason: 'REMOTE_VIEW_ONLY' });
    assert.deepEqual(await ask('m.login', { pin: '1234', user: '' }, REMOTE('', { editAllowed: false })), { ok: false, reason: 'REMOTE_VIEW_ONLY' });
    assert.deepEqual(await ask(...write, REMOTE('')), { ok: false, reason: 'NEED_LOGIN' });
    assert.deepEqual(await ask(...write, REMOTE('made-up-pass')), { ok: false, reason: 'NEED_LOGIN' });
    const view = (await ask('m.view', {}, REMOTE(''))).view;
    assert.deepEqual(view.caps, { write: false, remote: { allowed: true, ready: true, login: false, who: '', users: view.caps.remote.users } });
    assert.deepEqual(view.caps.remote.users.map((u) => u.id).sort(), Object.values(ROLE_USERS).sort());

    const { ok, sess } = await ask('m.login', { pin: '1234', user: ROLE_USERS.vet }, REMOTE(''));
    assert.equal(ok, true);
    assert.match(sess, /^[A-Za-z0-9_-]{43}$/); // 32 random bytes
    const after = (await ask('m.view', {}, REMOTE(sess))).view.caps;
    assert.deepEqual([after.write, after.remote.login, after.remote.who], [true, true, 'vet']);
    assert.deepEqual(await ask(...write, REMOTE(sess)), { ok: true });
    assert.equal((await store.get('queue', 'q2')).by, ROLE_USERS.vet);
    // A visit the phone names no vet for names the pass's user, never the phone.
    assert.deepEqual(await ask('m.visit', { ownerId: 'o1', petId: 'p1', visit: { symptoms: 'ไอ', vet: '' } }, REMOTE(sess)), { ok: true });
    const vetName = (await store.get('users', ROLE_USERS.vet)).name;
    const [newest] = await store.query('visits', 'petId_date', { from: ['p1', ''], to: ['p1', '\uffff'] }, { reverse: true, limit: 1 });
    assert.deepEqual([newest.symptoms, newest.vetName], ['ไอ', vetName]);
    // bound to the device that logged in
    assert.deepEqual(await ask(...write, { ...REMOTE(sess), device: 'PH-other000' }), { ok: false, reason: 'NEED_LOGIN' });
    // m.logout ends it; a second logout is harmless
    assert.deepEqual(await ask('m.logout', {}, REMOTE(sess)), { ok: true });
    assert.deepEqual(await ask('m.logout', {}, REMOTE(sess)), { ok: true });
    assert.deepEqual(await ask(...write, REMOTE(sess)), { ok: false, reason: 'NEED_LOGIN' });
  });

  test('the phone page\'s logout carries no pass and still ends the passes of that phone only', async () => {
    const { ask } = await clinic();
    const write = ['m.queue', { id: 'q2', status: 'examining' }];
    const OTHER = (pass) => ({ ...REMOTE(pass), device: 'PH-other000' });
    const { sess } = await ask('m.login', { pin: '1234', user: '' }, REMOTE(''));
    const other = (await ask('m.login', { pin: '1234', user: '' }, OTHER(''))).sess;
    assert.deepEqual(await ask('m.logout', {}, REMOTE('')), { ok: true });
    assert.deepEqual(await ask(...write, REMOTE(sess)), { ok: false, reason: 'NEED_LOGIN' });
    assert.deepEqual(await ask(...write, OTHER(other)), { ok: true });
  });

  test('LOCKED after five wrong PINs, BAD_PIN before; NO_PERMISSION for a role that may not edit medical records', async () => {
    const { ask } = await clinic();
    assert.deepEqual(await ask('m.login', { pin: '1234', user: ROLE_USERS.nurse }, REMOTE('')), { ok: false, reason: 'NO_PERMISSION' });
    assert.deepEqual(await ask('m.login', { pin: '1234', user: 'nobody' }, REMOTE('')), { ok: false, reason: 'NOT_FOUND' });
    for (const pin of ['12', 'abcd', 1234]) assert.deepEqual(await ask('m.login', { pin, user: '' }, REMOTE('')), { ok: false, reason: 'BAD_INPUT' });
    for (let i = 0; i < 4; i++) assert.deepEqual(await ask('m.login', { pin: '9999', user: '' }, REMOTE('')), { ok: false, reason: 'BAD_PIN' });
    assert.deepEqual(await ask('m.login', { pin: '9999', user: '' }, REMOTE('')), { ok: false, reason: 'LOCKED' });
    // the right PIN does not open a locked user either
    assert.deepEqual(await ask('m.login', { pin: '1234', user: ROLE_USERS.owner }, REMOTE('')), { ok: false, reason: 'LOCKED' });
  });

  test('NEED_PIN_SETUP while the clinic has no users', async () => {
    const store = await openTestStore({ users: false });
    const answer = await answerOperation({ op: 'm.login', payload: { pin: '1234', user: '' } }, REMOTE(''), { stores: { as: store.as }, now: () => NOW });
    assert.deepEqual(answer, { ok: false, reason: 'NEED_PIN_SETUP' });
  });

  test('a pass ends after 15 minutes without use, lives on while used, and ends when the phone is revoked', async () => {
    let clock = NOW;
    const passes = createPasses({ now: () => clock });
    const { ask } = await clinic();
    const askAt = (op, payload, caller) => ask(op, payload, caller, { passes, now: () => clock });
    const write = ['m.queue', { id: 'q1', status: 'examining' }];
    const { sess } = await askAt('m.login', { pin: '1234', user: '' }, REMOTE(''));
    clock += PASS_IDLE_MS; // exactly 15 minutes: still alive, and this use counts
    assert.equal((await askAt('m.view', {}, REMOTE(sess))).view.caps.remote.login, true);
    clock += PASS_IDLE_MS;
    assert.deepEqual(await askAt(...write, REMOTE(sess)), { ok: true });
    assert.equal(passes.hasLive('PH-remote01'), true);
    clock += PASS_IDLE_MS + 1;
    assert.equal(passes.hasLive('PH-remote01'), false); // asking is no use of the pass
    assert.deepEqual(await askAt(...write, REMOTE(sess)), { ok: false, reason: 'NEED_LOGIN' });
    assert.equal((await askAt('m.view', {}, REMOTE(sess))).view.caps.remote.login, false);

    const again = (await askAt('m.login', { pin: '1234', user: '' }, REMOTE(''))).sess;
    const other = (await askAt('m.login', { pin: '1234', user: '' }, { ...REMOTE(''), device: 'PH-other000' })).sess;
    assert.notEqual(again, sess);
    passes.revoke('PH-remote01');
    assert.deepEqual([passes.hasLive('PH-remote01'), passes.hasLive('PH-other000')], [false, true]);
    assert.deepEqual(await askAt(...write, REMOTE(again)), { ok: false, reason: 'NEED_LOGIN' });
    assert.deepEqual(await askAt(...write, { ...REMOTE(other), device: 'PH-other000' }), { ok: true });
  });
});
