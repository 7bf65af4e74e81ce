// The clinic's record store over IndexedDB (through idb): the one guard of
// the records. Every call names who acts (a principal); the store checks
// that principal's rights inside the transaction, raises each record's
// revision on every write and refuses a change made against an older one,
// and works out what it keeps itself (store/derived.js).
//
// Public half (JSON in, JSON out; as(principal) binds it to a caller, and
// handle({method, args}, principal) is the same as one entry point):
//   get(kind, id), getMany(kind, ids), query(kind, index, range, {limit, reverse, idsOnly}),
//   count(kind, index, range), commit(changes, {id, fingerprint}?) -> {saved}, search(text, {limit}),
//   creditTotal(), salesOfDay(day) -> {salesSatang, bills}, billsOfDay(day) -> [list rows], petLinesOfOwner(ownerId) -> [bills cut to pet lines],
//   stockOnHand(productIds?, {lots?}) -> {products, lots, lotInfo?}, kinds(),
//   listUsers(), signIn(userId, pin) -> {user}, setPin(userId, pin),
//   onChange(listener) (not through handle).
// Local half (the page itself only): local.replaceAll, local.rebuildDerived,
// local.rebuildSearchIndex, local.observeWrites, local.readPage,
// local.exportSnapshot, local.giveWay.
//
// index is an index name, or null for the record key. range is null (all),
// {eq: key}, {prefix: text} or {from, to, fromOpen, toOpen}; a query also
// takes {anyOf: [key, ...]} (the records under any of those keys, in key
// order, in one request: a ward's orders by their admissions).
// A change is {op: 'put', kind, record, base?}, {op: 'patch', kind, id,
// set?, was?, add?, base?} or {op: 'delete', kind, id, base?}; README.md
// says what each does.
//
// This file puts the store together from its parts, each over the same
// database: basics.js (failures, key ranges, the write transaction),
// reads.js, change-sets.js (commit), users.js (the user list, signing in,
// PINs), search.js (the index in memory) and local.js (the local half).

import { DB_NAME, UPGRADES } from './schema.js';
import { plainProblem } from './plain.js';
import { callTracker } from './give-way.js';
import { StoreError } from './messages.js';
import { changeSetMemory } from './change-set-memory.js';
import { principalProblem } from './rights.js';
import { PIN_ITERATIONS } from '../rules/pin.js';
import { bad, isObject, openRecordDatabase, storeFailure } from './basics.js';
import { openReads } from './reads.js';
import { INDEX_LOAD_DELAY_MS, openSearch } from './search.js';
import { openChangeSets } from './change-sets.js';
import { openUsers } from './users.js';
import { derivedRebuilder, openLocalHalf } from './local.js';

export { StoreError };
export { deepEqual, openRecordDatabase, storeFailure } from './basics.js';

// What any caller may use, under its principal's rights.
export const PUBLIC_METHODS = Object.freeze([
  'get', 'getMany', 'query', 'count', 'commit', 'search', 'creditTotal', 'salesOfDay', 'billsOfDay', 'petLinesOfOwner', 'stockOnHand', 'kinds', 'listUsers', 'signIn', 'setPin',
]);

