// A second clinic PC on the main PC's records: the main PC answers the
// store's public half only, for the pc token only, under the principal of the
// user who signed in through it (a session it issued, never a bare user id);
// the second PC's store facade sends every call there and says so in Thai
// when the main PC cannot be reached.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PC_METHODS, SESSION_IDLE_MS, pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';
import { changeLog } from '../../frontend/app/lan/change-log.js';
import { RETRY_PAUSES_MS, mainPcStore } from '../../frontend/app/lan/main-pc-store.js';
import { checkMainPc, readMainPc, rpcUrl, writeMainPc } from '../../frontend/app/lan/main-pc-setting.js';
import { STORE_MESSAGES } from '../../frontend/app/store/messages.js';
import { ROLE_USERS, openTestStore, owner, pet } from './lib/store-fixture.mjs';

const PC = { kind: 'pc', device: 'PC-2' };

// The main PC's answerer over a test store, with a clock the test moves and
// the log of the store's change sets (a question about them waits `holdMs`).
async function mainPc({ holdMs = 50, store: given, keeper } = {}) {
  const store = given ?? await openTestStore();
  const clock = { t: 1_900_000_000_000 };
  const calls = [];
  const changes = changeLog();
  store.as(null).onChange(changes.record);
  const answerer = pcStoreAnswerer({
    handle: (request, principal) => {
      calls.push({ request, principal });
      return store.handle(request, principal);
    },
    changes,
    holdMs,
    now: () => clock.t,
    keeper,
  });
  const ask = (body, ...caller) => answerer.answerStoreRequest(body, caller.length ? caller[0] : PC);
  const signIn = async (userId, pin = '1234') => (await ask({ op: 'store', method: 'signIn', args: [userId, pin] })).session;
  return { store, clock, calls, ask, signIn, answerer, changes };
}

test('the store\'s public half is answered; restore, export, rebuild and other local methods are refused unasked', async () => {
  const m = await mainPc();
  const session = await m.signIn(ROLE_USERS.owner);
  const answered = {
    get: ['meta', 'clinic'], getMany: ['owners', ['x']], query: ['owners', null, null], count: ['owners', null, null],
    search: ['สม'], creditTotal: [], salesOfDay: ['2026-03-01'], billsOfDay: ['2026-03-01'], petLinesOfOwner: ['owner-1'], kinds: [], listUsers: [],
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
  assert.equal(sent.filter((s) => s.body.op === 'store').at(-1).body.session, undefined);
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
  assert.ok(sent.every((s) => s.url.pathname === '/rpc' && ['store', 'changes'].includes(s.body.op)));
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
    // (a change set is sent again while its answer does not come: here without the pauses)
    const facade = mainPcStore(where, { fetchFn, pause: async () => {} });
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

test('what changed is told to a signed-in user\'s PC only, without its own change sets; sign-in gives the revision to start from', async () => {
  const m = await mainPc({ holdMs: 20 });
  const ask = (body, caller) => m.ask({ op: 'changes', ...body }, ...(caller ? [caller] : []));
  const signedIn = await m.ask({ op: 'store', method: 'signIn', args: [ROLE_USERS.vet, '1234'] });
  assert.deepEqual(signedIn.changes, m.changes.cursor());
  const other = await m.signIn(ROLE_USERS.nurse);
  const since = signedIn.changes;
  // refused: another token, no session, an unknown one, a revision of the wrong shape
  assert.equal((await ask({ since, session: signedIn.session }, { kind: 'phone', device: 'PH-1' })).code, 'FORBIDDEN');
  assert.equal((await ask({ since })).code, 'NEED_SIGNIN');
  assert.equal((await ask({ since, session: 'f'.repeat(64) })).code, 'NEED_SIGNIN');
  assert.equal((await ask({ since: { rev: 1 }, session: signedIn.session })).code, 'BAD_REQUEST');
  // nothing yet: held, then answered without changes
  assert.deepEqual((await ask({ since, session: signedIn.session })).value, { ...since, changes: [] });
  // the vet's PC saves one owner, the nurse's another; each is told the other's only
  const commit = (session, id) => m.ask({ op: 'store', method: 'commit', session, args: [[{ op: 'put', kind: 'owners', record: owner({ id }) }]] });
  assert.equal((await commit(signedIn.session, 'o-vet')).ok, true);
  assert.equal((await commit(other, 'o-nurse')).ok, true);
  // and the main PC's own user a pet
  await m.store.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'pets', record: pet('o-vet', { id: 'p-main' }) }]);
  const told = (await ask({ since, session: signedIn.session })).value;
  assert.deepEqual(told.changes, [{ kind: 'owners', id: 'o-nurse', op: 'put' }, { kind: 'pets', id: 'p-main', op: 'put' }]);
  assert.equal(told.rev, since.rev + 3);
  assert.deepEqual((await ask({ since, session: other })).value.changes.map((c) => c.id), ['o-vet', 'p-main']);
  // following the changes does not keep a session alive
  m.clock.t += SESSION_IDLE_MS - 1000;
  await ask({ since: told, session: signedIn.session });
  m.clock.t += 2000;
  assert.equal((await ask({ since: told, session: signedIn.session })).code, 'NEED_SIGNIN');
  await m.store.close();
});

