// One registry of what the store works out itself from the records: the
// H.N. of a new pet, the day's queue number, the running totals and the
// search rows, the bills' numbers, the stock on hand and the reminder
// lookup. A change set goes through the same entries record by record
// (inside its transaction); a rebuild (after a restore, or on request)
// makes each entry's meta records afresh from all records.
//
// An entry:
//   fields      {kind: [field]}  record fields it keeps; a change set may not set them
//   keepsMeta   (id) => bool     meta records it keeps; a change set may not write them
//   assign(tx, ctx, kind, record, existing)  async, before a put: fills its fields
//   prefetch(tx, ctx, changes)               optional, as the change set starts: asks for the
//                                            meta records it will need (not awaited there)
//   noted(ctx, kind, id, before, after)      after each write (after null: deleted)
//   flush(tx, ctx, stamp)                    async, at the end of the change set
//   rebuild: follows [kinds it is made from], start() -> acc, add(acc, kind, record), meta(acc, stored) -> [{id, value}]
//            (stored: Map meta id -> stored meta record; entries that keep parts of one meta
//            record, like the counters, give their parts and the parts are merged)
// ctx is one object per change set that the entries share.
import { META } from './schema.js';
import { BUCKETS, BUCKET_PREFIX, INDEXED_KINDS, bucketId, bucketOf, rowKey, sameRow, searchRow } from './search-index.js';
import { TOTALS_ID, creditOf, movedTotals } from './totals.js';
import { nextHn, parseHn } from '../rules/hn.js';
import { nextQueueNumber } from '../rules/clinical.js';
import { SALE_TEXTS, StoreError } from './messages.js';
import { reminderIndexEntry } from './reminder-index.js';
import { daySalesEntry } from './day-sales.js';
import { dayBillsEntry } from './day-bills.js';
import { petLinesEntry } from './pet-lines.js';

const isQueueNumber = (no) => Number.isSafeInteger(no) && no > 0;

// The counters as stored, read once per change set (the record is kept for
// the write at its end, which then needs no second read).
async function counters(tx, ctx) {
  if (ctx.counters === undefined) {
    ctx.countersRecord = (await (ctx.countersRead ?? tx.objectStore('meta').get(META.counters))) ?? null;
    ctx.counters = ctx.countersRecord?.value ?? {};
  }
  return ctx.counters;
}

// A meta record asked for ahead of its use, its failure left to that use
// (a failed read fails the transaction, and the change set with it).
function readAhead(tx, id) {
  const request = tx.objectStore('meta').get(id);
  request.catch(() => {});
  return request;
}

// The counters are asked for at the start of a change set that numbers a pet or a bill.
function prefetchCounters(tx, ctx, changes) {
  if (ctx.countersRead || !changes.some((c) => c.op === 'put' && (c.kind === 'pets' || c.kind === 'bills'))) return;
  ctx.countersRead = readAhead(tx, META.counters);
}

// The counters record, written once at the end of a change set that moved any sequence in it.
async function flushCounters(tx, ctx, stamp) {
  if (!ctx.countersMoved) return;
  ctx.countersMoved = false;
  await putMeta(tx, META.counters, ctx.counters, stamp, ctx.countersRecord);
}

// The stored counters record's value, as an object.
const storedCounters = (stored) => {
  const value = stored.get(META.counters)?.value;
  return value && typeof value === 'object' ? value : {};
};
const lastOf = (n) => (Number.isSafeInteger(n) ? n : 0);

// Writes the meta record `id`; `stored` is the record as read already in this
// transaction (read here when not given). The store's write observers hear of
// it as of any record a change set writes, so that a backup running meanwhile
// keeps the record as it stood at its start (a counter made since is left out).
async function putMeta(tx, id, value, stamp, stored) {
  const meta = tx.objectStore('meta');
  const old = stored === undefined ? await meta.get(id) : stored;
  stamp.observe?.('meta', id, old ?? null);
  // Sent, not waited for: the transaction ends only once its writes are
  // done, and a write that fails aborts it, which fails the change set.
  meta.put({ ...(old ?? {}), id, value, rev: (old?.rev ?? 0) + 1, created: old?.created ?? stamp.t, updated: stamp.t, by: stamp.by })
    .catch(() => {});
}

