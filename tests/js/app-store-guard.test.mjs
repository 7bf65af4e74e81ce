// The store as the one guard of the records: a change made against an older
// revision is refused; patches and increments of two callers are both kept;
// every role may do exactly what the rights table gives it, checked inside
// the store, down to the medical fields; records the store keeps itself
// are nobody's to write.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ROLE_USERS, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';

test('lost updates: stale revisions and changed fields are refused, disjoint patches and increments are both kept', async () => {
  const s = await open();
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  const vet = s.as({ userId: ROLE_USERS.vet });
  // [label, change sets run one after the other from one starting pet and owner, expected codes, check of what is stored]
  const cases = [
    ['a nurse changes the colour while a vet adds an allergy', (p) => [
      [nurse, { op: 'patch', kind: 'pets', id: p.id, set: { colour: 'ดำ' }, was: { colour: '' } }],
      [vet, { op: 'patch', kind: 'pets', id: p.id, set: { allergies: 'เพนิซิลลิน' }, was: { allergies: '' } }],
    ], [null, null], (p) => [p.colour, p.allergies, p.rev], ['ดำ', 'เพนิซิลลิน', 3]],
    ['two change the same field from what they both saw: the later is refused', (p) => [
      [nurse, { op: 'patch', kind: 'pets', id: p.id, set: { colour: 'ดำ' }, was: { colour: '' } }],
      [vet, { op: 'patch', kind: 'pets', id: p.id, set: { colour: 'ขาว' }, was: { colour: '' } }],
    ], [null, 'CONFLICT'], (p) => [p.colour], ['ดำ']],
    ['a put over a record read before another write', (p) => [
      [nurse, { op: 'patch', kind: 'pets', id: p.id, set: { caution: 'กัด' } }],
      [vet, { op: 'put', kind: 'pets', record: { ...p, name: 'ใหม่' }, base: p.rev }],
    ], [null, 'CONFLICT'], (p) => [p.name, p.caution], ['ถุงทอง', 'กัด']],
    ['a put over an existing record without its base', (p) => [
      [vet, { op: 'put', kind: 'pets', record: { ...p, name: 'ใหม่' } }],
    ], ['CONFLICT'], (p) => [p.name, p.rev], ['ถุงทอง', 1]],
    ['a patch against the current revision, then against the same one again', (p) => [
      [vet, { op: 'patch', kind: 'pets', id: p.id, set: { breed: 'ไทย' }, base: p.rev }],
      [nurse, { op: 'patch', kind: 'pets', id: p.id, set: { breed: 'บางแก้ว' }, base: p.rev }],
    ], [null, 'CONFLICT'], (p) => [p.breed], ['ไทย']],
    ['a delete against an old revision', (p) => [
      [nurse, { op: 'patch', kind: 'pets', id: p.id, set: { colour: 'เทา' } }],
      [s, { op: 'delete', kind: 'pets', id: p.id, base: p.rev }],
    ], [null, 'CONFLICT'], (p) => [p.colour], ['เทา']],
  ];
  for (const [label, steps, codes, read, expected] of cases) {
    const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
    const { saved: [p] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }]);
    const got = [];
    for (const [who, change] of steps(p)) got.push(await who.commit([change]).then(() => null, (err) => err.code));
    assert.deepEqual(got, codes, label);
    assert.deepEqual(read(await s.get('pets', p.id)), expected, label);
  }

  // increments from many callers at once: none lost, the running total with them
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ creditSatang: 100 }) }]);
  await s.creditTotal();
  const callers = [s, nurse, vet, s.as({ userId: ROLE_USERS.cashier })];
  await Promise.all(Array.from({ length: 12 }, (_, i) => callers[i % 4].commit([{ op: 'patch', kind: 'owners', id: o.id, add: { creditSatang: 25 } }])));
  assert.equal((await s.get('owners', o.id)).creditSatang, 400);
  assert.equal(await s.creditTotal(), 400);
  // the refused message is the one the screens show
  const err = await s.commit([{ op: 'patch', kind: 'owners', id: o.id, set: { name: 'x' }, base: 1 }]).catch((e) => e);
  assert.equal(err.message, 'มีผู้อื่นแก้ไขระเบียนนี้ระหว่างนี้ กรุณาเปิดใหม่อีกครั้ง');
  await s.close();
});

