// Users through the store: PIN digests never leave it, sign-in checks a PIN
// and counts a wrong one on the stored record (five lock for 15 minutes,
// seen by every store on the same records), and the JSON entry point
// offers the public half only.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PIN_LOCK_MS } from '../../frontend/app/rules/pin.js';
import { ROLE_USERS, freshName, openTestStore, owner } from './lib/store-fixture.mjs';

test('no read, list, sign-in or save gives a PIN digest out', async () => {
  const s = await openTestStore();
  const nurse = ROLE_USERS.nurse;
  const outputs = {
    listUsers: await s.listUsers(),
    get: [await s.get('users', nurse)],
    getMany: await s.getMany('users', [nurse, ROLE_USERS.owner]),
    query: await s.query('users', 'name', null),
    signIn: [(await s.signIn(nurse, '1234')).user],
    commit: (await s.commit([{ op: 'patch', kind: 'users', id: nurse, set: { name: 'พยาบาล', pin: '5678' } }])).saved,
    handle: (await s.handle({ method: 'query', args: ['users', null, null] }, { userId: ROLE_USERS.owner })).value,
  };
  for (const [how, users] of Object.entries(outputs)) {
    assert.ok(users.length > 0, how);
    for (const u of users) assert.equal(JSON.stringify(u).includes('digest'), false, `${how}: ${JSON.stringify(u)}`);
  }
  // the new PIN works, the old one no longer does
  assert.equal((await s.signIn(nurse, '5678')).user.name, 'พยาบาล');
  await assert.rejects(s.signIn(nurse, '1234'), { code: 'BAD_PIN' });
  await s.close();
});

test('five wrong PINs lock a user for 15 minutes in the stored record, seen by a second store on the same records', async () => {
  const name = freshName();
  let clock = 1_800_000_000_000;
  const now = () => clock;
  const pc1 = await openTestStore({ name, now });
  const pc2 = await openTestStore({ name, now });
  const vet = ROLE_USERS.vet;
  // wrong PINs typed on both PCs, some at the same moment: every one counts
  const tries = [pc1, pc2, pc1, pc2].map((pc) => pc.signIn(vet, '0000').catch((e) => e.code));
  assert.deepEqual(await Promise.all(tries), ['BAD_PIN', 'BAD_PIN', 'BAD_PIN', 'BAD_PIN']);
  const fifth = await pc2.signIn(vet, '9999').catch((e) => e);
  assert.equal(fifth.code, 'LOCKED');
  assert.equal(fifth.data.lockedUntil, clock + PIN_LOCK_MS);
  // locked on the other PC too, even with the right PIN, and a wrong one changes nothing
  await assert.rejects(pc1.signIn(vet, '1234'), { code: 'LOCKED' });
  await assert.rejects(pc1.signIn(vet, '0000'), { code: 'LOCKED' });
  assert.equal((await pc1.listUsers()).find((u) => u.id === vet).lockedUntil, clock + PIN_LOCK_MS);
  // another user is not locked
  assert.equal((await pc1.signIn(ROLE_USERS.nurse, '1234')).user.id, ROLE_USERS.nurse);
  clock += PIN_LOCK_MS;
  assert.equal((await pc2.signIn(vet, '1234')).user.id, vet);
  const after = (await pc1.listUsers()).find((u) => u.id === vet);
  assert.deepEqual([after.failedPins, after.lockedUntil], [0, 0], 'a right PIN starts the count again');
  // wrong PIN counts left, and nobody signs in as an inactive or unknown user
  assert.equal((await pc1.signIn(vet, '1111').catch((e) => e)).data.left, 4);
  await pc1.commit([{ op: 'patch', kind: 'users', id: vet, set: { active: false } }]);
  await assert.rejects(pc2.signIn(vet, '1234'), { code: 'NOT_FOUND' });
  await assert.rejects(pc2.signIn('nobody', '1234'), { code: 'NOT_FOUND' });
  await pc1.close();
  await pc2.close();
});

test('setPin: the owner for anyone, every other user only for themself', async () => {
  const s = await openTestStore();
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  await nurse.setPin(ROLE_USERS.nurse, '2468');
  await assert.rejects(nurse.setPin(ROLE_USERS.vet, '2468'), { code: 'FORBIDDEN' });
  await assert.rejects(nurse.setPin(ROLE_USERS.nurse, '12'), { code: 'BAD_REQUEST' });
  await s.setPin(ROLE_USERS.vet, '1357');
  assert.equal((await s.signIn(ROLE_USERS.nurse, '2468')).user.id, ROLE_USERS.nurse);
  assert.equal((await s.signIn(ROLE_USERS.vet, '1357')).user.id, ROLE_USERS.vet);
  await s.close();
});

