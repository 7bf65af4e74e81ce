// The clinic's record store over IndexedDB (through idb). Every screen and
// rule reads and writes records through this small asynchronous interface,
// which carries plain JSON values only, so that a second clinic PC can use
// the same interface forwarded over the LAN.
//
//   get(kind, id)                          -> record or null
//   getMany(kind, ids)                     -> records (null where missing)
//   query(kind, index, range, {limit, reverse}) -> records in index order
//   count(kind, index, range)              -> number
//   commit(changes)                        -> {saved: [records]} once the one
//                                             transaction has completed
//   search(text, {limit})                  -> {owners, pets} from the search index
//   onChange(listener)                     -> unsubscribe; listener gets [{kind, id, op}]
//
// index is an index name, or null for the record key. range is null (all),
// {eq: key}, {prefix: text} or {from, to, fromOpen, toOpen}.
// A change is {op: 'put', kind, record} or {op: 'delete', kind, id}. A put
// without an id gets a new one; created/updated/by are stamped here from the
// current actor; a pet put with an empty H.N. gets the next one of the
// sequence, and a queue entry put without a number (no 0) the day's next
// number, inside the same transaction.

import { openDB } from 'idb';
import { DB_NAME, KINDS, META, UPGRADES } from './schema.js';
import { plainProblem } from './plain.js';
import { BUCKETS, BUCKET_PREFIX, INDEXED_KINDS, bucketId, bucketOf, findRows, rowKey, sameRow, searchRow } from './search-index.js';
import { nextHn, parseHn } from '../rules/hn.js';
import { nextQueueNumber } from '../rules/clinical.js';
import { TOTALS_ID, countCredit, creditOf, isTotals } from './totals.js';
import { isDerivedMeta, replaceProblem, writeReplacement } from './replace.js';
import { openSnapshot } from './snapshot.js';

export class StoreError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'StoreError';
    this.code = code; // BAD_REQUEST, CONSTRAINT, FAILED
  }
}

// A reverse query whose range holds at most this many records reads them in
// one request and reverses them in memory.
const REVERSE_READ_AT_ONCE = 2000;

// How long after opening the search index starts loading by itself.
const INDEX_LOAD_DELAY_MS = 1500;

const bad = (message) => new StoreError('BAD_REQUEST', message);

function checkKind(kind) {
  if (!KINDS.includes(kind)) throw bad(`unknown record kind: ${String(kind)}`);
}

