// The reading part of the record store: get, getMany, query, count, the
// running totals, a day's takings and the stock on hand. Reads asked for in
// one turn of the page share one transaction, each reader checked in it;
// records holding the LAN's secrets are shown as their reader may see them.

import { KINDS, META } from './schema.js';
import { TOTALS_ID, TOTAL_FIELDS, countTotals, hasTotal } from './totals.js';
import { readDaySales } from './day-sales.js';
import { readDayBills } from './day-bills.js';
import { readPetLines } from './pet-lines.js';
import { anySecret, seesSecrets, withoutSecrets } from './lan-secrets.js';
import { actorOf } from './rights.js';
import { bad, checkKind, inTransaction, isId, keyRange, outOf, storeFailure } from './basics.js';

// A reverse query whose range holds at most this many records reads them in
// one request and reverses them in memory.
const REVERSE_READ_AT_ONCE = 2000;

// The most keys one {anyOf} query names.
const MOST_KEYS_AT_ONCE = 1000;

// The reads over the database `db`; `observe` is told of a running total's
// first write (a backup keeps the record as it was).
export function openReads({ db, now, observe }) {
  /* Runs read(tx) in a read transaction over `kind` beside the check of
     the reader: both are sent at once (each request is a round trip to the
     database), and what was read is given only once the reader has passed.
     Reads asked for in one turn of the page (a screen's reads side by side)
     share one transaction over the kinds they read, each reader checked
     once in it: every transaction is a round of its own with the database,
     and holds up a change set over its kinds until it ends. */
  let pendingReads = null;

  function readAs(principal, kind, id, read) {
    checkKind(kind);
    return new Promise((resolve, reject) => {
      if (!pendingReads) {
        pendingReads = [];
        queueMicrotask(runReads);
      }
      pendingReads.push({ principal, kind, id, read, resolve, reject });
    });
  }

  // A read in `tx`, with `check` the check of its reader (null: none needed).
  async function readIn(tx, check, read) {
    const [, out] = await Promise.all([check, (async () => read(tx))()]);
    return out;
  }

  // Reads: any principal; the clinic's own details (printed on every
  // document) also without one: the start screen shows its name before
  // anyone signs in.
  const needsCheck = (r) => !(r.kind === 'meta' && r.id === 'clinic');
  const scopeOf = (kinds) => [...new Set(['users', ...kinds])];

  // A read transaction whose end nobody waits for: a read is given when its own requests are answered.
  function readTransaction(kinds) {
    const tx = db.transaction(scopeOf(kinds));
    tx.done.catch(() => {});
    return tx;
  }

  function readAlone(r) {
    const tx = readTransaction([r.kind]);
    return readIn(tx, needsCheck(r) ? actorOf(tx, r.principal) : null, r.read);
  }

  function runReads() {
    const reads = pendingReads;
    pendingReads = null;
    const settle = (r, promise) => promise.then(r.resolve, r.reject);
    let tx;
    try {
      tx = readTransaction(reads.map((r) => r.kind));
    } catch (err) {
      for (const r of reads) r.reject(err);
      return;
    }
    // A read whose request failed ends the transaction for the others:
    // those are read again, each alone.
    const checks = new Map();
    const checkOf = (r) => {
      const key = JSON.stringify(r.principal ?? null);
      if (!checks.has(key)) checks.set(key, actorOf(tx, r.principal));
      return checks.get(key);
    };
    for (const r of reads) {
      const shared = readIn(tx, needsCheck(r) ? checkOf(r) : null, r.read);
      settle(r, shared.catch((err) => (err?.name === 'AbortError' || err?.name === 'TransactionInactiveError' ? readAlone(r) : Promise.reject(err))));
    }
  }

  /* Records read for `principal` as it may see them: the LAN's secrets
     (lan-secrets.js) only for the clinic owner on this PC, the reader's
     role looked up only when a record holds them. */
  async function shown(principal, kind, records) {
    if (!anySecret(kind, records)) return records;
    const tx = db.transaction('users');
    const { role } = await actorOf(tx, principal);
    return seesSecrets(role, principal) ? records : records.map((r) => withoutSecrets(kind, r));
  }

  async function get(principal, kind, id) {
    const found = await readAs(principal, kind, id, (tx) => tx.objectStore(kind).get(id));
    return (await shown(principal, kind, [outOf(kind)(found ?? null)]))[0];
  }

  async function getMany(principal, kind, ids) {
    if (!Array.isArray(ids)) throw bad('ids is an array');
    const found = await readAs(principal, kind, undefined, (tx) => Promise.all(ids.map((id) => tx.objectStore(kind).get(id))));
    return shown(principal, kind, found.map((r) => outOf(kind)(r ?? null)));
  }

  function source(tx, kind, index) {
    const store = tx.objectStore(kind);
    if (index === null || index === undefined) return store;
    if (!store.indexNames.contains(index)) throw bad(`${kind} has no index ${String(index)}`);
    return store.index(index);
  }

  // The distinct keys of an {anyOf} range in key order, each a valid key.
  function keysOf(range) {
    const { anyOf } = range;
    if (!Array.isArray(anyOf) || anyOf.length > MOST_KEYS_AT_ONCE) throw bad(`anyOf is a list of at most ${MOST_KEYS_AT_ONCE} keys`);
    const ranges = anyOf.map((key) => IDBKeyRange.only(key));
    const sorted = ranges.map((r) => r.lower).sort((a, b) => indexedDB.cmp(a, b));
    return sorted.filter((key, i) => i === 0 || indexedDB.cmp(sorted[i - 1], key) !== 0);
  }

  // The records under any of several keys, read in one transaction.
  async function queryAnyOf(principal, kind, index, range, limit, reverse) {
    const keys = keysOf(range);
    const parts = await readAs(principal, kind, undefined, (tx) => {
      const from = source(tx, kind, index);
      return Promise.all(keys.map((key) => from.getAll(IDBKeyRange.only(key), reverse ? undefined : limit)));
    });
    const out = parts.flat();
    if (reverse) out.reverse();
    return shown(principal, kind, out.slice(0, limit).map(outOf(kind)));
  }

  // The first `limit` records of `from` in `keys`, last key first.
  async function readReverse(from, keys, limit) {
    const stepped = async (out = []) => {
      for (let c = await from.openCursor(keys, 'prev'); c && out.length < limit; c = await c.continue()) out.push(c.value);
      return out;
    };
    // The newest record alone (a pet's latest visit): one step of a cursor.
    if (limit <= 1) return stepped();
    // A small range (a pet's visits) in one read, reversed in memory: stepping
    // a cursor costs a round trip to the database per record. A read that
    // comes back full holds a range too large for that, which is stepped.
    const all = await from.getAll(keys, REVERSE_READ_AT_ONCE + 1);
    if (all.length <= REVERSE_READ_AT_ONCE) return all.reverse().slice(0, limit);
    return stepped();
  }

  async function query(principal, kind, index = null, range = null, { limit = 100, reverse = false, idsOnly = false } = {}) {
    const anyOf = range && typeof range === 'object' && 'anyOf' in range;
    // Only the ids of the records in a range, in key order: what a list needs
    // that only asks whether a record is there, without reading each one.
    if (idsOnly === true) {
      if (anyOf || reverse) throw bad('idsOnly reads one range forwards');
      return readAs(principal, kind, undefined, (tx) => source(tx, kind, index).getAllKeys(keyRange(range), limit));
    }
    if (anyOf) return queryAnyOf(principal, kind, index, range, limit, reverse);
    const keys = keyRange(range);
    const out = await readAs(principal, kind, undefined, (tx) => {
      const from = source(tx, kind, index);
      return reverse ? readReverse(from, keys, limit) : from.getAll(keys, limit);
    });
    return shown(principal, kind, out.map(outOf(kind)));
  }

  // The owners are counted from their running total: counting the store
  // itself walks every record, and the database answers nothing else meanwhile.
  async function count(principal, kind, index = null, range = null) {
    const keys = keyRange(range);
    if (kind === 'owners' && index === null && keys === undefined) return runningTotal(principal, 'owners');
    return readAs(principal, kind, undefined, (tx) => source(tx, kind, index).count(keys));
  }

  async function checkSignedIn(principal) {
    const tx = db.transaction('users');
    await actorOf(tx, principal);
    await tx.done;
  }

  /* One of the running totals (store/totals.js), read beside the screen's
     other reads. Fields the stored record lacks are counted from the
     owners once, in a transaction that change sets wait for. */
  async function runningTotal(principal, field) {
    const found = await readAs(principal, 'meta', TOTALS_ID, (tx) => tx.objectStore('meta').get(TOTALS_ID));
    if (hasTotal(found, field)) return found.value[field];
    const tx = db.transaction(['owners', 'meta'], 'readwrite');
    const value = await inTransaction(tx, async () => {
      const meta = tx.objectStore('meta');
      const stored = (await meta.get(TOTALS_ID)) ?? null;
      const missing = TOTAL_FIELDS.filter((f) => !hasTotal(stored, f));
      if (!missing.length) return stored.value;
      const counted = { ...(stored?.value ?? {}), ...(await countTotals(tx, missing)) };
      const t = now();
      observe('meta', TOTALS_ID, stored);
      await meta.put({ ...(stored ?? {}), id: TOTALS_ID, value: counted, rev: (stored?.rev ?? 0) + 1, created: stored?.created ?? t, updated: t, by: 'store' });
      return counted;
    });
    return value[field];
  }

  // The sum of all owners' outstanding balances, from the running total.
  const creditTotal = (principal) => runningTotal(principal, 'creditSatang');

  /* What the store keeps of a group of bills (a day's, an owner's), through
     `readGroup(db, key, {readRecord, now, observe})`: one meta record read
     for the reader. */
  async function ofBills(principal, key, readGroup, what) {
    if (typeof key !== 'string' || key === '') throw bad(`${what} is a text`);
    const readRecord = (id) => readAs(principal, 'meta', id, (tx) => tx.objectStore('meta').get(id));
    try {
      return await readGroup(db, key, { readRecord, now, observe });
    } catch (err) {
      throw storeFailure(err);
    }
  }

  // The takings of a day, {salesSatang, bills} (store/day-sales.js).
  const salesOfDay = (principal, day) => ofBills(principal, day, readDaySales, 'day');

  // The rows of a day's bills list (store/day-bills.js).
  const billsOfDay = (principal, day) => ofBills(principal, day, readDayBills, 'day');

  // An owner's bills cut to the lines that name a pet (store/pet-lines.js).
  const petLinesOfOwner = (principal, ownerId) => ofBills(principal, ownerId, readPetLines, 'ownerId');

  /* Stock on hand from the running sums of the movements: {products: {id:
     qty}, lots: {id: qty}}, for the products `productIds` (and their lots)
     or for all. With {lots: true} also `lotInfo`: {lotId: {productId,
     expiry}} for those of the lots whose expiry the sums keep (a sale's
     choice of lot needs nothing more). One read of one record. */
  async function stockOnHand(principal, productIds = null, { lots: withLots = false } = {}) {
    if (productIds !== null && !(Array.isArray(productIds) && productIds.every(isId))) throw bad('productIds is an array of ids or null');
    const tx = db.transaction(['users', 'meta']);
    tx.done.catch(() => {}); // given once its requests are answered, as every read
    const [, record] = await Promise.all([actorOf(tx, principal), tx.objectStore('meta').get(META.stock)]);
    const value = record?.value ?? {};
    const products = value.products ?? {};
    const lots = value.lots ?? {};
    const lotProduct = value.lotProduct ?? {};
    let out;
    if (productIds === null) out = { products: { ...products }, lots: { ...lots } };
    else {
      const wanted = new Set(productIds);
      out = {
        products: Object.fromEntries(productIds.map((id) => [id, products[id] ?? 0])),
        lots: Object.fromEntries(Object.entries(lots).filter(([lotId]) => wanted.has(lotProduct[lotId]))),
      };
    }
    if (withLots !== true) return out;
    const expiry = value.lotExpiry ?? {};
    const lotInfo = {};
    for (const lotId of Object.keys(out.lots)) {
      if (Object.hasOwn(expiry, lotId)) lotInfo[lotId] = { productId: lotProduct[lotId], expiry: expiry[lotId] };
    }
    return { ...out, lotInfo };
  }

  async function kinds(principal) {
    await checkSignedIn(principal);
    return [...KINDS];
  }

  return { readAs, get, getMany, query, count, checkSignedIn, creditTotal, salesOfDay, billsOfDay, petLinesOfOwner, stockOnHand, kinds };
}
