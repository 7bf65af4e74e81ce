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
//   creditTotal(), salesOfDay(day) -> {salesSatang, bills}, stockOnHand(productIds?, {lots?}) -> {products, lots, lotInfo?}, kinds(),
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

import { openDB } from 'idb';
import { DB_NAME, KINDS, META, UPGRADES } from './schema.js';
import { plainProblem } from './plain.js';
import { BUCKET_PREFIX } from './search-index.js';
import { InMemorySearchIndex } from './search-memory.js';
import { TOTALS_ID, TOTAL_FIELDS, countTotals, hasTotal } from './totals.js';
import { isDerivedMeta, replaceProblem, writeReplacement } from './replace.js';
import { openSnapshot } from './snapshot.js';
import { callTracker } from './give-way.js';
import { DERIVED, REBUILD_KINDS, rebuiltMeta } from './derived.js';
import { readDaySales } from './day-sales.js';
import { StoreError } from './messages.js';
import { checkSaleChange, storesToCheck } from './sale-guard.js';
import { checkDelete, storesToCheckDelete } from './delete-guard.js';
import { anySecret, checkSecretWrite, seesSecrets, withoutSecrets } from './lan-secrets.js';
import { checkDoseChange, doseStoresToCheck } from './dose-guard.js';
import { changeSetIdProblem, changeSetMemory, fingerprint } from './change-set-memory.js';
import { actorOf, checkFields, checkPutOver, checkRight, principalProblem } from './rights.js';
import { PIN_ITERATIONS, hashPin, isLocked, isValidPin, registerPinAttempt, verifyPin, PIN_FAILURES_BEFORE_LOCK } from '../rules/pin.js';

export { StoreError };

// A reverse query whose range holds at most this many records reads them in
// one request and reverses them in memory.
const REVERSE_READ_AT_ONCE = 2000;

// The most keys one {anyOf} query names.
const MOST_KEYS_AT_ONCE = 1000;

// How long after opening the search index starts loading by itself.
const INDEX_LOAD_DELAY_MS = 1500;
// How many rows the index takes in before it lets the page run again.
const INDEX_LOAD_SLICE = 8000;

// Fields every record carries that only the store writes.
const STAMPS = Object.freeze(['rev', 'created', 'updated', 'by']);

// What any caller may use, under its principal's rights.
export const PUBLIC_METHODS = Object.freeze([
  'get', 'getMany', 'query', 'count', 'commit', 'search', 'creditTotal', 'salesOfDay', 'stockOnHand', 'kinds', 'listUsers', 'signIn', 'setPin',
]);

const bad = (detail) => new StoreError('BAD_REQUEST', detail);
const conflict = (detail) => new StoreError('CONFLICT', detail);

function checkKind(kind) {
  if (!KINDS.includes(kind)) throw bad(`unknown record kind: ${String(kind)}`);
}

