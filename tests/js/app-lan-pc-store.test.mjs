// A second clinic PC on the main PC's records: the main PC answers the
// store's public half only, for the pc token only, under the principal of the
// user who signed in through it (a session it issued, never a bare user id);
// the second PC's store facade sends every call there and says so in Thai
// when the main PC cannot be reached.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PC_METHODS, SESSION_IDLE_MS, pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { mainPcStore } from '../../frontend/app/lan/main-pc-store.js';
import { checkMainPc, readMainPc, rpcUrl, writeMainPc } from '../../frontend/app/lan/main-pc-setting.js';
import { STORE_MESSAGES } from '../../frontend/app/store/messages.js';
import { ROLE_USERS, openTestStore, owner, pet } from './lib/store-fixture.mjs';

const PC = { kind: 'pc', device: 'PC-2' };

// The main PC's answerer over a test store, with a clock the test moves.
async function mainPc() {
  const store = await openTestStore();
  const clock = { t: 1_900_000_000_000 };
  const calls = [];
  const answerer = pcStoreAnswerer({
    handle: (request, principal) => {
      calls.push({ request, principal });
      return store.handle(request, principal);
    },
    now: () => clock.t,
  });
  const ask = (body, ...caller) => answerer.answerStoreRequest(body, caller.length ? caller[0] : PC);
  const signIn = async (userId, pin = '1234') => (await ask({ op: 'store', method: 'signIn', args: [userId, pin] })).session;
  return { store, clock, calls, ask, signIn, answerer };
}

test('the store\'s public half is answered; restore, export, rebuild and other local methods are refused unasked', async () => {
  const m = await mainPc();
  const session = await m.signIn(ROLE_USERS.owner);
  const answered = {
    get: ['meta', 'clinic'], getMany: ['owners', ['x']], query: ['owners', null, null], count: ['owners', null, null],
    search: ['สม'], creditTotal: [], salesOfDay: ['2026-03-01'], kinds: [], listUsers: [],
    commit: [[{ op: 'put', kind: 'owners', record: owner() }]],
  };
  for (const [method, args] of Object.entries(answered)) {
    const answer = await m.ask({ op: 'store', method, args, session });
    assert.equal(answer.ok, true, `${method}: ${JSON.stringify(answer)}`);
  }
  assert.deepEqual(Object.keys(answered).filter((k) => !PC_METHODS.includes(k)), []);
  const before = m.calls.length;
  for (const method of ['replaceAll', 'exportSnapshot', 'readPage', 'rebuildDerived', 'rebuildSearchIndex', 'writeBackup',
    'loadBackup', 'switchToBackup', 'observeWrites', 'handle', 'constructor', '__proto__', 'toString']) {
    const answer = await m.ask({ op: 'store', method, args: [{}], session });
    assert.equal(answer.ok, false, method);
    assert.equal(answer.code, 'FORBIDDEN', method);
  }
  assert.equal(m.calls.length, before, 'a refused method never reaches the store');
  await m.store.close();
});

test('the phone token, or no caller, never reaches the store; malformed bodies are refused without an exception', async () => {
  const m = await mainPc();
  const session = await m.signIn(ROLE_USERS.owner);
  const before = m.calls.length;
  for (const caller of [{ kind: 'phone', device: 'PH-12345678' }, { kind: 'remote', device: 'PH-1' }, undefined, null]) {
    const answer = await m.ask({ op: 'store', method: 'listUsers', args: [], session }, caller);
    assert.deepEqual([answer.ok, answer.code, 'value' in answer], [false, 'FORBIDDEN', false], JSON.stringify(caller));
  }
  assert.equal(m.calls.length, before);
  const malformed = [
    ['not json', 'BAD_REQUEST'], [null, 'BAD_REQUEST'], [[], 'BAD_REQUEST'], [{ op: 'm.view' }, 'BAD_REQUEST'],
    [{ op: 'store' }, 'BAD_REQUEST'], [{ op: 'store', method: 7 }, 'BAD_REQUEST'],
    [{ op: 'store', method: 'get', args: 'meta' }, 'BAD_REQUEST'], [{ op: 'store', method: 'get', args: [], session: 5 }, 'BAD_REQUEST'],
  ];
  for (const [body, code] of malformed) assert.equal((await m.ask(body)).code, code, JSON.stringify(body));
  // the body as text is read as well
  assert.equal((await m.ask(JSON.stringify({ op: 'store', method: 'listUsers', args: [] }))).ok, true);
  const throwing = pcStoreAnswerer({ handle: () => { throw new Error('broken'); } });
  assert.equal((await throwing.answerStoreRequest({ op: 'store', method: 'kinds', args: [] }, PC)).code, 'FAILED');
  await m.store.close();
});

