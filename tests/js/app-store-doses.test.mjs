// The medication record nobody can rewrite: dose records are added, never
// changed or deleted, by every role; who gave a dose is who wrote it; a dose
// belongs to a time its order plans, or is an extra dose the order allows;
// a mistake is put right by a numbered correction with a reason; and the
// stay's bill counts what was given after the corrections. All of it holds
// for a nurse working through the second PC's interface as well.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ROLE_USERS, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';
import { pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { administrationId } from '../../frontend/app/rules/rounds.js';
import { correctedDoses, correctionRecord, nextCorrectionNumber } from '../../frontend/app/rules/dose-records.js';
import { product } from './lib/sale-fixture.mjs';
import { productsByName, stayCart } from '../../frontend/app/rules/stay-charges.js';

const HOUR = 3600000;
const START = 1_700_000_000_000 - 48 * HOUR; // the orders' first dose
const ROLES = ['owner', 'vet', 'nurse', 'cashier'];

const doseRecord = (due, over = {}) => ({
  id: administrationId('adm1', 'ord1', String(due)), admissionId: 'adm1', orderId: 'ord1', key: String(due), due,
  skip: false, note: '', at: due, byName: '', ...over,
});
const put = (record, base) => ({ op: 'put', kind: 'administrations', record, ...(base ? { base } : {}) });

// A pet in the ward under "ord1" (every 4 hours, from START) and "ord2" (every 12 hours, 2 extra doses a day allowed).
async function ward() {
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { saved: [p] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }]);
  await s.commit([
    { op: 'put', kind: 'admissions', record: { id: 'adm1', petId: p.id, ownerId: o.id, cageId: '', status: 'in', admittedAt: START, reason: 'ซึม', diagnosis: '' } },
    { op: 'put', kind: 'orders', record: { id: 'ord1', admissionId: 'adm1', what: 'Amoxicillin', times: null, everyHours: 4, start: START, end: null } },
    { op: 'put', kind: 'orders', record: { id: 'ord2', admissionId: 'adm1', what: 'Tramadol', times: null, everyHours: 12, start: START, end: null, extraDoses: 2 } },
    { op: 'put', kind: 'products', record: product({ name: 'Amoxicillin', priceSatang: 1000 }) },
  ]);
  return { s, o, p };
}

test('a dose record is added, never changed or deleted, in every role', async () => {
  const { s } = await ward();
  const given = (await s.as({ userId: ROLE_USERS.nurse }).commit([put(doseRecord(START, { byName: 'Dr Vet' }))])).saved[0];
  assert.equal(given.byName, 'nurse', 'the name is the writer\'s, not the one the record carried');
  // [what, change]
  const cases = [
    ['patched to skipped under another name', { op: 'patch', kind: 'administrations', id: given.id, set: { skip: true, byName: 'Dr Vet' } }],
    ['its note patched', { op: 'patch', kind: 'administrations', id: given.id, set: { note: 'x' } }],
    ['deleted', { op: 'delete', kind: 'administrations', id: given.id }],
    ['put over against its revision', put({ ...doseRecord(START), skip: true }, given.rev)],
    ['a delete of a dose never recorded', { op: 'delete', kind: 'administrations', id: doseRecord(START + 4 * HOUR).id }],
  ];
  for (const [what, change] of cases) {
    for (const role of ROLES) {
      await assert.rejects(s.as({ userId: ROLE_USERS[role] }).commit([change]), { code: 'FORBIDDEN' }, `${what} by ${role}`);
    }
  }
  // Marked twice (two PCs at once): the later meets the first record.
  await assert.rejects(s.commit([put(doseRecord(START, { skip: true }))]), { code: 'CONFLICT' });
  const stored = await s.get('administrations', given.id);
  assert.deepEqual([stored.skip, stored.byName, stored.rev], [false, 'nurse', 1]);
  await s.close();
});