test('the second PC\'s open screens hear of the main PC\'s change sets, its own once; a forgotten session signs out once', async () => {
  // A question is held far longer than a busy machine takes to tell a change.
  const m = await mainPc({ holdMs: 10000 });
  let signedOut = 0;
  const { facade } = linkedFacade(m, { onSignedOut: () => { signedOut += 1; } });
  const touched = [];
  await facade.as(null).onChange((t) => touched.push(t));
  const { user } = await facade.as(null).signIn(ROLE_USERS.vet, '1234');
  const until = async (what, check) => {
    for (let i = 0; i < 1000 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
    assert.ok(check(), what);
  };
  // the main PC saves: told here while the question is held, quickly
  const before = Date.now();
  await m.store.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-main' }) }]);
  await until('the main PC\'s owner', () => touched.length === 1);
  assert.ok(Date.now() - before < 5000, 'told while the question was held, not when it ran out');
  assert.deepEqual(touched[0], [{ kind: 'owners', id: 'o-main', op: 'put' }]);
  // this PC's own save is told once, when it is answered
  await facade.as({ userId: user.id }).commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-second' }) }]);
  await m.store.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'pets', record: pet('o-main', { id: 'p-main' }) }]);
  await until('the pet', () => touched.length === 3);
  assert.deepEqual(touched.slice(1), [[{ kind: 'owners', id: 'o-second', op: 'put' }], [{ kind: 'pets', id: 'p-main', op: 'put' }]]);
  // the main PC's page started again: its session table and log are new; the user signs in again
  m.clock.t += SESSION_IDLE_MS + 1;
  await m.store.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'owners', record: owner({ id: 'o-late' }) }]);
  await until('signed out', () => signedOut === 1);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(signedOut, 1, 'signed out once');
  await m.store.close();
});