test('handle: the public half as JSON for a principal; local and unknown methods are not reachable', async () => {
  const s = await openTestStore();
  const as = { userId: ROLE_USERS.cashier };
  const put = await s.handle({ method: 'commit', args: [[{ op: 'put', kind: 'owners', record: owner() }]] }, as);
  assert.equal(put.ok, true);
  const id = put.value.saved[0].id;
  assert.equal((await s.handle({ method: 'get', args: ['owners', id] }, as)).value.by, ROLE_USERS.cashier);
  // [request, principal, code]
  const cases = [
    [{ method: 'replaceAll', args: [{}] }, as, 'BAD_REQUEST'],
    [{ method: 'rebuildDerived', args: [] }, as, 'BAD_REQUEST'],
    [{ method: 'observeWrites', args: [] }, as, 'BAD_REQUEST'],
    [{ method: 'readPage', args: ['users'] }, as, 'BAD_REQUEST'],
    [{ method: 'onChange', args: [] }, as, 'BAD_REQUEST'],
    [{ method: 'constructor', args: [] }, as, 'BAD_REQUEST'],
    [{ method: 'toString', args: [] }, as, 'BAD_REQUEST'],
    [{ method: 'get', args: 'owners' }, as, 'BAD_REQUEST'],
    [null, as, 'BAD_REQUEST'],
    [{ method: 'get', args: ['owners', id] }, { userId: ROLE_USERS.cashier, setup: true }, 'BAD_REQUEST'],
    [{ method: 'get', args: ['owners', id] }, null, 'FORBIDDEN'],
    [{ method: 'commit', args: [[{ op: 'put', kind: 'users', record: { name: 'x', role: 'owner', active: true } }]] }, as, 'FORBIDDEN'],
    [{ method: 'commit', args: [[{ op: 'put', kind: 'owners', record: owner() }]] }, { device: 'phone' }, 'FORBIDDEN'],
  ];
  for (const [request, principal, code] of cases) {
    const answer = await s.handle(request, principal);
    assert.equal(answer.ok, false, JSON.stringify(request));
    assert.equal(answer.code, code, JSON.stringify(request));
    assert.equal(typeof answer.message, 'string');
    assert.deepEqual(JSON.parse(JSON.stringify(answer)), answer, 'an answer is plain JSON');
  }
  assert.equal(await s.count('owners'), 1);
  await s.close();
});

test('search checks its user without reading the database each time, yet a deactivated user stops at once, here and on a second store', async () => {
  const name = freshName();
  const pc1 = await openTestStore({ name });
  const pc2 = await openTestStore({ name });
  await pc1.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'มานะ ค้นได้' }) }]);
  const nurseOn = (pc) => pc.as({ userId: ROLE_USERS.nurse });
  const vetOn = (pc) => pc.as({ userId: ROLE_USERS.vet });
  for (const pc of [pc1, pc2]) {
    assert.equal((await nurseOn(pc).search('มานะ')).owners.length, 1);
    assert.equal((await vetOn(pc).search('มานะ')).owners.length, 1);
  }
  await pc1.commit([{ op: 'patch', kind: 'users', id: ROLE_USERS.nurse, set: { active: false } }]);
  await assert.rejects(nurseOn(pc1).search('มานะ'), { code: 'FORBIDDEN' });
  // the second store hears of the change from the first one (a message between them)
  const until = Date.now() + 10000;
  let refused = false;
  while (!refused && Date.now() < until) {
    refused = await nurseOn(pc2).search('มานะ').then(() => false, (e) => e.code === 'FORBIDDEN');
    if (!refused) await new Promise((resolve) => setTimeout(resolve, 10));
  }
  assert.ok(refused, 'refused on the second store too');
  assert.equal((await vetOn(pc2).search('มานะ')).owners.length, 1, 'other users search on');
  await assert.rejects(pc2.as({ userId: 'nobody' }).search('มานะ'), { code: 'FORBIDDEN' });
  await pc1.close();
  await pc2.close();
});
