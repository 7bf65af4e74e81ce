// What the store's tests share: a fresh store on fake-indexeddb (the test
// file imports 'fake-indexeddb/auto' first) with a clock that moves 1 ms per
// reading, its clinic owner "user-1", and owner and pet records of full shape.
import { openStore } from '../../../frontend/app/store/store.js';
import { KINDS } from '../../../frontend/app/store/schema.js';

let dbCounter = 0;

// A database name no other store of this run has used.
export const freshName = () => `clinic-test-${process.pid}-${++dbCounter}`;

// PIN digests in tests take few rounds: the rounds are not what is tested.
export const TEST_PIN_ITERATIONS = 1000;

// The users every role's tests act as, created by the setup principal.
export const ROLE_USERS = Object.freeze({ owner: 'user-1', vet: 'user-vet', nurse: 'user-nurse', cashier: 'user-cashier' });

/* Opens the store `options.name` (a fresh one when not given) and gives its
   public half acting as the clinic owner "user-1", with `as(principal)`,
   `handle`, `local` and `close` of the store beside it. The users of
   ROLE_USERS are created on a database without users (PIN "1234"). */
export async function openTestStore(options = {}) {
  let clock = 1_700_000_000_000;
  // The search index loads at the first search: its background load rebuilds
  // what the store derives when it finds no index, on a timer that a slow
  // machine lets fire in the middle of a test.
  const store = await openStore({
    name: options.name ?? freshName(), now: () => ++clock, pinIterations: TEST_PIN_ITERATIONS, indexLoadDelayMs: null, ...options,
  });
  if ((await store.as(null).listUsers()).length === 0 && options.users !== false) {
    await store.as({ setup: true }).commit([
      { op: 'put', kind: 'users', record: { id: ROLE_USERS.owner, name: 'เจ้าของ', role: 'owner', active: true, pin: '1234' } },
    ]);
    await store.as({ userId: ROLE_USERS.owner }).commit(Object.entries(ROLE_USERS).filter(([role]) => role !== 'owner').map(([role, id]) => (
      { op: 'put', kind: 'users', record: { id, name: role, role, active: true, pin: '1234' } })));
  }
  return { ...store.as({ userId: ROLE_USERS.owner }), as: store.as, handle: store.handle, local: store.local, close: store.close, version: store.version };
}

export const owner = (over = {}) => ({ name: 'สมชาย ใจดี', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '', ...over });

export const pet = (ownerId, over = {}) => ({
  ownerId, name: 'ถุงทอง', species: 'dog', breed: '', sex: 'male', birthDate: '', ageMode: 'birth', colour: '',
  microchip: '', hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false, ...over,
});

// The clinic's records as a backup carries them ({kind: [records]}: what the store derives left out, the counters kept).
export async function backupStores(s) {
  const snapshot = await s.local.exportSnapshot();
  const stores = Object.fromEntries(KINDS.map((k) => [k, []]));
  for await (const page of snapshot.pages()) stores[page.kind].push(...page.records);
  return stores;
}