function keyRange(range) {
  if (range === null || range === undefined) return undefined;
  if (typeof range !== 'object') throw bad('a range is null or an object');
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

function storeFailure(err) {
  if (err instanceof StoreError) return err;
  const name = err && err.name;
  if (name === 'ConstraintError') return new StoreError('CONSTRAINT', err.message || 'a unique value is already taken');
  return new StoreError('FAILED', (err && err.message) || String(err));
}

function checkChanges(changes) {
  if (!Array.isArray(changes) || changes.length === 0) throw bad('a change set is a non-empty array');
  for (const [i, c] of changes.entries()) {
    if (!c || typeof c !== 'object') throw bad(`change ${i} is not an object`);
    checkKind(c.kind);
    if (c.op === 'put') {
      if (!c.record || typeof c.record !== 'object' || Array.isArray(c.record)) throw bad(`change ${i}: a put needs a record`);
      const problem = plainProblem(c.record, `change ${i}.record`);
      if (problem) throw bad(problem);
      if (c.record.id !== undefined && (typeof c.record.id !== 'string' || c.record.id === '')) {
        throw bad(`change ${i}: an id is a non-empty text`);
      }
    } else if (c.op === 'delete') {
      if (typeof c.id !== 'string' || c.id === '') throw bad(`change ${i}: a delete needs an id`);
    } else {
      throw bad(`change ${i}: op is "put" or "delete"`);
    }
  }
}

const isQueueNumber = (no) => Number.isSafeInteger(no) && no > 0;

// The day's next queue number, read inside the change set's transaction:
// transactions that write the queue run one after the other, so two saves at
// once never get the same number, and the reading sees the entries this
// change set has put already.
async function nextQueueNumberIn(queueStore, date) {
  if (typeof date !== 'string') throw bad('a queue entry needs its date');
  const last = await queueStore.index('date_no').openCursor(IDBKeyRange.bound([date], [date, '\uffff']), 'prev');
  return nextQueueNumber(last?.value ?? null);
}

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

export async function openStore({
  name = DB_NAME,
  upgrades = UPGRADES,
  now = () => Date.now(),
  newId = () => crypto.randomUUID(),
} = {}) {
  const db = await openRecordDatabase(name, upgrades);

  let actor = '';
  const listeners = new Set();
  // Called before a change set writes a record, with the record as it was.
  const writeObservers = new Set();
  function observeWrites(observer) {
    writeObservers.add(observer);
    return () => writeObservers.delete(observer);
  }
  const observeWrite = (kind, id, existing) => {
    for (const observer of writeObservers) {
      try { observer(kind, id, existing ?? null); } catch { /* an observer never stops a save */ }
    }
  };
  // The search index in memory: row key -> row. Loaded once in the
  // background; afterwards kept in step with every committed change set.
  const rows = new Map();
  let indexReady = null;
  let indexLoaded = false; // rows mirrors the stored index
  const searchIndexLoaded = () => (indexReady ??= loadSearchIndex().then(() => { indexLoaded = true; }, (err) => {
    indexReady = null; // try again on the next search
    throw err;
  }));
  // The index loads in the background once the first screen has had the
  // database to itself (its one large read would queue ahead of the screen's
  // small ones); a search before then loads it at once.
  const backgroundLoad = setTimeout(() => searchIndexLoaded().catch(() => {}), INDEX_LOAD_DELAY_MS);

  async function loadSearchIndex() {
    const marker = await db.get('meta', META.searchIndex);
    if (!marker) await rebuildSearchIndex();
    rows.clear();
    const buckets = await db.getAll('meta', IDBKeyRange.bound(BUCKET_PREFIX, BUCKET_PREFIX + '\uffff'));
    for (const bucket of buckets) for (const [key, row] of Object.entries(bucket.value)) rows.set(key, row);
  }

  // Writes the whole search index afresh from the owner and pet stores, in
  // one transaction (after a restore, or for a database without one).
  async function rebuildSearchIndex() {
    const tx = db.transaction(['meta', ...INDEXED_KINDS], 'readwrite');
    const buckets = Array.from({ length: BUCKETS }, () => ({}));
    let count = 0;
    for (const kind of INDEXED_KINDS) {
      for (let cursor = await tx.objectStore(kind).openCursor(); cursor; cursor = await cursor.continue()) {
        const key = rowKey(kind, cursor.value.id);
        buckets[bucketOf(key)][key] = searchRow(kind, cursor.value);
        count++;
      }
    }
    const meta = tx.objectStore('meta');
    const t = now();
    for (let n = 0; n < BUCKETS; n++) meta.put({ id: bucketId(n), value: buckets[n], created: t, updated: t, by: actor });
    meta.put({ id: META.searchIndex, value: { buckets: BUCKETS, rows: count }, created: t, updated: t, by: actor });
    await tx.done;
  }

  async function get(kind, id) {
    checkKind(kind);
    return (await db.get(kind, id)) ?? null;
  }

  async function getMany(kind, ids) {
    checkKind(kind);
    const tx = db.transaction(kind);
    const found = await Promise.all(ids.map((id) => tx.store.get(id)));
    await tx.done;
    return found.map((r) => r ?? null);
  }

  function source(tx, kind, index) {
    if (index === null || index === undefined) return tx.store;
    if (!tx.store.indexNames.contains(index)) throw bad(`${kind} has no index ${String(index)}`);
    return tx.store.index(index);
  }

  async function query(kind, index = null, range = null, { limit = 100, reverse = false } = {}) {
    checkKind(kind);
    const keys = keyRange(range);
    const tx = db.transaction(kind);
    const from = source(tx, kind, index);
    let out;
    if (!reverse) {
      out = await from.getAll(keys, limit);
    } else if ((await from.count(keys)) <= REVERSE_READ_AT_ONCE) {
      // A small range (a pet's visits) in one read: stepping a cursor costs a
      // round trip to the database process per record.
      out = (await from.getAll(keys)).reverse().slice(0, limit);
    } else {
      out = [];
      for (let c = await from.openCursor(keys, 'prev'); c && out.length < limit; c = await c.continue()) out.push(c.value);
    }
    await tx.done;
    return out;
  }

  async function count(kind, index = null, range = null) {
    checkKind(kind);
    const tx = db.transaction(kind);
    const n = await source(tx, kind, index).count(keyRange(range));
    await tx.done;
    return n;
  }

  async function commit(changes) {
    checkChanges(changes);
    const kinds = [...new Set(['meta', ...changes.map((c) => c.kind)])];
    const tx = db.transaction(kinds, 'readwrite');
    const t = now();
    const saved = [];
    const touched = [];
    const rowChanges = new Map(); // row key -> row or null (removed)
    let counters = null;
    let creditDelta = 0; // change of the owners' outstanding balances (meta "totals")
    try {
      for (const change of changes) {
        const store = tx.objectStore(change.kind);
        if (change.op === 'delete') {
          const existing = await store.get(change.id);
          if (change.kind === 'owners') creditDelta -= creditOf(existing);
          observeWrite(change.kind, change.id, existing);
          await store.delete(change.id);
          touched.push({ kind: change.kind, id: change.id, op: 'delete' });
          if (INDEXED_KINDS.includes(change.kind)) rowChanges.set(rowKey(change.kind, change.id), null);
          continue;
        }
        const id = change.record.id ?? newId();
        const existing = await store.get(id);
        if (change.kind === 'owners') creditDelta += creditOf(change.record) - creditOf(existing);
        const record = { ...change.record, id, created: existing?.created ?? t, updated: t, by: actor };
        if (change.kind === 'pets') {
          if (!record.hn) record.hn = existing?.hn || '';
          if (!record.hn) {
            counters ??= (await tx.objectStore('meta').get(META.counters))?.value ?? {};
            const next = nextHn(counters);
            record.hn = next.hn;
            counters = next.counters;
          } else if (parseHn(record.hn) !== null) {
            // An H.N. given from outside (an import) moves the sequence past it.
            counters ??= (await tx.objectStore('meta').get(META.counters))?.value ?? {};
            counters = { ...counters, hn: Math.max(counters.hn ?? 0, parseHn(record.hn)) };
          }
        }
        if (change.kind === 'queue' && !isQueueNumber(record.no)) {
          record.no = existing?.date === record.date && isQueueNumber(existing.no)
            ? existing.no : await nextQueueNumberIn(store, record.date);
        }
        observeWrite(change.kind, id, existing);
        await store.put(record);
        saved.push(record);
        touched.push({ kind: change.kind, id, op: 'put' });
        if (INDEXED_KINDS.includes(change.kind)) {
          // A change that leaves the search row as it was (a new weight, a
          // note) rewrites no bucket.
          const key = rowKey(change.kind, id);
          const row = searchRow(change.kind, record);
          if (!(indexLoaded && sameRow(rows.get(key), row))) rowChanges.set(key, row);
        }
      }
      const meta = tx.objectStore('meta');
      if (creditDelta !== 0) {
        const totals = await meta.get(TOTALS_ID);
        // Without the record yet, creditTotal() counts it afresh when asked.
        if (isTotals(totals)) {
          await meta.put({ ...totals, value: { ...totals.value, creditSatang: totals.value.creditSatang + creditDelta }, updated: t, by: actor });
        }
      }
      if (counters) {
        const old = await meta.get(META.counters);
        await meta.put({ id: META.counters, value: counters, created: old?.created ?? t, updated: t, by: actor });
      }
      const byBucket = new Map();
      for (const [key, row] of rowChanges) {
        const n = bucketOf(key);
        if (!byBucket.has(n)) byBucket.set(n, []);
        byBucket.get(n).push([key, row]);
      }
      for (const [n, entries] of byBucket) {
        const bucket = (await meta.get(bucketId(n))) ?? { id: bucketId(n), value: {}, created: t };
        for (const [key, row] of entries) {
          if (row) bucket.value[key] = row;
          else delete bucket.value[key];
        }
        await meta.put({ ...bucket, updated: t, by: actor });
      }
      await tx.done;
    } catch (err) {
      try { tx.abort(); } catch { /* already finished */ }
      await tx.done.catch(() => {});
      throw storeFailure(err);
    }
    for (const [key, row] of rowChanges) {
      if (row) rows.set(key, row);
      else rows.delete(key);
    }
    for (const listener of listeners) {
      try { listener(touched); } catch (e) { setTimeout(() => { throw e; }); }
    }
    return { saved };
  }

  // The sum of all owners' outstanding balances, from the running total.
  async function creditTotal() {
    const found = await db.get('meta', TOTALS_ID);
    if (isTotals(found)) return found.value.creditSatang;
    const tx = db.transaction(['owners', 'meta'], 'readwrite');
    const again = await tx.objectStore('meta').get(TOTALS_ID);
    if (isTotals(again)) {
      await tx.done;
      return again.value.creditSatang;
    }
    const sum = await countCredit(tx);
    const t = now();
    await tx.objectStore('meta').put({ id: TOTALS_ID, value: { creditSatang: sum }, created: t, updated: t, by: actor });
    await tx.done;
    return sum;
  }

  // Replaces every record of every kind in one transaction (a restore):
  // stores is {kind: [records]}, records as saved, kinds left out become empty.
  async function replaceAll(stores) {
    const problem = replaceProblem(stores);
    if (problem) throw bad(problem);
    await searchIndexLoaded().catch(() => {});
    const tx = db.transaction(KINDS, 'readwrite');
    try {
      await writeReplacement(tx, stores, { now, actor });
    } catch (err) {
      try { tx.abort(); } catch { /* already finished */ }
      await tx.done.catch(() => {});
      throw storeFailure(err);
    }
    indexReady = null;
    indexLoaded = false;
    await searchIndexLoaded().catch(() => {});
    const touched = KINDS.map((kind) => ({ kind, id: '*', op: 'replace' }));
    for (const listener of listeners) {
      try { listener(touched); } catch (e) { setTimeout(() => { throw e; }); }
    }
    return { replaced: Object.fromEntries(KINDS.map((k) => [k, (stores[k] || []).length])) };
  }

  async function search(text, { limit = 8 } = {}) {
    await searchIndexLoaded();
    return findRows(rows, text, { limit });
  }

  return {
    version: db.version,
    setActor(userId) { actor = typeof userId === 'string' ? userId : ''; },
    actor: () => actor,
    get,
    getMany,
    query,
    count,
    commit,
    search,
    creditTotal,
    replaceAll,
    kinds: () => [...KINDS],
    async rebuildSearchIndex() {
      await searchIndexLoaded().catch(() => {});
      await rebuildSearchIndex();
      indexReady = null;
      indexLoaded = false;
      await searchIndexLoaded();
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    observeWrites,
    // Every record as at one moment, a page at a time (see snapshot.js);
    // what the store derives itself is left out.
    exportSnapshot({ pageSize } = {}) {
      return openSnapshot({
        db, kinds: KINDS, pageSize, skip: (kind, r) => kind === 'meta' && isDerivedMeta(r.id),
        observeWrites,
      });
    },
    // Closes the database once the background load of the search index is over.
    async close() {
      clearTimeout(backgroundLoad);
      await indexReady?.catch(() => {});
      db.close();
    },
  };
}