test('a dose belongs to a time its order plans, or is an extra dose the order allows; only during the stay', async () => {
  const { s } = await ward();
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  const day2 = START + 24 * HOUR;
  // [what, record, code or null]
  const cases = [
    ['a planned dose', doseRecord(START + 8 * HOUR), null],
    ['a time the order never planned', doseRecord(START + 5 * HOUR), 'CONSTRAINT'],
    ['a planned time under another key', { ...doseRecord(START + 12 * HOUR), key: 'k1', id: administrationId('adm1', 'ord1', 'k1') }, 'BAD_REQUEST'],
    ['an id that is not the dose\'s', { ...doseRecord(START + 12 * HOUR), id: 'any-id' }, 'BAD_REQUEST'],
    ['an order of another stay', { ...doseRecord(START + 12 * HOUR), orderId: 'nope', id: administrationId('adm1', 'nope', String(START + 12 * HOUR)) }, 'BAD_REQUEST'],
    ['an extra dose of an order that allows none', doseRecord(START + 5 * HOUR, { extra: true }), 'CONSTRAINT'],
    ...[1, 2].map((n) => [`extra dose ${n} of day 1`, { ...doseRecord(START + n * HOUR, { extra: true }), orderId: 'ord2', id: administrationId('adm1', 'ord2', String(START + n * HOUR)) }, null]),
    ['a third extra dose of day 1', { ...doseRecord(START + 3 * HOUR, { extra: true }), orderId: 'ord2', id: administrationId('adm1', 'ord2', String(START + 3 * HOUR)) }, 'CONSTRAINT'],
    ['an extra dose of day 2', { ...doseRecord(day2 + HOUR, { extra: true }), orderId: 'ord2', id: administrationId('adm1', 'ord2', String(day2 + HOUR)) }, null],
    ['an extra dose before the order', { ...doseRecord(START - HOUR, { extra: true }), orderId: 'ord2', id: administrationId('adm1', 'ord2', String(START - HOUR)) }, 'CONSTRAINT'],
    ['an extra dose skipped', { ...doseRecord(day2 + 2 * HOUR, { extra: true, skip: true }), orderId: 'ord2', id: administrationId('adm1', 'ord2', String(day2 + 2 * HOUR)) }, 'BAD_REQUEST'],
    ['a record naming one it corrects under a dose\'s id', doseRecord(START + 16 * HOUR, { corrects: doseRecord(START + 8 * HOUR).id, reason: 'x' }), 'BAD_REQUEST'],
  ];
  for (const [what, record, code] of cases) {
    const got = await nurse.commit([put(record)]).then(() => null, (err) => err.code);
    assert.equal(got, code, what);
  }
  // The day's extra doses are counted by the clinic's calendar (the order's first day ended at midnight in Bangkok).
  const extras = (await s.query('administrations', 'admissionId', { eq: 'adm1' })).filter((a) => a.extra);
  assert.equal(extras.length, 3);
  // After discharge nothing more is recorded.
  await s.commit([{ op: 'patch', kind: 'admissions', id: 'adm1', set: { status: 'out', dischargedAt: day2 } }]);
  await assert.rejects(nurse.commit([put(doseRecord(START + 12 * HOUR))]), { code: 'CONSTRAINT' });
  await s.close();
});

