// What every part of the record store shares: the failures it gives (a
// StoreError for each, storeFailure for what the database threw), key
// ranges from their JSON form, a write transaction that aborts whole, the
// comparison of plain values, a user as it may leave the store, and the
// opening of the database itself.

import { openDB } from 'idb';
import { KINDS, UPGRADES } from './schema.js';
import { StoreError } from './messages.js';

export const bad = (detail) => new StoreError('BAD_REQUEST', detail);
export const conflict = (detail) => new StoreError('CONFLICT', detail);

export function checkKind(kind) {
  if (!KINDS.includes(kind)) throw bad(`unknown record kind: ${String(kind)}`);
}

export function keyRange(range) {
  if (range === null || range === undefined) return undefined;
  if (typeof range !== 'object') throw bad('a range is null or an object');
  if ('anyOf' in range) throw bad('a list of keys is only for a query');
  if ('eq' in range) return IDBKeyRange.only(range.eq);
  if ('prefix' in range) {
    if (typeof range.prefix !== 'string') throw bad('a prefix is a text');
    return IDBKeyRange.bound(range.prefix, range.prefix + '\uffff');
  }
  const { from, to, fromOpen = false, toOpen = false } = range;
  if (from !== undefined && to !== undefined) return IDBKeyRange.bound(from, to, fromOpen, toOpen);
  if (from !== undefined) return IDBKeyRange.lowerBound(from, fromOpen);
  if (to !== undefined) return IDBKeyRange.upperBound(to, toOpen);
  return undefined;
}

export function storeFailure(err) {
  if (err instanceof StoreError) return err;
  const name = err && err.name;
  if (name === 'ConstraintError') return new StoreError('CONSTRAINT', err.message || 'a unique value is already taken');
  if (name === 'DataError') return bad(err.message || 'a key is not valid');
  return new StoreError('FAILED', (err && err.message) || String(err));
}

/* Runs work() in the readwrite transaction tx and resolves once tx has
   completed; a failure aborts it (nothing is written) and is given as a
   StoreError. */
export async function inTransaction(tx, work) {
  // The transaction may abort while the work still awaits a request of its
  // own (a write sent earlier failed): its end is watched from the start.
  tx.done.catch(() => {});
  try {
    const out = await work();
    await tx.done;
    return out;
  } catch (err) {
    try { tx.abort(); } catch { /* already finished */ }
    await tx.done.catch(() => {});
    throw storeFailure(err);
  }
}

export const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
export const isId = (id) => typeof id === 'string' && id !== '';

export function deepEqual(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => Object.hasOwn(b, k) && deepEqual(a[k], b[k]));
}

// A user record as it may leave the store: without the PIN digest.
export const withoutPin = (user) => {
  if (!user) return user;
  const { pin, ...rest } = user;
  return rest;
};
export const outOf = (kind) => (kind === 'users' ? withoutPin : (r) => r);

// Opens (creating or upgrading) the record database `name`.
export function openRecordDatabase(name, upgrades = UPGRADES) {
  return openDB(name, upgrades.length, {
    upgrade(database, oldVersion, newVersion, tx) {
      for (let v = oldVersion; v < newVersion; v++) upgrades[v](database, tx, v);
    },
    // Another page wants a newer version: let it, this one reloads later.
    blocking(currentVersion, blockedVersion, event) { event.target.close(); },
  });
}