test('rights: each role may write exactly what the table gives it, medical fields included', async () => {
  const s = await open();
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner() }]);
  const { saved: [p] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id, { allergies: 'ยา A' }) }]);
  const { saved: [p2] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id, { name: 'ไม่มีประวัติ', allergies: 'ยา A' }) }]);
  const { saved: [v] } = await s.commit([{ op: 'put', kind: 'visits', record: { petId: p.id, ownerId: o.id, date: '2026-01-02', symptoms: 'ไอ' } }]);
  const { saved: [u] } = await s.commit([{ op: 'put', kind: 'users', record: { name: 'ใหม่', role: 'nurse', active: true } }]);
  const { saved: [cage, cage2] } = await s.commit([
    { op: 'put', kind: 'cages', record: { name: 'กรง 1', order: 1, active: true } },
    { op: 'put', kind: 'cages', record: { name: 'กรง 2', order: 2, active: true } }]);
  const { saved: [adm] } = await s.commit([{ op: 'put', kind: 'admissions', record: {
    petId: p.id, ownerId: o.id, cageId: cage.id, status: 'in', admittedAt: 1, reason: 'ซึม', diagnosis: 'ไข้' } }]);
  const { saved: [order] } = await s.commit([{ op: 'put', kind: 'orders', record: {
    admissionId: adm.id, what: 'ยา', times: ['08:00'], everyHours: null, start: 1, end: null } }]);
  const ALL = ['owner', 'vet', 'nurse', 'cashier'];
  const MEDICAL = ['owner', 'vet'];
  const OWNER = ['owner'];
  // [what, change, roles allowed]
  const cases = [
    ['a new owner', { op: 'put', kind: 'owners', record: owner({ name: 'ใหม่' }) }, ALL],
    ['an owner\'s phone', { op: 'patch', kind: 'owners', id: o.id, set: { phones: ['0899999999'] } }, ALL],
    ['a new pet without medical fields', { op: 'put', kind: 'pets', record: pet(o.id) }, ALL],
    ['a new pet with an allergy', { op: 'put', kind: 'pets', record: pet(o.id, { allergies: 'ยา B' }) }, MEDICAL],
    ['a new pet with a chronic disease', { op: 'put', kind: 'pets', record: pet(o.id, { chronic: 'ไต' }) }, MEDICAL],
    ['a pet\'s colour', { op: 'patch', kind: 'pets', id: p.id, set: { colour: 'ดำ' } }, ALL],
    ['a pet\'s allergy', { op: 'patch', kind: 'pets', id: p.id, set: { allergies: 'ยา C' } }, MEDICAL],
    ['a pet\'s chronic disease', { op: 'patch', kind: 'pets', id: p.id, set: { chronic: 'หัวใจ' } }, MEDICAL],
    ['a whole pet put back with its allergy unchanged', { op: 'put', kind: 'pets', record: { ...p, name: 'ชื่อใหม่' }, base: 'REV' }, ALL],
    ['a pet with an allergy deleted', { op: 'delete', kind: 'pets', id: p2.id, base: 'REV' }, OWNER],
    ['an owner deleted', { op: 'delete', kind: 'owners', id: 'no-such-owner' }, OWNER],
    ['a visit deleted', { op: 'delete', kind: 'visits', id: v.id }, OWNER],
    ['a reminder mark undone', { op: 'delete', kind: 'reminderMarks', id: 'appt|a|2026-01-04' }, ALL],
    ['a new visit', { op: 'put', kind: 'visits', record: { petId: p.id, ownerId: o.id, date: '2026-01-03', symptoms: 'ซึม' } }, MEDICAL],
    ['a visit\'s diagnosis', { op: 'patch', kind: 'visits', id: v.id, set: { diagnosis: 'หวัด' } }, MEDICAL],
    ['a vaccination', { op: 'put', kind: 'vaccines', record: { petId: p.id, ownerId: o.id, kind: 'vaccine', product: 'x', date: '2026-01-03' } }, MEDICAL],
    ['an appointment', { op: 'put', kind: 'appointments', record: { petId: p.id, ownerId: o.id, date: '2026-01-09', status: 'booked' } }, ALL],
    ['a queue entry', { op: 'put', kind: 'queue', record: { date: '2026-01-03', petId: p.id, status: 'waiting' } }, ALL],
    ['an admission with its diagnosis', { op: 'put', kind: 'admissions', record: { petId: p.id, ownerId: o.id, cageId: cage2.id, status: 'in', admittedAt: 2, reason: 'x', diagnosis: 'y' } }, MEDICAL],
    ['a patient moved to another cage', { op: 'patch', kind: 'admissions', id: adm.id, set: { cageId: cage2.id } }, ALL],
    ['a patient discharged', { op: 'patch', kind: 'admissions', id: adm.id, set: { status: 'out', dischargedAt: 3 } }, MEDICAL],
    ['a treatment order', { op: 'put', kind: 'orders', record: { admissionId: adm.id, what: 'ยา', times: ['20:00'], start: 1 } }, MEDICAL],
    ['an order stopped', { op: 'patch', kind: 'orders', id: order.id, set: { end: 5 } }, MEDICAL],
    // (08:00 in Bangkok on the order's first day: a dose it plans)
    ['a dose given', { op: 'put', kind: 'administrations', record: { id: `${adm.id}|${order.id}|3600000`, admissionId: adm.id, orderId: order.id, key: '3600000', due: 3600000, skip: false } }, ALL],
    ['a fridge reading', { op: 'put', kind: 'fridge', record: { id: '2026-01-03|am', date: '2026-01-03', slot: 'am', celsius: 5 } }, ALL],
    ['a reminder marked sent', { op: 'put', kind: 'reminderMarks', record: { id: 'appt|a|2026-01-04', doneAt: 1 } }, ALL],
    ['a new cage', { op: 'put', kind: 'cages', record: { name: 'กรง 3', order: 3, active: true } }, OWNER],
    ['a new user', { op: 'put', kind: 'users', record: { name: 'อีกคน', role: 'vet', active: true } }, OWNER],
    ['a user\'s role', { op: 'patch', kind: 'users', id: u.id, set: { role: 'owner' } }, OWNER],
    ['the clinic\'s details', { op: 'put', kind: 'meta', record: { id: 'clinic', value: { name: 'x' } } }, OWNER],
    ['a setting', { op: 'put', kind: 'meta', record: { id: 'printers', value: {} } }, OWNER],
    ['the backup log', { op: 'put', kind: 'meta', record: { id: 'backupLog', value: {} } }, ALL],
    ['the H.N. counter', { op: 'put', kind: 'meta', record: { id: 'counters', value: { hn: 0 } } }, []],
    ['the H.N. counter deleted', { op: 'delete', kind: 'meta', id: 'counters' }, []],
    ['the running totals', { op: 'put', kind: 'meta', record: { id: 'totals', value: { creditSatang: 0 } } }, []],
    ['a search bucket', { op: 'put', kind: 'meta', record: { id: 'searchIndex:001', value: {} } }, []],
    ['the search marker', { op: 'delete', kind: 'meta', id: 'searchIndex' }, []],
    ['a pet\'s H.N.', { op: 'patch', kind: 'pets', id: p.id, set: { hn: 'HN000099' } }, []],
    ['a queue number', { op: 'put', kind: 'queue', record: { date: '2026-01-03', no: 4, status: 'waiting' } }, []],
    ['a user\'s failed PIN count', { op: 'patch', kind: 'users', id: u.id, set: { failedPins: 0, lockedUntil: 5 } }, []],
    ['a PIN digest from outside', { op: 'patch', kind: 'users', id: u.id, set: { pin: { salt: 'AA==', iterations: 1, digest: 'AA==' } } }, []],
  ];
  for (const [what, change, allowed] of cases) {
    for (const role of ALL) {
      const current = await s.get(change.kind, change.id ?? change.record?.id ?? '');
      const c = change.base === 'REV' ? { ...change, base: current.rev } : change;
      // a put of a record that exists is made against its revision
      const put = c.op === 'put' && c.record.id && current ? { ...c, base: current.rev } : c;
      // every try runs in a change set that is then undone by failing on purpose
      const tried = await s.as({ userId: ROLE_USERS[role] }).commit([put, { op: 'patch', kind: 'owners', id: 'missing', set: {} }])
        .then(() => 'saved', (err) => err.code);
      assert.equal(tried, allowed.includes(role) ? 'NOT_FOUND' : 'FORBIDDEN', `${what} by ${role}`);
    }
  }
  // a device reads but writes nothing; nobody does neither
  const device = s.as({ device: 'phone-1' });
  assert.equal((await device.get('owners', o.id)).name, o.name);
  await assert.rejects(device.commit([{ op: 'put', kind: 'owners', record: owner() }]), { code: 'FORBIDDEN' });
  await assert.rejects(s.as(null).get('owners', o.id), { code: 'FORBIDDEN' });
  await assert.rejects(s.as({ userId: 'nobody' }).query('owners'), { code: 'FORBIDDEN' });
  // every read checks its reader beside the read itself, and gives nothing on a refusal
  for (const reader of [s.as(null), s.as({ userId: 'nobody' })]) {
    for (const read of [() => reader.getMany('owners', [o.id]), () => reader.count('owners'),
      () => reader.query('owners', 'name', null, { limit: 5, reverse: true }), () => reader.query('owners', 'name', null, { limit: 1, reverse: true })]) {
      await assert.rejects(read(), { code: 'FORBIDDEN' }, read.toString());
    }
  }
  // reads asked for side by side share their transaction, yet each is answered for itself:
  // a refused reader and a bad read beside good ones
  const together = await Promise.allSettled([
    device.get('owners', o.id), s.as(null).get('owners', o.id), device.query('owners', 'no-such-index'),
    s.as(null).get('meta', 'clinic'), s.as({ userId: 'nobody' }).count('owners'), device.count('owners'),
  ]);
  assert.deepEqual(together.map((r) => r.status === 'fulfilled' ? 'ok' : r.reason.code),
    ['ok', 'FORBIDDEN', 'BAD_REQUEST', 'ok', 'FORBIDDEN', 'ok']);
  assert.equal(together[0].value.name, o.name);
  // a deactivated user stops at once
  await s.commit([{ op: 'patch', kind: 'users', id: ROLE_USERS.nurse, set: { active: false } }]);
  await assert.rejects(s.as({ userId: ROLE_USERS.nurse }).commit([{ op: 'put', kind: 'owners', record: owner() }]), { code: 'FORBIDDEN' });
  await s.close();
});

