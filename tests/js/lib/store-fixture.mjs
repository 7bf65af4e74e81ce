// What the store's tests share: a fresh store on fake-indexeddb (the test
// file imports 'fake-indexeddb/auto' first) with a clock that moves 1 ms per
// reading, and owner and pet records of full shape.
import { openStore } from '../../../frontend/app/store/store.js';

let dbCounter = 0;

// A database name no other store of this run has used.
export const freshName = () => `clinic-test-${process.pid}-${++dbCounter}`;

// Opens the store `options.name` (a fresh one when not given) for the actor "user-1".
export async function openTestStore(options = {}) {
  let clock = 1_700_000_000_000;
  const store = await openStore({ name: options.name ?? freshName(), now: () => ++clock, ...options });
  store.setActor('user-1');
  return store;
}

export const owner = (over = {}) => ({ name: 'สมชาย ใจดี', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '', ...over });

export const pet = (ownerId, over = {}) => ({
  ownerId, name: 'ถุงทอง', species: 'dog', breed: '', sex: 'male', birthDate: '', ageMode: 'birth', colour: '',
  microchip: '', hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false, ...over,
});