function keyRange(range) {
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
async function inTransaction(tx, work) {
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

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const isId = (id) => typeof id === 'string' && id !== '';

export function deepEqual(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return a === b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => a[k] !== undefined);
  const kb = Object.keys(b).filter((k) => b[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => Object.hasOwn(b, k) && deepEqual(a[k], b[k]));
}

function checkChanges(changes) {
  if (!Array.isArray(changes) || changes.length === 0) throw bad('a change set is a non-empty array');
  for (const [i, c] of changes.entries()) {
    if (!isObject(c)) throw bad(`change ${i} is not an object`);
    checkKind(c.kind);
    if (c.base !== undefined && !Number.isSafeInteger(c.base)) throw bad(`change ${i}: base is a revision number`);
    if (c.op === 'put') {
      if (!isObject(c.record)) throw bad(`change ${i}: a put needs a record`);
      const problem = plainProblem(c.record, `change ${i}.record`);
      if (problem) throw bad(problem);
      if (c.record.id !== undefined && !isId(c.record.id)) throw bad(`change ${i}: an id is a non-empty text`);
    } else if (c.op === 'patch' || c.op === 'delete') {
      if (!isId(c.id)) throw bad(`change ${i}: a ${c.op} needs an id`);
      if (c.op === 'delete') continue;
      for (const part of ['set', 'was', 'add']) {
        if (c[part] === undefined) continue;
        if (!isObject(c[part])) throw bad(`change ${i}: ${part} is an object`);
        const problem = plainProblem(c[part], `change ${i}.${part}`);
        if (problem) throw bad(problem);
        for (const field of Object.keys(c[part])) {
          if (field === 'id' || STAMPS.includes(field)) throw bad(`change ${i}: ${field} is written by the store`);
        }
      }
      for (const [field, n] of Object.entries(c.add ?? {})) {
        if (typeof n !== 'number') throw bad(`change ${i}: add.${field} is a number`);
        if (c.set && Object.hasOwn(c.set, field)) throw bad(`change ${i}: ${field} is both set and added to`);
      }
    } else {
      throw bad(`change ${i}: op is "put", "patch" or "delete"`);
    }
  }
}

// A user record as it may leave the store: without the PIN digest.
const withoutPin = (user) => {
  if (!user) return user;
  const { pin, ...rest } = user;
  return rest;
};
const outOf = (kind) => (kind === 'users' ? withoutPin : (r) => r);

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
  pinIterations = PIN_ITERATIONS,
  indexLoadDelayMs = INDEX_LOAD_DELAY_MS, // null: the index loads at the first search only
} = {}) {
  const db = await openRecordDatabase(name, upgrades);
  const memory = changeSetMemory(db);

  const listeners = new Set();
  const observers = new Set();
  // The search index in memory (search-memory.js). Loaded once in the
  // background; afterwards kept in step with every committed change set,
  // whoever sent it (this page, a phone, the clinic's other PC).
  let rows = new InMemorySearchIndex();
  let indexReady = null;
  let indexLoaded = false; // rows mirrors the stored index
  // While the index loads: the rows that committed change sets gave since the
  // load began, laid over what it read (which may be older than they are).
  const rowsDuringLoads = new Set();
  const searchIndexLoaded = () => (indexReady ??= loadSearchIndex().then(() => { indexLoaded = true; }, (err) => {
    indexReady = null; // try again on the next search
    throw err;
  }));
  // The index loads in the background once the first screen has had the
  // database to itself (its one large read would queue ahead of the screen's
  // small ones); a search before then loads it at once.
  const backgroundLoad = indexLoadDelayMs === null ? null
    : setTimeout(() => searchIndexLoaded().catch(() => {}), indexLoadDelayMs);

  async function loadSearchIndex() {
    const meanwhile = new Map();
    rowsDuringLoads.add(meanwhile);
    try {
      rows = await readSearchIndex(meanwhile);
    } finally {
      rowsDuringLoads.delete(meanwhile);
    }
  }

  async function readSearchIndex(meanwhile) {
    const marker = await db.get('meta', META.searchIndex);
    if (!marker) await rebuildDerived('store');
    const buckets = await db.getAll('meta', IDBKeyRange.bound(BUCKET_PREFIX, BUCKET_PREFIX + '\uffff'));
    const loaded = new InMemorySearchIndex();
    // In slices, so that the page answers while 110,000 rows are indexed.
    const entries = buckets.flatMap((bucket) => Object.entries(bucket.value));
    await loaded.load(entries, { pause: () => new Promise((resolve) => setTimeout(resolve, 0)), every: INDEX_LOAD_SLICE });
    for (const [key, row] of meanwhile) {
      if (row) loaded.set(key, row);
      else loaded.delete(key);
    }
    return loaded;
  }

  // Writes every derived meta record afresh from the records, in one transaction.
  async function rebuildDerived(by) {
    const tx = db.transaction(['meta', ...REBUILD_KINDS], 'readwrite');
    const records = [];
    for (const kind of REBUILD_KINDS) for (const r of await tx.objectStore(kind).getAll()) records.push([kind, r]);
    const meta = tx.objectStore('meta');
    const made = rebuiltMeta(records, new Map((await meta.getAll()).map((m) => [m.id, m])));
    const t = now();
    for (const { id, value } of made) {
      const old = await meta.get(id);
      // A backup running meanwhile keeps the record as it was (the counters
      // are in backups), like any change set's write.
      observe('meta', id, old ?? null);
      await meta.put({ ...(old ?? {}), id, value, rev: (old?.rev ?? 0) + 1, created: old?.created ?? t, updated: t, by });
    }
    await tx.done;
  }

  // Users found present and active by a search's check, so that a search as
  // one types reads nothing from the database. Any change to a user, made
  // through this store or another one on the same database (a second page),
  // forgets them all; a check that was running meanwhile remembers nothing.
  const searchers = new Set();
  let usersGeneration = 0;
  const usersChannel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(`${name}:users`) : null;
  usersChannel?.unref?.(); // (node) a test's process may end while a store is open
  const forgetSearchers = () => {
    usersGeneration++;
    searchers.clear();
  };
  if (usersChannel) usersChannel.onmessage = forgetSearchers;

  async function checkSearcher(principal) {
    const userId = typeof principal?.userId === 'string' ? principal.userId : null;
    if (userId !== null && searchers.has(userId)) return;
    const generation = usersGeneration;
    await checkSignedIn(principal);
    if (userId !== null && generation === usersGeneration) searchers.add(userId);
  }

  function notify(touched) {
    if (touched.some((t) => t.kind === 'users')) {
      forgetSearchers();
      usersChannel?.postMessage('changed');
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

  // A PIN text in a users change becomes its digest before the transaction
  // opens (hashing cannot run inside one); a digest never comes from outside.
  async function hashPinsOf(changes) {
    const out = [];
    for (const c of changes) {
      const part = c.op === 'put' ? 'record' : c.op === 'patch' ? 'set' : null;
      const pin = part && c[part]?.pin;
      if (c.kind !== 'users' || pin === undefined || pin === null) {
        out.push(c);
        continue;
      }
      if (typeof pin !== 'string') throw new StoreError('FORBIDDEN', 'a PIN digest is kept by the store');
      if (!isValidPin(pin)) throw bad('a PIN is 4 to 8 digits');
      out.push({ ...c, [part]: { ...c[part], pin: await hashPin(pin, { iterations: pinIterations }) }, newPin: true });
    }
    return out;
  }

  const isFresh = (change) => change.op === 'put' && change.record.id === undefined;

  /* The stored records a change set names, each read once at its first
     change (Map change index -> request): a later change of the same record
     reads it again in turn, after the earlier one's write. A read that fails
     fails the transaction; the change that awaits it reports it. */
  function storedRecordsOf(tx, changes) {
    const named = new Set();
    const out = new Map();
    for (const [i, change] of changes.entries()) {
      if (isFresh(change)) continue;
      const id = change.op === 'put' ? change.record.id : change.id;
      const key = JSON.stringify([change.kind, id]);
      if (named.has(key)) continue;
      named.add(key);
      const request = tx.objectStore(change.kind).get(id);
      request.catch(() => {});
      out.set(i, request);
    }
    return out;
  }

  /* A change set given an id by the device that composed it ({id}) is
     committed once: sent again under that id, it is answered with its first
     answer and nothing is applied (change-set-memory.js). */
  async function commit(principal, input, options = {}) {
    checkChanges(input);
    const setId = isObject(options) ? options.id : undefined;
    if (setId !== undefined && changeSetIdProblem(setId)) throw bad(changeSetIdProblem(setId));
    // A caller that composes its change sets afresh for each try (a phone's
    // write, made from its request) names what it made them from instead.
    const given = isObject(options) && typeof options.fingerprint === 'string' && options.fingerprint.length <= 100 ? options.fingerprint : null;
    const print = setId === undefined ? '' : given ?? fingerprint(input);
    const changes = await hashPinsOf(input);
    const kinds = [...new Set(['meta', 'users', ...changes.flatMap((c) => [c.kind, ...storesToCheck(c), ...storesToCheckDelete(c), ...doseStoresToCheck(c)])])];
    const tx = db.transaction([...kinds, ...memory.scope(setId)], 'readwrite');
    const t = now();
    const saved = [];
    const touched = [];
    const ctx = { rows: indexLoaded ? rows : null };
    let firstAnswer = null;
    await inTransaction(tx, async () => {
      // Everything the change set reads is asked for at once, beside the
      // check of who acts: one after the other, each read would be a round
      // trip of its own and would queue behind the writes sent before it.
      const earlier = memory.recall(tx, setId);
      const stored = storedRecordsOf(tx, changes);
      for (const d of DERIVED) d.prefetch?.(tx, ctx, changes);
      const actor = await actorOf(tx, principal);
      const kept = await earlier;
      if (kept) {
        if (kept.fingerprint !== print) throw bad(`change set ${setId} was committed with other changes`);
        firstAnswer = kept.answer;
        return;
      }
      const stamp = { t, by: actor.id, observe };
      // Writes are sent without waiting for each (the transaction keeps their
      // order, a later read sees them), the derived records' too, and awaited
      // together at the end; the first that failed (a unique index) is the
      // reason given.
      const writes = [];
      let writeFailure = null;
      const write = (request) => writes.push(request.then(() => null, (err) => { writeFailure ??= err; }));
      try {
        for (const [i, change] of changes.entries()) {
          const store = tx.objectStore(change.kind);
          const fresh = isFresh(change);
          const id = fresh ? newId() : change.op === 'put' ? change.record.id : change.id;
          checkRight(actor, change.kind, id, change);
          checkSecretWrite(principal, change.kind, id);
          // A record whose id the store has just made is new: nothing to read.
          const existing = fresh ? null : (await (stored.get(i) ?? store.get(id))) ?? null;
          if (change.base !== undefined && change.base !== (existing?.rev ?? 0)) throw conflict(`${change.kind} ${id} has moved on`);
          if (change.op === 'delete') {
            checkFields(actor, change.kind, existing, null, {});
            await checkDoseChange(tx, actor, change, existing, null);
            if (!existing) continue;
            await checkSaleChange(tx, actor, change, existing, null);
            await checkDelete(tx, change.kind, existing);
            observe(change.kind, id, existing);
            await store.delete(id);
            touched.push({ kind: change.kind, id, op: 'delete' });
            for (const d of DERIVED) d.noted(ctx, change.kind, id, existing, null);
            continue;
          }
          let next;
          let given;
          if (change.op === 'put') {
            if (existing && change.base === undefined) throw conflict(`${change.kind} ${id} exists: a put over it names its base`);
            checkPutOver(actor, existing);
            given = change.record;
            next = { ...change.record, id };
            for (const s of STAMPS) delete next[s];
          } else {
            if (!existing) throw new StoreError('NOT_FOUND', `${change.kind} ${id}`);
            // A missing field and null both mean "nothing there".
            for (const [field, value] of Object.entries(change.was ?? {})) {
              if (!deepEqual(existing[field] ?? null, value)) throw conflict(`${change.kind} ${id}.${field} was changed meanwhile`);
            }
            next = { ...existing, ...(change.set ?? {}) };
            given = { ...(change.set ?? {}) };
            for (const [field, n] of Object.entries(change.add ?? {})) {
              const current = next[field] ?? 0;
              if (typeof current !== 'number') throw bad(`${change.kind} ${id}.${field} is not a number`);
              next[field] = current + n;
              given[field] = next[field];
            }
            const problem = plainProblem(next, `${change.kind} ${id}`);
            if (problem) throw bad(problem);
          }
          if (change.kind === 'users') {
            if (change.op === 'put') {
              next.pin = existing?.pin ?? null;
              next.failedPins = existing?.failedPins ?? 0;
              next.lockedUntil = existing?.lockedUntil ?? 0;
            }
            if (change.newPin) Object.assign(next, { pin: change[change.op === 'put' ? 'record' : 'set'].pin, failedPins: 0, lockedUntil: 0 });
          }
          checkFields(actor, change.kind, existing, next, given);
          for (const d of DERIVED) await d.assign(tx, ctx, change.kind, next, existing);
          await checkSaleChange(tx, actor, change, existing, next);
          next = await checkDoseChange(tx, actor, change, existing, next);
          const record = { ...next, rev: (existing?.rev ?? 0) + 1, created: existing?.created ?? t, updated: t, by: actor.id };
          observe(change.kind, id, existing);
          write(store.put(record));
          saved.push(outOf(change.kind)(record));
          touched.push({ kind: change.kind, id, op: 'put' });
          for (const d of DERIVED) d.noted(ctx, change.kind, id, existing, record);
        }
        for (const d of DERIVED) await d.flush(tx, ctx, stamp);
        await memory.remember(tx, write, { id: setId, at: t, print, answer: { saved } });
        await Promise.all(writes);
      } catch (err) {
        throw writeFailure ?? err;
      }
      if (writeFailure) throw writeFailure;
    });
    if (firstAnswer) return firstAnswer;
    for (const [key, row] of ctx.rowChanges ?? []) {
      if (row) rows.set(key, row);
      else rows.delete(key);
      for (const meanwhile of rowsDuringLoads) meanwhile.set(key, row);
    }
    notify(touched);
    return { saved };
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

  // The takings of a day, {salesSatang, bills} (store/day-sales.js): one record read.
  async function salesOfDay(principal, day) {
    if (typeof day !== 'string' || day === '') throw bad('day is a date text');
    const readRecord = (id) => readAs(principal, 'meta', id, (tx) => tx.objectStore('meta').get(id));
    try {
      return await readDaySales(db, day, { readRecord, now, observe });
    } catch (err) {
      throw storeFailure(err);
    }
  }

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

  async function search(principal, text, { limit = 8 } = {}) {
    await checkSearcher(principal);
    await searchIndexLoaded();
    return rows.find(text, { limit });
  }

  // Every user, inactive ones too, without PIN digests (the user picker
  // shows them before anyone has signed in).
  async function listUsers() {
    return (await db.getAll('users')).map(withoutPin);
  }

  /* Checks a user's PIN. The PIN is checked against the digest read first
     (hashing cannot run inside a transaction); the attempt is then counted
     in one transaction on the user's stored record as it is by then, so
     wrong PINs typed at once on several PCs all count, and five in a row
     lock the user for 15 minutes everywhere. */
  async function signIn(userId, pin) {
    if (!isId(userId)) throw bad('userId is a non-empty text');
    const first = await db.get('users', userId);
    if (!first || first.active === false) throw new StoreError('NOT_FOUND', 'no such active user');
    if (isLocked(first, now())) throw new StoreError('LOCKED', 'locked', lockData(first));
    const ok = await verifyPin(typeof pin === 'string' ? pin : '', first.pin);
    const tx = db.transaction('users', 'readwrite');
    const { user, valid, at } = await inTransaction(tx, async () => {
      let user = await tx.store.get(userId);
      if (!user || user.active === false) throw new StoreError('NOT_FOUND', 'no such active user');
      const at = now();
      if (isLocked(user, at)) throw new StoreError('LOCKED', 'locked', lockData(user));
      // A PIN changed meanwhile was not the one checked.
      const valid = ok && deepEqual(user.pin, first.pin);
      const next = registerPinAttempt(user, valid, at);
      if (next.failedPins !== (user.failedPins ?? 0) || next.lockedUntil !== (user.lockedUntil ?? 0)) {
        observe('users', userId, user);
        user = { ...user, ...next, rev: (user.rev ?? 0) + 1, updated: at };
        await tx.store.put(user);
      }
      return { user, valid, at };
    });
    if (!valid) {
      if (isLocked(user, at)) throw new StoreError('LOCKED', 'locked', lockData(user));
      throw new StoreError('BAD_PIN', 'wrong PIN', { left: PIN_FAILURES_BEFORE_LOCK - user.failedPins });
    }
    return { user: withoutPin(user) };
  }

  const lockData = (user) => ({ lockedUntil: user.lockedUntil, minutes: Math.max(1, Math.ceil((user.lockedUntil - now()) / 60000)) });

  // A new PIN for a user: the clinic owner's, or the user's own.
  async function setPin(principal, userId, pin) {
    if (!isId(userId)) throw bad('userId is a non-empty text');
    if (!isValidPin(pin)) throw bad('a PIN is 4 to 8 digits');
    const digest = await hashPin(pin, { iterations: pinIterations });
    const tx = db.transaction('users', 'readwrite');
    await inTransaction(tx, async () => {
      const actor = await actorOf(tx, principal);
      if (!(actor.role === 'owner' || (actor.id === userId && actor.role))) throw new StoreError('FORBIDDEN', 'another user\'s PIN');
      const user = await tx.store.get(userId);
      if (!user) throw new StoreError('NOT_FOUND', `users ${userId}`);
      observe('users', userId, user);
      const t = now();
      await tx.store.put({ ...user, pin: digest, failedPins: 0, lockedUntil: 0, rev: (user.rev ?? 0) + 1, updated: t, by: actor.id });
    });
    notify([{ kind: 'users', id: userId, op: 'put' }]);
    return {};
  }

  async function kinds(principal) {
    await checkSignedIn(principal);
    return [...KINDS];
  }

  // Replaces every record of every kind in one transaction (a restore):
  // stores is {kind: [records]}, records as saved, kinds left out become empty.
  async function replaceAll(stores) {
    const problem = replaceProblem(stores);
    if (problem) throw bad(problem);
    await searchIndexLoaded().catch(() => {});
    const tx = db.transaction(KINDS, 'readwrite');
    await inTransaction(tx, () => writeReplacement(tx, stores, { now, actor: 'restore' }));
    await reloadIndex();
    notify(KINDS.map((kind) => ({ kind, id: '*', op: 'replace' })));
    return { replaced: Object.fromEntries(KINDS.map((k) => [k, (stores[k] || []).length])) };
  }

  async function reloadIndex() {
    indexReady = null;
    indexLoaded = false;
    await searchIndexLoaded().catch(() => {});
  }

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

  const local = Object.freeze({
    replaceAll,
    async rebuildDerived() {
      await searchIndexLoaded().catch(() => {});
      await rebuildDerived('store');
      await reloadIndex();
    },
    async rebuildSearchIndex() {
      await local.rebuildDerived();
    },
    // Records as stored (users with their PIN digests) in key order, for a backup.
    async readPage(kind, range = null, { limit = 500 } = {}) {
      checkKind(kind);
      return db.getAll(kind, keyRange(range), limit);
    },
    // fn(kind, id, stored record or null) runs just before a change writes a record.
    observeWrites,
    // Resolves once the calls of the public half in flight have ended (or
    // after a short while anyway): what runs in the background waits for it
    // before each step.
    giveWay: calls.giveWay,
    // Every record as at one moment, a page at a time (see snapshot.js); what
    // the store rebuilds itself from the records is left out. Each page is
    // read once the calls in flight have ended.
    exportSnapshot({ pageSize } = {}) {
      return openSnapshot({
        db, kinds: KINDS, pageSize, skip: (kind, r) => kind === 'meta' && isDerivedMeta(r.id), observeWrites, giveWay: calls.giveWay,
      });
    },
  });

  return {
    version: db.version,
    as,
    handle,
    local,
    // Closes the database once the background load of the search index is over.
    async close() {
      clearTimeout(backgroundLoad);
      usersChannel?.close();
      await indexReady?.catch(() => {});
      db.close();
    },
  };
}