test('the setup principal creates the clinic and its owner only while the store holds no users', async () => {
  const s = await open({ users: false });
  const setup = s.as({ setup: true });
  await assert.rejects(setup.commit([{ op: 'put', kind: 'owners', record: owner() }]), { code: 'FORBIDDEN' }, 'only the clinic and its owner');
  await assert.rejects(setup.commit([{ op: 'put', kind: 'users', record: { name: 'ก', role: 'nurse', active: true, pin: '1234' } }]),
    { code: 'FORBIDDEN' }, 'only an owner');
  const { saved: [clinic, first] } = await setup.commit([
    { op: 'put', kind: 'meta', record: { id: 'clinic', value: { name: 'คลินิก' } } },
    { op: 'put', kind: 'users', record: { name: 'เจ้าของ', role: 'owner', active: true, pin: '1234' } },
  ]);
  assert.equal(clinic.by, 'setup');
  assert.equal(first.pin, undefined, 'the digest stays in the store');
  // once anyone exists, also an inactive user, setup is refused for reads and writes
  await s.as({ userId: first.id }).commit([{ op: 'patch', kind: 'users', id: first.id, set: { active: false } }]);
  await assert.rejects(setup.commit([{ op: 'put', kind: 'users', record: { name: 'ผู้บุกรุก', role: 'owner', active: true, pin: '1234' } }]), { code: 'FORBIDDEN' });
  await assert.rejects(setup.query('users'), { code: 'FORBIDDEN' });
  assert.equal((await setup.get('meta', 'clinic')).value.name, 'คลินิก', 'the clinic\'s details are read by anyone');
  await s.close();
});