test('who acts is the user whose sign-in issued the session, never a user id the body names', async () => {
  const m = await mainPc();
  const put = (session, extra = {}) => m.ask({ op: 'store', method: 'commit', args: [[{ op: 'put', kind: 'owners', record: owner() }]], session, ...extra });
  // without a session: nobody, whatever the body claims
  const claimed = await put(undefined, { userId: ROLE_USERS.owner, principal: { userId: ROLE_USERS.owner } });
  assert.equal(claimed.code, 'FORBIDDEN');
  assert.equal(m.calls.at(-1).principal, null);
  // listing users and reading the clinic's name need nobody; no PIN digest leaves
  const users = await m.ask({ op: 'store', method: 'listUsers', args: [] });
  assert.ok(users.value.length >= 4 && users.value.every((u) => !('pin' in u)), JSON.stringify(users.value));
  // a wrong PIN: no session, the PINs left travel with the refusal
  const wrong = await m.ask({ op: 'store', method: 'signIn', args: [ROLE_USERS.vet, '0000'] });
  assert.deepEqual([wrong.ok, wrong.code, wrong.data?.left, 'session' in wrong], [false, 'BAD_PIN', 4, false]);
  // the vet's session writes as the vet
  const vet = await m.signIn(ROLE_USERS.vet);
  assert.match(vet, /^[0-9a-f]{64}$/);
  const saved = await put(vet);
  assert.equal(saved.value.saved[0].by, ROLE_USERS.vet);
  // the nurse's session has the nurse's rights
  const nurse = await m.signIn(ROLE_USERS.nurse);
  const o = saved.value.saved[0];
  const p = (await m.ask({ op: 'store', method: 'commit', args: [[{ op: 'put', kind: 'pets', record: pet(o.id) }]], session: nurse })).value.saved[0];
  const visit = await m.ask({ op: 'store', method: 'commit', session: nurse, args: [[{ op: 'put', kind: 'visits', record: { petId: p.id, ownerId: o.id, date: '2026-12-17' } }]] });
  assert.equal(visit.code, 'FORBIDDEN');
  // a made-up session, or one unused for too long: sign in again
  assert.equal((await put('f'.repeat(64))).code, 'NEED_SIGNIN');
  m.clock.t += SESSION_IDLE_MS + 1;
  assert.equal((await put(vet)).code, 'NEED_SIGNIN');
  assert.equal((await put(nurse)).code, 'NEED_SIGNIN');
  // a user deactivated meanwhile stops at once
  const later = await m.signIn(ROLE_USERS.cashier);
  await m.store.commit([{ op: 'patch', kind: 'users', id: ROLE_USERS.cashier, set: { active: false } }]);
  assert.equal((await put(later)).code, 'FORBIDDEN');
  await m.store.close();
});