const hn = {
  name: 'hn',
  fields: { pets: ['hn'] },
  keepsMeta: (id) => id === META.counters,
  prefetch: prefetchCounters,
  async assign(tx, ctx, kind, record, existing) {
    if (kind !== 'pets') return;
    if (existing?.hn) {
      record.hn = existing.hn;
      return;
    }
    const next = nextHn(await counters(tx, ctx));
    record.hn = next.hn;
    ctx.counters = next.counters;
    ctx.countersMoved = true;
  },
  noted() {},
  flush: flushCounters,
  rebuild: {
    follows: ['pets'],
    start: () => ({ last: 0 }),
    add(acc, kind, record) {
      if (kind === 'pets') acc.last = Math.max(acc.last, parseHn(record.hn) ?? 0);
    },
    // The sequence never falls back behind a number it gave before.
    meta(acc, stored) {
      const old = storedCounters(stored);
      return [{ id: META.counters, value: { ...old, hn: Math.max(lastOf(old.hn), acc.last) } }];
    },
  },
};

// A bill's number, given in sequence from the counters record inside the
// change set's transaction: transactions that write the counters run one
// after the other, and a change set refused half-way leaves the counter
// where it was, so the numbers have no gaps and no repeats. The counter
// travels with a backup and a restore never sets it back. The bill also
// lists the products it sold (`productIds`), which finds a sold product.
const billNumber = {
  name: 'billNumber',
  fields: { bills: ['no', 'productIds'] },
  keepsMeta: (id) => id === META.counters,
  prefetch: prefetchCounters,
  async assign(tx, ctx, kind, record, existing) {
    if (kind !== 'bills') return;
    record.productIds = [...new Set((Array.isArray(record.lines) ? record.lines : []).map((l) => l?.productId).filter((id) => typeof id === 'string'))];
    if (existing && Number.isSafeInteger(existing.no)) {
      record.no = existing.no;
      return;
    }
    const current = await counters(tx, ctx);
    record.no = lastOf(current.bill) + 1;
    ctx.counters = { ...current, bill: record.no };
    ctx.countersMoved = true;
  },
  noted() {},
  flush: flushCounters,
  rebuild: {
    follows: ['bills'],
    start: () => ({ last: 0 }),
    add(acc, kind, record) {
      if (kind === 'bills' && Number.isSafeInteger(record.no)) acc.last = Math.max(acc.last, record.no);
    },
    meta(acc, stored) {
      const last = Math.max(lastOf(storedCounters(stored).bill), acc.last);
      return [{ id: META.counters, value: last > 0 ? { bill: last } : {} }];
    },
  },
};

// Quantities are kept to three decimals, so sums do not drift (0.1 + 0.2 is 0.3).
const tidy = (n) => Math.round(n * 1000) / 1000;
const emptyStock = () => ({ products: {}, lots: {}, lotProduct: {}, lotExpiry: {} });
const STOCK_PARTS = Object.freeze(Object.keys(emptyStock()));
const expiryOf = (lot) => (typeof lot?.expiry === 'string' ? lot.expiry : '');

function addMovement(stock, m) {
  if (typeof m?.productId !== 'string' || typeof m.qty !== 'number' || !Number.isFinite(m.qty)) return;
  stock.products[m.productId] = tidy((stock.products[m.productId] ?? 0) + m.qty);
  if (typeof m.lotId === 'string' && m.lotId) {
    stock.lots[m.lotId] = tidy((stock.lots[m.lotId] ?? 0) + m.qty);
    stock.lotProduct[m.lotId] = m.productId;
  }
}

/* Stock on hand per product and per lot (meta "stock"): the sum of the
   movements, moved by each movement a change set writes (movements are
   never changed or deleted) and made afresh from all movements by a
   rebuild. A change set that would take a lot (or, for stock sold without
   a lot, the product) below zero is refused, unless a bill of that change
   set lists the product among its confirmed sales beyond the stock
   (`overStock`). The record also keeps each lot's expiry date
   (`lotExpiry`, moved with every change of a lot), so that a sale finds the
   lot that expires first in this one record; a lot not listed there (a
   record kept before the dates were, or a deleted lot) is read itself. */
