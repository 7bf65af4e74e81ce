// Deleting a record: a right of its own (the clinic owner's), and for every
// caller refused while other records refer to the record, with a Thai text
// naming what does; the same through a second PC's interface and for a
// phone allowed to write.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { ROLE_USERS, openTestStore, owner, pet } from './lib/store-fixture.mjs';
import { saleOf, stocked } from './lib/sale-fixture.mjs';

const ROLES = Object.keys(ROLE_USERS);

/* A fresh owner and pet, with the referring records `refs` names:
   'pet' (the owner has a pet), 'balance' (5,000 satang owed), 'visit',
   'vaccine', 'stay', 'appointment', 'bill' (the pet is on a bill of the
   owner). */
async function fixture(s, refs) {
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ creditSatang: refs.includes('balance') ? 5000 : 0 }) }]);
  const { saved: [p] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }]);
  const other = refs.includes('pet') ? null : p; // without 'pet' the owner's pet belongs to another owner
  if (other) {
    const { saved: [o2] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'อื่น', phones: ['0899999999'] }) }]);
    await s.commit([{ op: 'patch', kind: 'pets', id: p.id, set: { ownerId: o2.id } }]);
  }
  const petNow = await s.get('pets', p.id);
  const by = {
    visit: { op: 'put', kind: 'visits', record: { petId: p.id, ownerId: petNow.ownerId, date: '2026-01-02', symptoms: 'ไอ' } },
    vaccine: { op: 'put', kind: 'vaccines', record: { petId: p.id, ownerId: petNow.ownerId, kind: 'vaccine', product: 'x', date: '2026-01-02' } },
    stay: { op: 'put', kind: 'admissions', record: { petId: p.id, ownerId: petNow.ownerId, cageId: 'c', status: 'out', admittedAt: 1, reason: '', diagnosis: '' } },
    appointment: { op: 'put', kind: 'appointments', record: { petId: p.id, ownerId: petNow.ownerId, date: '2026-01-09', status: 'booked' } },
  };
  for (const r of refs) if (by[r]) await s.commit([by[r]]);
  if (refs.includes('bill')) {
    // a sale to the pet's owner with a line for the pet, paid in full
    const { product } = await stocked(s);
    const sale = await saleOf(s, { ownerId: petNow.ownerId, lines: [{ productId: product.id, qty: 1, petId: p.id }] }, [{ method: 'cash', satang: 3000 }]);
    await s.commit(sale.changes);
  }
  return { owner: await s.get('owners', o.id), pet: await s.get('pets', p.id) };
}

test('a delete is the owner role\'s alone; what others refer to is refused for every role, with a Thai text naming it', async () => {
  const s = await open();
  // [kind deleted, referring records, Thai words the refusal names (null: deleted)]
  const cases = [
    ['owners', [], null],
    ['owners', ['pet'], ['สัตว์เลี้ยง 1 ตัว']],
    ['owners', ['balance'], ['ยอดค้างชำระ 50.00 บาท']],
    ['owners', ['pet', 'balance'], ['สัตว์เลี้ยง 1 ตัว', 'ยอดค้างชำระ 50.00 บาท']],
    ['owners', ['pet', 'bill'], ['สัตว์เลี้ยง 1 ตัว', 'บิล 1 ใบ']],
    ['pets', [], null],
    ['pets', ['visit'], ['ประวัติการรักษา 1 ครั้ง']],
    ['pets', ['vaccine'], ['ประวัติวัคซีน 1 ครั้ง']],
    ['pets', ['stay'], ['การรับไว้ดูแลในคลินิก 1 ครั้ง']],
    ['pets', ['appointment'], ['นัดหมาย 1 รายการ']],
    ['pets', ['bill'], ['บิล 1 ใบ']],
    ['pets', ['visit', 'stay', 'bill'], ['ประวัติการรักษา 1 ครั้ง', 'การรับไว้ดูแลในคลินิก 1 ครั้ง', 'บิล 1 ใบ']],
  ];
  for (const [kind, refs, named] of cases) {
    for (const role of ROLES) {
      const label = `${role} deletes ${kind} with [${refs}]`;
      const f = await fixture(s, refs);
      const target = kind === 'owners' ? f.owner : f.pet;
      const totalBefore = await s.creditTotal();
      const err = await s.as({ userId: ROLE_USERS[role] }).commit([{ op: 'delete', kind, id: target.id, base: target.rev }]).then(() => null, (e) => e);
      if (role !== 'owner') {
        assert.equal(err?.code, 'FORBIDDEN', label);
      } else if (named === null) {
        assert.equal(err, null, label);
      } else {
        assert.equal(err?.code, 'CONSTRAINT', label);
        assert.match(err.message, new RegExp(`^ลบ${kind === 'owners' ? 'เจ้าของ' : 'สัตว์เลี้ยง'}นี้ไม่ได้ เพราะยังมี`), label);
        for (const words of named) assert.ok(err.message.includes(words), `${label}: ${err.message}`);
      }
      const kept = await s.get(kind, target.id);
      assert.equal(kept !== null, role !== 'owner' || named !== null, `${label}: kept`);
      // the pet never points at an owner who is gone, the balance never leaves the total
      assert.ok(await s.get('owners', (await s.get('pets', f.pet.id))?.ownerId ?? f.owner.id) !== null || kept === null, label);
      assert.equal(await s.creditTotal(), totalBefore, `${label}: outstanding total`);
    }
  }
  await s.close();
});