test('a correction names the dose, says why and counts in the round and on the bill', async () => {
  const { s } = await ward();
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  const vet = s.as({ userId: ROLE_USERS.vet });
  const dues = [START, START + 4 * HOUR, START + 8 * HOUR];
  await nurse.commit(dues.map((due) => put(doseRecord(due))));
  const [first] = await s.getMany('administrations', [doseRecord(dues[0]).id]);
  const fix = (n, over = {}) => ({ ...correctionRecord(first, { skip: true, reason: 'ให้ผิดตัว ไม่ได้ให้จริง', n, at: START + 9 * HOUR }), ...over });
  // [what, record, code or null]
  const cases = [
    ['without a reason', fix(1, { reason: '  ' }), 'CONSTRAINT'],
    ['numbered 2 before 1', fix(2), 'BAD_REQUEST'],
    ['of a dose never recorded', { ...fix(1), corrects: doseRecord(START + 12 * HOUR).id, id: `${doseRecord(START + 12 * HOUR).id}|fix1` }, 'NOT_FOUND'],
    ['moving the dose to another time', fix(1, { due: dues[1], key: String(dues[1]) }), 'BAD_REQUEST'],
    ['under an id that is not the correction\'s', fix(1, { id: 'adm1|whatever' }), 'BAD_REQUEST'],
    ['the first correction', fix(1, { byName: 'Dr Vet' }), null],
    ['the first correction again', fix(1), 'CONFLICT'],
  ];
  for (const [what, record, code] of cases) {
    const got = await nurse.commit([put(record)]).then(() => null, (err) => err.code);
    assert.equal(got, code, what);
  }
  const kept = await s.query('administrations', 'admissionId', { eq: 'adm1' });
  assert.equal(nextCorrectionNumber(kept, first.id), 2);
  assert.equal((await s.get('administrations', fix(1).id)).byName, 'nurse');
  // A correction of a correction is refused; a second correction of the dose is numbered 2.
  await assert.rejects(vet.commit([put({ ...correctionRecord(fix(1), { skip: false, reason: 'x', n: 1, at: 1 }), corrects: fix(1).id })]), { code: 'NOT_FOUND' });
  // Two people correcting the same dose at once: one gets through.
  const both = await Promise.allSettled([nurse, vet].map((who) => who.commit([put(fix(2, { skip: false, reason: 'ให้แล้วจริง' }))])));
  assert.deepEqual(both.map((r) => r.status).sort(), ['fulfilled', 'rejected']);
  // Corrections are records too: never changed or deleted.
  await assert.rejects(s.commit([{ op: 'delete', kind: 'administrations', id: fix(1).id }]), { code: 'FORBIDDEN' });

  // The round shows each dose once, as its last correction says; the bill counts what was given.
  const all = await s.query('administrations', 'admissionId', { eq: 'adm1' });
  assert.equal(all.length, 5);
  const doses = correctedDoses(all);
  assert.deepEqual(doses.map((d) => [d.due, d.skip, d.correction?.reason ?? null]),
    [[dues[0], false, 'ให้แล้วจริง'], [dues[1], false, null], [dues[2], false, null]]);
  await nurse.commit([put({ ...correctionRecord(doses[1].original ?? doses[1], { skip: true, reason: 'สัตว์คายยาออก', n: 1, at: START + 9 * HOUR }) })]);
  const products = await s.query('products');
  const { cart } = stayCart({
    admission: await s.get('admissions', 'adm1'), rateProduct: null, orders: await s.query('orders', 'admissionId', { eq: 'adm1' }),
    administrations: await s.query('administrations', 'admissionId', { eq: 'adm1' }), byName: productsByName(products), dischargedAt: START + 10 * HOUR,
  });
  assert.deepEqual(cart.lines.map((l) => l.qty), [2], 'three given, one corrected to not given');
  await s.close();
});

test('through the second PC\'s interface a nurse records doses and is refused orders, diagnoses, discharges, allergies and rewrites', async () => {
  const { s, p } = await ward();
  const answerer = pcStoreAnswerer({ handle: (request, principal) => s.handle(request, principal) });
  const ask = (body) => answerer.answerStoreRequest(body, { kind: 'pc', device: 'PC-2' });
  const { session } = await ask({ op: 'store', method: 'signIn', args: [ROLE_USERS.nurse, '1234'] });
  const commit = async (change) => {
    const answer = await ask({ op: 'store', method: 'commit', args: [[change]], session });
    return answer.ok ? 'saved' : answer.code;
  };
  assert.equal(await commit(put(doseRecord(START, { byName: 'Dr Vet' }))), 'saved');
  assert.equal((await s.get('administrations', doseRecord(START).id)).byName, 'nurse');
  // [what, change, code]
  const cases = [
    ['a treatment order', { op: 'put', kind: 'orders', record: { admissionId: 'adm1', what: 'ยา', times: ['08:00'], start: START } }, 'FORBIDDEN'],
    ['an order stopped', { op: 'patch', kind: 'orders', id: 'ord1', set: { end: START + HOUR } }, 'FORBIDDEN'],
    ['a diagnosis', { op: 'patch', kind: 'admissions', id: 'adm1', set: { diagnosis: 'ไข้' } }, 'FORBIDDEN'],
    ['a discharge', { op: 'patch', kind: 'admissions', id: 'adm1', set: { status: 'out', dischargedAt: START + HOUR } }, 'FORBIDDEN'],
    ['an allergy', { op: 'patch', kind: 'pets', id: p.id, set: { allergies: 'เพนิซิลลิน' } }, 'FORBIDDEN'],
    ['a dose patched to skipped', { op: 'patch', kind: 'administrations', id: doseRecord(START).id, set: { skip: true, byName: 'Dr Vet' } }, 'FORBIDDEN'],
    ['a dose deleted', { op: 'delete', kind: 'administrations', id: doseRecord(START).id }, 'FORBIDDEN'],
    ['a dose the order never planned', doseRecord(START + HOUR), 'CONSTRAINT'].map((v, i) => (i === 1 ? put(v) : v)),
  ];
  for (const [what, change, code] of cases) assert.equal(await commit(change), code, what);
  await s.close();
});