const stockOnHand = {
  name: 'stockOnHand',
  fields: {},
  keepsMeta: (id) => id === META.stock,
  // The stock record is asked for as a change set of movements or lots
  // starts: it is read while the change set is written, and is there when
  // the end of the change set needs it.
  prefetch(tx, ctx, changes) {
    if (ctx.stockRecord || !changes.some((c) => c.kind === 'movements' || c.kind === 'lots')) return;
    ctx.stockRecord = readAhead(tx, META.stock);
  },
  async assign() {},
  noted(ctx, kind, id, before, after) {
    if (kind === 'bills' && after && !before) {
      ctx.overStock ??= new Set();
      for (const o of Array.isArray(after.overStock) ? after.overStock : []) ctx.overStock.add(o?.productId);
    }
    if (kind === 'lots') (ctx.lotExpiry ??= new Map()).set(id, after ? expiryOf(after) : null);
    if (kind !== 'movements' || !after || before) return;
    (ctx.movements ??= []).push(after);
  },
  async flush(tx, ctx, stamp) {
    const movements = ctx.movements ?? [];
    if (!movements.length && !ctx.lotExpiry?.size) return;
    const record = (await (ctx.stockRecord ?? tx.objectStore('meta').get(META.stock))) ?? null;
    const found = record?.value;
    const stock = found && typeof found === 'object' ? structuredClone(found) : emptyStock();
    for (const part of STOCK_PARTS) stock[part] ??= {};
    for (const [id, expiry] of ctx.lotExpiry ?? []) {
      if (expiry === null) delete stock.lotExpiry[id];
      else stock.lotExpiry[id] = expiry;
    }
    for (const m of movements) addMovement(stock, m);
    for (const m of movements) {
      if (m.qty >= 0 || ctx.overStock?.has(m.productId)) continue;
      const left = m.lotId ? stock.lots[m.lotId] : stock.products[m.productId];
      if (left < 0) throw new StoreError('CONSTRAINT', `stock of ${m.productId} would fall below zero`, { productId: m.productId, lotId: m.lotId }, SALE_TEXTS.stockShort);
    }
    await putMeta(tx, META.stock, stock, stamp, record);
  },
  rebuild: {
    follows: ['movements', 'lots'],
    start: emptyStock,
    add(stock, kind, record) {
      if (kind === 'movements') addMovement(stock, record);
      if (kind === 'lots' && typeof record?.id === 'string') stock.lotExpiry[record.id] = expiryOf(record);
    },
    meta: (stock) => [{ id: META.stock, value: stock }],
  },
};

// The day's next queue number, read inside the change set's transaction:
// transactions that write the queue run one after the other, so two saves
// at once never get the same number, and the reading sees the entries this
// change set has put already.
const queueNumber = {
  name: 'queueNumber',
  fields: { queue: ['no'] },
  keepsMeta: () => false,
  async assign(tx, ctx, kind, record, existing) {
    if (kind !== 'queue') return;
    if (existing && existing.date === record.date && isQueueNumber(existing.no)) {
      record.no = existing.no;
      return;
    }
    if (typeof record.date !== 'string') throw new StoreError('BAD_REQUEST', 'a queue entry needs its date');
    const last = await tx.objectStore('queue').index('date_no').openCursor(IDBKeyRange.bound([record.date], [record.date, '\uffff']), 'prev');
    record.no = nextQueueNumber(last?.value ?? null);
  },
  noted() {},
  async flush() {},
  rebuild: { follows: [], start: () => null, add() {}, meta: () => [] },
};

// The owners' outstanding balances summed up and the owners counted (meta
// "totals"). A database without the record, or without one of its fields,
// counts it once when it is first asked for.
const totals = {
  name: 'totals',
  fields: {},
  keepsMeta: (id) => id === TOTALS_ID,
  prefetch(tx, ctx, changes) {
    if (!ctx.totalsRead && changes.some((c) => c.kind === 'owners')) ctx.totalsRead = readAhead(tx, TOTALS_ID);
  },
  async assign() {},
  noted(ctx, kind, id, before, after) {
    if (kind !== 'owners') return;
    ctx.creditDelta = (ctx.creditDelta ?? 0) + creditOf(after) - creditOf(before);
    ctx.ownersDelta = (ctx.ownersDelta ?? 0) + (after ? 1 : 0) - (before ? 1 : 0);
  },
  async flush(tx, ctx, stamp) {
    if (!ctx.creditDelta && !ctx.ownersDelta) return;
    const found = await (ctx.totalsRead ?? tx.objectStore('meta').get(TOTALS_ID));
    const value = movedTotals(found?.value, { creditSatang: ctx.creditDelta, owners: ctx.ownersDelta });
    if (value) await putMeta(tx, TOTALS_ID, value, stamp, found);
  },
  rebuild: {
    follows: ['owners'],
    start: () => ({ credit: 0, owners: 0 }),
    add(acc, kind, record) {
      if (kind !== 'owners') return;
      acc.credit += creditOf(record);
      acc.owners += 1;
    },
    meta: (acc) => [{ id: TOTALS_ID, value: { creditSatang: acc.credit, owners: acc.owners } }],
  },
};