test('references are counted inside the change set: what it removes first no longer holds the record', async () => {
  const s = await open();
  const f = await fixture(s, ['pet']);
  const [v] = (await s.commit([{ op: 'put', kind: 'visits', record: { petId: f.pet.id, ownerId: f.owner.id, date: '2026-01-02' } }])).saved;
  // the visit, its pet and the owner in one change set, in that order: saved
  await s.commit([{ op: 'delete', kind: 'visits', id: v.id }, { op: 'delete', kind: 'pets', id: f.pet.id }, { op: 'delete', kind: 'owners', id: f.owner.id }]);
  assert.equal(await s.get('owners', f.owner.id), null);
  // a pet added in the same change set before the owner's delete holds the owner
  const g = await fixture(s, []);
  await assert.rejects(s.commit([{ op: 'put', kind: 'pets', record: pet(g.owner.id, { name: 'ใหม่' }) }, { op: 'delete', kind: 'owners', id: g.owner.id }]),
    { code: 'CONSTRAINT' });
  assert.equal((await s.query('pets', 'ownerId', { eq: g.owner.id })).length, 0, 'nothing of the refused change set is written');
  // work records are still taken away by whoever writes them
  const cashier = s.as({ userId: ROLE_USERS.cashier });
  const { saved: [held] } = await cashier.commit([{ op: 'put', kind: 'heldCarts', record: { at: 1, cart: { ownerId: null, lines: [] } } }]);
  await cashier.commit([{ op: 'delete', kind: 'heldCarts', id: held.id, base: held.rev }]);
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  await nurse.commit([{ op: 'put', kind: 'reminderMarks', record: { id: 'appt|a|2026-01-04', doneAt: 1 } }]);
  await nurse.commit([{ op: 'delete', kind: 'reminderMarks', id: 'appt|a|2026-01-04' }]);
  await s.close();
});

test('a second PC\'s interface and a phone allowed to write are held to the same rule', async () => {
  const s = await open();
  await s.commit([{ op: 'put', kind: 'meta', record: { id: 'phones', value: { on: true, write: true, port: 8742, pcToken: 'p', phoneToken: 't' } } }]);
  const answerer = pcStoreAnswerer({ handle: (request, principal) => s.handle(request, principal) });
  const PC = { kind: 'pc', device: 'PC-2' };
  const sessionOf = async (userId) => (await answerer.answerStoreRequest({ op: 'store', method: 'signIn', args: [userId, '1234'] }, PC)).session;
  for (const role of ROLES) {
    const session = await sessionOf(ROLE_USERS[role]);
    for (const [kind, refs, code] of [['owners', ['pet', 'balance'], 'CONSTRAINT'], ['pets', ['visit'], 'CONSTRAINT'], ['pets', [], null]]) {
      const f = await fixture(s, refs);
      const id = (kind === 'owners' ? f.owner : f.pet).id;
      const answer = await answerer.answerStoreRequest({ op: 'store', method: 'commit', args: [[{ op: 'delete', kind, id }]], session }, PC);
      const expected = role === 'owner' ? code : 'FORBIDDEN';
      assert.equal(answer.ok ? null : answer.code, expected, `second PC, ${role}, ${kind} [${refs}]`);
      if (expected === 'CONSTRAINT') assert.match(answer.message, /ไม่ได้ เพราะยังมี/);
      // a phone whose writes are allowed deletes nothing
      const g = await fixture(s, []);
      const phone = await s.handle({ method: 'commit', args: [[{ op: 'delete', kind: 'pets', id: g.pet.id }]] }, { device: 'phone-1' });
      assert.equal(phone.code, 'FORBIDDEN');
    }
  }
  await s.close();
});

async function open() {
  return openTestStore();
}

test('what cannot be deleted is retired: hidden from the search, kept with its balance, shown again; the owner role\'s alone', async () => {
  const s = await open();
  await s.search('x'); // the index is loaded: it follows the change sets from here on
  const f = await fixture(s, ['pet', 'balance', 'visit']);
  const found = async () => {
    const hits = await s.search('สมชาย');
    const pets = await s.search('ถุงทอง');
    return [hits.owners.some((o) => o.id === f.owner.id), pets.pets.some((p) => p.id === f.pet.id)];
  };
  assert.deepEqual(await found(), [true, true]);
  for (const role of ROLES) {
    for (const [kind, record] of [['owners', f.owner], ['pets', f.pet]]) {
      const tried = await s.as({ userId: ROLE_USERS[role] }).commit([{ op: 'patch', kind, id: record.id, set: { retired: true } },
        { op: 'patch', kind: 'owners', id: 'missing', set: {} }]).then(() => 'saved', (err) => err.code);
      assert.equal(tried, role === 'owner' ? 'NOT_FOUND' : 'FORBIDDEN', `${role} retires ${kind}`);
    }
  }
  // a new owner or pet saved with retired false (as a form may send it) is anyone's
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  const { saved: [o2] } = await nurse.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ใหม่', retired: false }) }]);
  await assert.rejects(nurse.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'ซ่อน', retired: true }) }]), { code: 'FORBIDDEN' });

  const total = await s.creditTotal();
  await s.commit([{ op: 'patch', kind: 'owners', id: f.owner.id, set: { retired: true } }, { op: 'patch', kind: 'pets', id: f.pet.id, set: { retired: true } }]);
  assert.deepEqual(await found(), [false, false], 'hidden from the search');
  assert.equal(await s.creditTotal(), total, 'the balance still counts');
  assert.equal((await s.get('owners', f.owner.id)).retired, true, 'kept');
  await s.local.rebuildDerived();
  assert.deepEqual(await found(), [false, false], 'a rebuilt index leaves it out too');
  await s.commit([{ op: 'patch', kind: 'owners', id: f.owner.id, set: { retired: false } }]);
  assert.deepEqual(await found(), [true, false], 'shown again');
  assert.ok(o2.id);
  await s.close();
});