test('a change set from a second PC is one transaction; two edits of one pet keep both or refuse the stale one', async () => {
  const m = await mainPc();
  const vet = await m.signIn(ROLE_USERS.vet);
  const commit = (changes) => m.ask({ op: 'store', method: 'commit', args: [changes], session: vet });
  // a good owner with a change that fails: nothing of it is stored
  const half = await commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-half' }) }, { op: 'patch', kind: 'pets', id: 'no-such-pet', set: { colour: 'ดำ' } }]);
  assert.equal(half.code, 'NOT_FOUND');
  assert.equal(await m.store.get('owners', 'o-half'), null);
  const made = (await commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-1' }) }, { op: 'put', kind: 'pets', record: pet('o-1', { id: 'p-1' }) }])).value.saved;
  const read = made[1];
  // the main PC's nurse changes the colour, the second PC's vet the allergies: both kept
  await m.store.as({ userId: ROLE_USERS.nurse }).commit([{ op: 'patch', kind: 'pets', id: 'p-1', set: { colour: 'ดำ' }, was: { colour: '' } }]);
  const both = await commit([{ op: 'patch', kind: 'pets', id: 'p-1', set: { allergies: 'เพนิซิลลิน' }, was: { allergies: '' } }]);
  assert.equal(both.ok, true, JSON.stringify(both));
  const stored = await m.store.get('pets', 'p-1');
  assert.deepEqual([stored.colour, stored.allergies, stored.by], ['ดำ', 'เพนิซิลลิน', ROLE_USERS.vet]);
  // a change made against the revision read before both edits is refused with the store's message
  const stale = await commit([{ op: 'patch', kind: 'pets', id: 'p-1', set: { name: 'ถั่ว' }, base: read.rev }]);
  assert.deepEqual([stale.code, stale.message], ['CONFLICT', STORE_MESSAGES.CONFLICT]);
  assert.equal((await m.store.get('pets', 'p-1')).name, 'ถุงทอง');
  await m.store.close();
});

// The second PC's facade over a fetch that reaches the main PC's answerer.
function linkedFacade(m, { token = 'pc-token-123', onSignedOut } = {}) {
  const sent = [];
  const fetchFn = async (url, init) => {
    const u = new URL(url);
    const body = JSON.parse(init.body);
    sent.push({ url: u, body });
    if (u.searchParams.get('t') !== token) return new Response('{"ok":false,"reason":"BAD_TOKEN"}', { status: 401 });
    return new Response(JSON.stringify(await m.ask(body)), { status: 200 });
  };
  const facade = mainPcStore({ address: '127.0.0.1', port: 8742, token }, { fetchFn, onSignedOut });
  return { facade, sent };
}

test('the second PC\'s store sends every call to the main PC under its signed-in user', async () => {
  const m = await mainPc();
  let signedOut = 0;
  const { facade, sent } = linkedFacade(m, { onSignedOut: () => { signedOut += 1; } });
  assert.equal((await facade.as({ setup: true }).listUsers()).length >= 4, true);
  const { user } = await facade.as(null).signIn(ROLE_USERS.vet, '1234');
  assert.equal(user.id, ROLE_USERS.vet);
  const touched = [];
  await facade.as({ userId: user.id }).onChange((t) => touched.push(...t));
  const { saved } = await facade.as({ userId: user.id }).commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-2' }) }]);
  assert.equal(saved[0].by, ROLE_USERS.vet);
  assert.deepEqual(touched, [{ kind: 'owners', id: 'o-2', op: 'put' }]);
  assert.equal((await m.store.get('owners', 'o-2')).by, ROLE_USERS.vet);
  // the session goes only with calls for that user
  await assert.rejects(facade.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'owners', record: owner() }]), { code: 'FORBIDDEN' });
  assert.equal(sent.at(-1).body.session, undefined);
  // the store's refusals keep their code, Thai message and data
  await assert.rejects(facade.as(null).signIn(ROLE_USERS.nurse, '0000'), (e) => e.code === 'BAD_PIN' && e.data.left === 4 && e.message.startsWith('PIN'));
  assert.deepEqual(await facade.handle({ method: 'get', args: ['owners', 'o-2'] }, { userId: user.id }).then((a) => a.value.id), 'o-2');
  // local methods never leave this PC
  for (const method of ['replaceAll', 'exportSnapshot', 'readPage', 'writeBackup', 'loadBackup', 'switchToBackup', 'rebuildDerived']) {
    await assert.rejects(facade.local[method]({}), { code: 'FORBIDDEN', message: 'ทำได้ที่คอมหลักเท่านั้น' }, method);
  }
  // the main PC forgot the session (it started again): signed out here
  m.clock.t += SESSION_IDLE_MS + 1;
  await assert.rejects(facade.as({ userId: user.id }).kinds(), { code: 'NEED_SIGNIN' });
  await new Promise((r) => setTimeout(r, 5));
  assert.equal(signedOut, 1);
  assert.ok(sent.every((s) => s.url.pathname === '/rpc' && s.body.op === 'store'));
  await m.store.close();
});

