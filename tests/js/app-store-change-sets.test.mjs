// A change set sent again under the id its device gave it (its answer was
// lost on the way) is answered with its first answer and applied once,
// whether the second arrives after the first or while it is committing:
// a sale, a visit, a dose and a new owner each counted once.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ROLE_USERS, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';
import { TODAY, saleOf, stocked } from './lib/sale-fixture.mjs';
import { KEEP_MS } from '../../frontend/app/store/change-set-memory.js';
import { administrationId } from '../../frontend/app/rules/rounds.js';

const HOUR = 3600000;
const START = 1_700_000_000_000 - 24 * HOUR;

// A clinic with an owner, a pet in the ward under an order every 4 hours, and a product in stock.
async function clinic(options) {
  let clock = 1_700_000_000_000;
  const s = await open({ now: () => (clock += 1), ...options });
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ phones: ['0811111111'] }) }]);
  const { saved: [p] } = await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id) }]);
  const { saved: [adm, order] } = await s.commit([
    { op: 'put', kind: 'admissions', record: { id: 'adm1', petId: p.id, ownerId: o.id, cageId: '', status: 'in', admittedAt: START, reason: 'ซึม', diagnosis: '' } },
    { op: 'put', kind: 'orders', record: { id: 'ord1', admissionId: 'adm1', what: 'ยา', times: null, everyHours: 4, start: START, end: null } },
  ]);
  const { product } = await stocked(s, {}, [{ lotNo: 'A', expiry: '2027-01-01', qty: 50 }]);
  return { s, o, p, adm, order, product, advance: (ms) => { clock += ms; } };
}

// [what, the change set, a count of what it made]
const CASES = [
  ['a sale', async ({ s, o, product }) => (await saleOf(s, { ownerId: o.id, lines: [{ productId: product.id, qty: 2 }] },
    [{ method: 'cash', satang: 3000 }])).changes,
  async ({ s, product }) => [(await s.query('bills', 'date', { eq: TODAY })).length, (await s.stockOnHand([product.id])).products[product.id],
    (await s.query('payments', 'date', { eq: TODAY })).length]],
  ['a visit', async ({ o, p }) => [{ op: 'put', kind: 'visits', record: { petId: p.id, ownerId: o.id, date: '2026-03-01', symptoms: 'ไอ' } }],
    async ({ s, p }) => [(await s.query('visits', 'petId', { eq: p.id })).length]],
  ['a dose', async ({ adm, order }) => {
    const due = START + 8 * HOUR;
    return [{ op: 'put', kind: 'administrations', record: {
      id: administrationId(adm.id, order.id, String(due)), admissionId: adm.id, orderId: order.id, key: String(due), due, skip: false, note: '', at: due, byName: '' } }];
  }, async ({ s, adm }) => [(await s.query('administrations', 'admissionId', { eq: adm.id })).length]],
  ['a new owner and a balance moved', async ({ o }) => [
    { op: 'put', kind: 'owners', record: owner({ name: 'สมหญิง', phones: ['0822222222'] }) },
    { op: 'patch', kind: 'owners', id: o.id, add: { creditSatang: 500 } },
  ], async ({ s, o }) => [(await s.query('owners', 'phones', { eq: '0822222222' })).length, (await s.get('owners', o.id)).creditSatang, await s.creditTotal()]],
];

test('the same change set committed twice, in sequence and at once, is applied once and answered alike', async () => {
  for (const [what, make, made] of CASES) {
    for (const timing of ['in sequence', 'at once', 'at once through the JSON entry']) {
      const c = await clinic();
      const before = await made(c);
      const changes = await make(c);
      const id = `pc2-${what.length}-${timing.length}-0001`;
      const nurseOrVet = c.s.as({ userId: what === 'a visit' ? ROLE_USERS.vet : ROLE_USERS.owner });
      let answers;
      if (timing === 'in sequence') {
        const first = await nurseOrVet.commit(changes, { id });
        c.advance(HOUR);
        answers = [first, await nurseOrVet.commit(structuredClone(changes), { id })];
      } else if (timing === 'at once') {
        answers = await Promise.all([0, 1, 2].map(() => nurseOrVet.commit(structuredClone(changes), { id })));
      } else {
        const principal = { userId: what === 'a visit' ? ROLE_USERS.vet : ROLE_USERS.owner };
        const replies = await Promise.all([0, 1].map(() => c.s.handle({ method: 'commit', args: [structuredClone(changes), { id }] }, principal)));
        assert.ok(replies.every((r) => r.ok), `${what}, ${timing}: ${JSON.stringify(replies)}`);
        answers = replies.map((r) => r.value);
      }
      for (const answer of answers.slice(1)) assert.deepEqual(answer, answers[0], `${what}, ${timing}: the first answer again`);
      const once = await made(c);
      // Without an id the same change set is applied again (or refused, for the sale's bill id).
      const again = await c.s.commit(structuredClone(changes)).then(() => 'applied', (err) => err.code);
      const twice = await made(c);
      assert.notDeepEqual(once, before, `${what}: the first commit made something`);
      if (again === 'applied') assert.notDeepEqual(twice, once, `${what}: the fixture doubles without an id`);
      // Committed once more under the first id: still nothing new.
      await c.s.commit(structuredClone(changes), { id });
      assert.deepEqual(await made(c), twice, `${what}, ${timing}: a late retry applies nothing`);
      await c.s.close();
    }
  }
});

test('an id is one change set: other changes under it, a bad id, a refusal and the passing of days', async () => {
  const c = await clinic();
  const put = (name) => [{ op: 'put', kind: 'owners', record: owner({ name, phones: [] }) }];
  await c.s.commit(put('ก'), { id: 'device-a-0001' });
  await assert.rejects(c.s.commit(put('ข'), { id: 'device-a-0001' }), { code: 'BAD_REQUEST' });
  for (const id of ['', 'short', 'has space 123', 'x'.repeat(101), 7]) {
    await assert.rejects(c.s.commit(put('ค'), { id }), { code: 'BAD_REQUEST' }, String(id));
  }
  // A change set refused is not remembered: sent again once it can pass, it is applied.
  const refusedFirst = [...put('ง'), { op: 'patch', kind: 'owners', id: 'not-yet', set: { note: 'x' } }];
  await assert.rejects(c.s.commit(refusedFirst, { id: 'device-a-0002' }), { code: 'NOT_FOUND' });
  await c.s.commit([{ op: 'put', kind: 'owners', record: owner({ id: 'not-yet', name: 'จ', phones: [] }) }]);
  await c.s.commit(refusedFirst, { id: 'device-a-0002' });
  assert.equal((await c.s.query('owners', 'name', { eq: 'ง' })).length, 1);
  // Someone who may not make the change is refused, not answered from the memory.
  await assert.rejects(c.s.as({ userId: 'nobody' }).commit(put('ก'), { id: 'device-a-0001' }), { code: 'FORBIDDEN' });
  // Days later the id is forgotten (once later commits have tidied the memory).
  c.advance(KEEP_MS + HOUR);
  await c.s.commit(put('ฉ'), { id: 'device-a-0003' });
  await c.s.commit(put('ก'), { id: 'device-a-0001' });
  assert.equal((await c.s.query('owners', 'name', { eq: 'ก' })).length, 2);
  // A retry within the days is still answered from the memory.
  await c.s.commit(put('ฉ'), { id: 'device-a-0003' });
  assert.equal((await c.s.query('owners', 'name', { eq: 'ฉ' })).length, 1);
  await c.s.close();
});