// The search index: one row per owner and pet in BUCKETS meta records.
// ctx.rows is the index in memory (a Map, or null while not loaded);
// ctx.rowChanges collects row key -> row or null (removed) for it.
const search = {
  name: 'search',
  fields: {},
  keepsMeta: (id) => id === META.searchIndex || id.startsWith(BUCKET_PREFIX),
  async assign() {},
  noted(ctx, kind, id, before, after) {
    if (!INDEXED_KINDS.includes(kind)) return;
    ctx.rowChanges ??= new Map();
    const key = rowKey(kind, id);
    if (!after) {
      if (before) ctx.rowChanges.set(key, null);
      return;
    }
    // A change that leaves the row as it was (a new weight, a note) rewrites no bucket.
    const row = searchRow(kind, after);
    const unchanged = ctx.rows && (row ? sameRow(ctx.rows.get(key), row) : ctx.rows.get(key) === undefined);
    if (!unchanged) ctx.rowChanges.set(key, row);
  },
  async flush(tx, ctx, stamp) {
    if (!ctx.rowChanges?.size) return;
    const meta = tx.objectStore('meta');
    const byBucket = new Map();
    for (const [key, row] of ctx.rowChanges) {
      const n = bucketOf(key);
      if (!byBucket.has(n)) byBucket.set(n, []);
      byBucket.get(n).push([key, row]);
    }
    // The buckets are read side by side, not one round trip after another.
    const stored = new Map(await Promise.all([...byBucket.keys()].map(async (n) => [n, (await meta.get(bucketId(n))) ?? null])));
    for (const [n, entries] of byBucket) {
      const bucket = stored.get(n);
      const value = { ...(bucket?.value ?? {}) };
      for (const [key, row] of entries) {
        if (row) value[key] = row;
        else delete value[key];
      }
      await putMeta(tx, bucketId(n), value, stamp, bucket);
    }
  },
  rebuild: {
    follows: INDEXED_KINDS,
    start: () => Array.from({ length: BUCKETS }, () => ({})),
    add(buckets, kind, record) {
      if (!INDEXED_KINDS.includes(kind)) return;
      const key = rowKey(kind, record.id);
      const row = searchRow(kind, record);
      if (row) buckets[bucketOf(key)][key] = row;
    },
    meta: (buckets) => [
      ...buckets.map((value, n) => ({ id: bucketId(n), value })),
      { id: META.searchIndex, value: { buckets: BUCKETS } },
    ],
  },
};

// The current dose of each pet and product and the done marks, by week (store/reminder-index.js).
const reminderIndex = reminderIndexEntry(putMeta);

// The takings of each day (store/day-sales.js).
const daySales = daySalesEntry({ readAhead, putMeta });

// The rows of each day's bills list (store/day-bills.js).
const dayBills = dayBillsEntry({ readAhead, putMeta });

// Each owner's bills cut to the lines that name a pet (store/pet-lines.js).
const petLines = petLinesEntry({ readAhead, putMeta });

export const DERIVED = Object.freeze([hn, billNumber, queueNumber, totals, search, stockOnHand, reminderIndex, daySales, dayBills, petLines]);

// True for a meta record the store keeps itself.
export const isKeptMeta = (id) => DERIVED.some((d) => d.keepsMeta(String(id)));

// The fields of a kind the store keeps itself.
export const keptFields = (kind) => DERIVED.flatMap((d) => d.fields[kind] ?? []);

// The kinds a rebuild reads.
export const REBUILD_KINDS = Object.freeze([...new Set(DERIVED.flatMap((d) => d.rebuild.follows))]);

/* Every entry's meta records made afresh from `records`, an iterable of
   [kind, record] over all records; `stored` maps meta id -> stored record. */
export function rebuiltMeta(records, stored = new Map()) {
  const accs = DERIVED.map((d) => d.rebuild.start());
  for (const [kind, record] of records) DERIVED.forEach((d, i) => d.rebuild.add(accs[i], kind, record));
  return metaOfRebuild(accs, stored);
}

/* The meta records of the entries' rebuilt accumulators `accs`: parts that
   several entries give for one meta record (the counters) merged into one. */
export function metaOfRebuild(accs, stored) {
  const byId = new Map();
  for (const { id, value } of DERIVED.flatMap((d, i) => d.rebuild.meta(accs[i], stored))) {
    byId.set(id, byId.has(id) ? { ...byId.get(id), ...value } : value);
  }
  return [...byId].map(([id, value]) => ({ id, value }));
}