test('a main PC that cannot be reached, does not answer or refuses the code is said so in Thai', async () => {
  const where = { address: '192.168.1.20', port: 8742, token: 'pc-token-123' };
  const cases = [
    ['network down', async () => { throw new TypeError('Load failed'); }, 'OFFLINE', /ติดต่อคอมหลัก \(192\.168\.1\.20:8742\) ไม่ได้/],
    ['bad token', async () => new Response('{}', { status: 401 }), 'BAD_TOKEN', /ไม่รับรหัสเชื่อมต่อ/],
    ['host timeout', async () => new Response('{"ok":false,"reason":"HOST_TIMEOUT"}', { status: 504 }), 'NO_ANSWER', /ไม่ตอบภายในเวลา/],
    ['server failure', async () => new Response('{"ok":false}', { status: 500 }), 'OFFLINE', /ไม่ได้บันทึกข้อมูลใดไว้เอง/],
  ];
  for (const [name, fetchFn, code, text] of cases) {
    const facade = mainPcStore(where, { fetchFn });
    const err = await facade.as({ userId: 'u' }).commit([{ op: 'put', kind: 'owners', record: owner() }]).catch((e) => e);
    assert.equal(err.code, code, name);
    assert.match(err.message, text, name);
    assert.deepEqual(await facade.handle({ method: 'kinds', args: [] }, null).then((a) => [a.ok, a.code]), [false, code], name);
  }
});

test('the setting: what may be typed, where it is kept, the address it makes', () => {
  const good = { address: ' 192.168.1.20 ', port: '8742', token: ' abcdefgh ' };
  assert.deepEqual(checkMainPc(good).value, { address: '192.168.1.20', port: 8742, token: 'abcdefgh' });
  assert.equal(checkMainPc({ ...good, port: '' }).value.port, 8742);
  const refused = [
    [{ address: '' }, 'address'], [{ address: 'evil.example/x' }, 'address'], [{ address: 'a@b' }, 'address'],
    [{ address: '[::1]' }, 'address'], [{ address: 'host:80' }, 'address'], [{ port: '0' }, 'port'],
    [{ port: '65536' }, 'port'], [{ port: '87a' }, 'port'], [{ token: '1234567' }, 'token'],
  ];
  for (const [over, field] of refused) assert.deepEqual(Object.keys(checkMainPc({ ...good, ...over }).errors), [field], JSON.stringify(over));
  const url = new URL(rpcUrl({ address: 'clinic-pc', port: 9000, token: 'a&b#c d+e' }));
  assert.deepEqual([url.host, url.pathname, url.searchParams.get('t'), [...url.searchParams.keys()]], ['clinic-pc:9000', '/rpc', 'a&b#c d+e', ['t']]);
  const kept = new Map();
  const storage = { getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => kept.set(k, v), removeItem: (k) => kept.delete(k) };
  assert.equal(readMainPc(storage), null);
  writeMainPc(checkMainPc(good).value, storage);
  assert.deepEqual(readMainPc(storage), { address: '192.168.1.20', port: 8742, token: 'abcdefgh' });
  kept.set('qelv.mainPc', '{"address":"x/y","port":1,"token":"abcdefgh"}');
  assert.equal(readMainPc(storage), null, 'a stored setting that is not sound is not used');
  writeMainPc(null, storage);
  assert.equal(readMainPc(storage), null);
});