test('a second PC too far behind the log loads every kind again', async () => {
  const store = await openTestStore();
  const changes = changeLog({ limit: 2 });
  store.as(null).onChange(changes.record);
  let online = true;
  let closed = false;
  const answerer = pcStoreAnswerer({ handle: (r, p) => store.handle(r, p), changes, holdMs: 20 });
  const fetchFn = async (url, init) => {
    if (!online) throw new TypeError('Load failed');
    if (closed) return new Response('{"ok":false,"code":"NEED_SIGNIN"}', { status: 200 });
    return new Response(JSON.stringify(await answerer.answerStoreRequest(JSON.parse(init.body), PC)), { status: 200 });
  };
  const paused = [];
  const facade = mainPcStore({ address: '127.0.0.1', port: 8742, token: 'pc-token-123' }, {
    fetchFn, onSignedOut: () => {}, feedPause: (ms) => { paused.push(ms); return new Promise((r) => setTimeout(r, 30)); },
  });
  const touched = [];
  await facade.as(null).onChange((t) => touched.push(t));
  await facade.as(null).signIn(ROLE_USERS.vet, '1234');
  online = false;
  await new Promise((r) => setTimeout(r, 100));
  for (const id of ['a', 'b', 'c']) await store.as({ userId: ROLE_USERS.owner }).commit([{ op: 'put', kind: 'owners', record: owner({ id }) }]);
  assert.deepEqual(touched, [], 'nothing heard while the main PC is out of reach');
  assert.deepEqual(paused.slice(0, 3), [1000, 2000, 4000], 'asked again after growing pauses');
  online = true;
  for (let i = 0; i < 100 && touched.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(touched.length, 1);
  assert.ok(touched[0].every((c) => c.op === 'replace' && c.id === '*'));
  assert.ok(['owners', 'pets', 'visits', 'meta'].every((kind) => touched[0].some((c) => c.kind === kind)));
  closed = true; // the follow ends with the session
  await store.close();
});

test('a change set whose answer was lost is sent again under its id and saved once; the sign-in outlives a restart of the main PC', async () => {
  // The sessions the main PC keeps in its local storage (digests only).
  let kept = [];
  const keeper = { read: () => structuredClone(kept), write: (list) => { kept = structuredClone(list); } };
  let m = await mainPc({ keeper });
  // The main PC commits, then stops before its reply leaves; it is back after two more tries
  // of the change set (the follow of its changes finds it down meanwhile as well).
  let down = 0;
  const sent = [];
  const pauses = [];
  const fetchFn = async (url, init) => {
    const body = JSON.parse(init.body);
    sent.push(body);
    if (down > 0) {
      if (body.method === 'commit') down -= 1;
      throw new TypeError('Load failed');
    }
    const answer = await m.ask(body);
    if (body.method === 'commit' && sent.filter((b) => b.method === 'commit').length === 1) {
      down = 2;
      // killed between its commit and its reply, then started again on the same records
      m = await mainPc({ store: m.store, keeper });
      throw new TypeError('Load failed');
    }
    return new Response(JSON.stringify(answer), { status: 200 });
  };
  let signedOut = [];
  const facade = mainPcStore({ address: '127.0.0.1', port: 8742, token: 'pc-token-123' }, {
    fetchFn, pause: async (ms) => { pauses.push(ms); }, onSignedOut: (why) => signedOut.push(why),
    feedPause: () => new Promise((r) => setTimeout(r, 10)),
  });
  const touched = [];
  await facade.as(null).onChange((t) => touched.push(t));
  const until = async (what, check) => {
    for (let i = 0; i < 1000 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
    assert.ok(check(), what);
  };
  const { user } = await facade.as(null).signIn(ROLE_USERS.nurse, '1234');
  assert.equal(kept.length, 1);
  const nurse = facade.as({ userId: user.id });
  const { saved } = await nurse.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'สมหญิง', phones: ['0899999999'] }) }]);
  const commits = sent.filter((b) => b.method === 'commit');
  assert.equal(commits.length, 4, 'the first, two while the main PC was down, and the one answered');
  assert.ok(commits.every((b) => JSON.stringify(b) === JSON.stringify(commits[0])), 'the same body under the same id each time');
  assert.match(commits[0].args[1].id, /^cs-/);
  assert.ok(commits[0].session && !JSON.stringify(kept).includes(commits[0].session), 'a digest is kept, not the session');
  assert.deepEqual(pauses, RETRY_PAUSES_MS.slice(0, 3));
  assert.equal((await m.store.query('owners', 'phones', { eq: '0899999999' })).length, 1, 'saved once');
  assert.equal(saved[0].name, 'สมหญิง');
  assert.deepEqual(signedOut, [], 'still signed in after the main PC started again');
  // The follow of the changes goes on under the kept session; the log it followed went with the
  // main PC's restart, so every kind is loaded again.
  await until('every kind loaded again', () => touched.some((t) => t.length > 1 && t.every((c) => c.op === 'replace' && c.id === '*')));
  assert.deepEqual(signedOut, []);
  // A session the restarted main PC no longer has (12 hours unused): told with the main PC's reason.
  m.clock.t += SESSION_IDLE_MS + 1;
  await assert.rejects(nurse.kinds(), { code: 'NEED_SIGNIN' });
  await new Promise((r) => setTimeout(r, 5));
  assert.deepEqual(signedOut, ['คอมหลักไม่รู้จักการเข้าระบบนี้แล้ว กรุณาเข้าระบบอีกครั้ง']);
  // Signed in again, the same change set sent once more is still saved once.
  await facade.as(null).signIn(ROLE_USERS.nurse, '1234');
  await nurse.commit(commits[0].args[0], commits[0].args[1]);
  assert.equal((await m.store.query('owners', 'phones', { eq: '0899999999' })).length, 1);
  // A refusal is not sent again.
  const before = sent.filter((b) => b.op === 'store').length;
  await assert.rejects(nurse.commit([{ op: 'put', kind: 'orders', record: { admissionId: 'a', what: 'x', start: 1, times: ['08:00'] } }]), { code: 'FORBIDDEN' });
  assert.equal(sent.filter((b) => b.op === 'store').length, before + 1);
  // (the follow of the changes ends with the session)
  m.clock.t += SESSION_IDLE_MS + 1;
  await until('signed out again', () => signedOut.length === 2);
  await m.store.close();
});