export async function openStore({
  name = DB_NAME,
  upgrades = UPGRADES,
  now = () => Date.now(),
  newId = () => crypto.randomUUID(),
  pinIterations = PIN_ITERATIONS,
  indexLoadDelayMs = INDEX_LOAD_DELAY_MS, // null: the index loads at the first search only
} = {}) {
  const db = await openRecordDatabase(name, upgrades);
  const memory = changeSetMemory(db);

  const listeners = new Set();
  const observers = new Set();

  function notify(touched) {
    if (touched.some((t) => t.kind === 'users')) {
      searchIndex.usersChanged();
    }
    for (const listener of listeners) {
      try { listener(touched); } catch (e) { setTimeout(() => { throw e; }); }
    }
  }

  function observe(kind, id, existing) {
    for (const fn of observers) {
      try { fn(kind, id, existing ?? null); } catch { /* an observer must not stop a write */ }
    }
  }

  const { get, getMany, query, count, checkSignedIn, creditTotal, salesOfDay, billsOfDay, petLinesOfOwner, stockOnHand, kinds } = openReads({ db, now, observe });
  const rebuildDerived = derivedRebuilder({ db, now, observe });
  const searchIndex = openSearch({ db, name, indexLoadDelayMs, rebuildDerived, checkSignedIn });
  const { search } = searchIndex;
  const { commit } = openChangeSets({ db, memory, now, newId, pinIterations, observe, notify, searchIndex });
  const { listUsers, signIn, setPin } = openUsers({ db, now, pinIterations, observe, notify });

  // Every call of the public half is counted while it runs: a backup gives
  // way to them (local.giveWay).
  const calls = callTracker();
  const trackedHalf = (principal) => Object.fromEntries(
    Object.entries(untrackedHalf(principal)).map(([method, fn]) => [method, (...args) => calls.tracked(() => fn(...args))]));

  const untrackedHalf = (principal) => ({
    get: (kind, id) => get(principal, kind, id),
    getMany: (kind, ids) => getMany(principal, kind, ids),
    query: (kind, index, range, options) => query(principal, kind, index, range, options),
    count: (kind, index, range) => count(principal, kind, index, range),
    commit: (changes, options) => commit(principal, changes, options),
    search: (text, options) => search(principal, text, options),
    creditTotal: () => creditTotal(principal),
    salesOfDay: (day) => salesOfDay(principal, day),
    billsOfDay: (day) => billsOfDay(principal, day),
    petLinesOfOwner: (ownerId) => petLinesOfOwner(principal, ownerId),
    stockOnHand: (productIds, options) => stockOnHand(principal, productIds ?? null, isObject(options) ? options : {}),
    kinds: () => kinds(principal),
    listUsers: () => listUsers(),
    signIn: (userId, pin) => signIn(userId, pin),
    setPin: (userId, pin) => setPin(principal, userId, pin),
  });

  // The public half acting under `principal`, plus onChange for the page.
  function as(principal = null) {
    const problem = principalProblem(principal);
    const bound = problem ? null : trackedHalf(principal ? { ...principal } : null);
    const facade = {};
    for (const method of PUBLIC_METHODS) {
      facade[method] = async (...args) => {
        if (problem) throw bad(problem);
        return bound[method](...args);
      };
    }
    facade.onChange = (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    };
    return Object.freeze(facade);
  }

  // The public half as one JSON entry point: {method, args} -> {ok, value} | {ok, code, message, data?}.
  async function handle(request, principal) {
    try {
      if (!isObject(request)) throw bad('a request is {method, args}');
      const { method, args = [] } = request;
      if (typeof method !== 'string' || !PUBLIC_METHODS.includes(method)) throw bad(`no method ${String(method)}`);
      if (!Array.isArray(args)) throw bad('args is an array');
      const problem = plainProblem(args, 'args') ?? principalProblem(principal);
      if (problem) throw bad(problem);
      return { ok: true, value: await trackedHalf(principal ?? null)[method](...args) };
    } catch (err) {
      const failure = storeFailure(err);
      // data (a lock's minutes, the PINs left) travels too: a second PC shows it.
      const data = Object.keys(failure.data ?? {}).length ? { data: failure.data } : {};
      return { ok: false, code: failure.code, message: failure.message, ...data };
    }
  }

  function observeWrites(fn) {
    observers.add(fn);
    return () => observers.delete(fn);
  }

  const local = openLocalHalf({ db, now, notify, searchIndex, rebuildDerived, observeWrites, calls });

  return {
    version: db.version,
    as,
    handle,
    local,
    // Closes the database once the background load of the search index is over.
    async close() {
      await searchIndex.close();
      db.close();
    },
  };
}
