// One registry of what the store works out itself from the records: the
// H.N. of a new pet, the day's queue number, the running totals and the
// search rows. A change set goes through the same entries record by record
// (inside its transaction); a rebuild (after a restore, or on request) makes
// each entry's meta records afresh from all records. Receipt numbers and
// stock on hand join as entries here.
//
// An entry:
//   fields      {kind: [field]}  record fields it keeps; a change set may not set them
//   keepsMeta   (id) => bool     meta records it keeps; a change set may not write them
//   assign(tx, ctx, kind, record, existing)  async, before a put: fills its fields
//   noted(ctx, kind, id, before, after)      after each write (after null: deleted)
//   flush(tx, ctx, stamp)                    async, at the end of the change set
//   rebuild: follows [kinds it is made from], start() -> acc, add(acc, kind, record), meta(acc, stored) -> [{id, value}]
//            (stored: Map meta id -> stored meta record)
// ctx is one object per change set that the entries share.
import { META } from './schema.js';
import { BUCKETS, BUCKET_PREFIX, INDEXED_KINDS, bucketId, bucketOf, rowKey, sameRow, searchRow } from './search-index.js';
import { TOTALS_ID, creditOf, isTotals } from './totals.js';
import { nextHn, parseHn } from '../rules/hn.js';
import { nextQueueNumber } from '../rules/clinical.js';
import { StoreError } from './messages.js';

const isQueueNumber = (no) => Number.isSafeInteger(no) && no > 0;

async function counters(tx, ctx) {
  ctx.counters ??= (await tx.objectStore('meta').get(META.counters))?.value ?? {};
  return ctx.counters;
}

async function putMeta(tx, id, value, stamp) {
  const meta = tx.objectStore('meta');
  const old = await meta.get(id);
  await meta.put({ ...(old ?? {}), id, value, rev: (old?.rev ?? 0) + 1, created: old?.created ?? stamp.t, updated: stamp.t, by: stamp.by });
}

const hn = {
  name: 'hn',
  fields: { pets: ['hn'] },
  keepsMeta: (id) => id === META.counters,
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
  async flush(tx, ctx, stamp) {
    if (ctx.countersMoved) await putMeta(tx, META.counters, ctx.counters, stamp);
  },
  rebuild: {
    follows: ['pets'],
    start: () => ({ last: 0 }),
    add(acc, kind, record) {
      if (kind === 'pets') acc.last = Math.max(acc.last, parseHn(record.hn) ?? 0);
    },
    // The sequence never falls back behind a number it gave before.
    meta(acc, stored) {
      const value = stored.get(META.counters)?.value;
      const old = value && typeof value === 'object' ? value : {};
      return [{ id: META.counters, value: { ...old, hn: Math.max(Number.isSafeInteger(old.hn) ? old.hn : 0, acc.last) } }];
    },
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

// The owners' outstanding balances summed up (meta "totals"). A database
// without the record counts it once when it is first asked for.
const totals = {
  name: 'totals',
  fields: {},
  keepsMeta: (id) => id === TOTALS_ID,
  async assign() {},
  noted(ctx, kind, id, before, after) {
    if (kind === 'owners') ctx.creditDelta = (ctx.creditDelta ?? 0) + creditOf(after) - creditOf(before);
  },
  async flush(tx, ctx, stamp) {
    if (!ctx.creditDelta) return;
    const found = await tx.objectStore('meta').get(TOTALS_ID);
    if (isTotals(found)) await putMeta(tx, TOTALS_ID, { ...found.value, creditSatang: found.value.creditSatang + ctx.creditDelta }, stamp);
  },
  rebuild: {
    follows: ['owners'],
    start: () => ({ credit: 0 }),
    add(acc, kind, record) {
      if (kind === 'owners') acc.credit += creditOf(record);
    },
    meta: (acc) => [{ id: TOTALS_ID, value: { creditSatang: acc.credit } }],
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
    if (!(ctx.rows && sameRow(ctx.rows.get(key), row))) ctx.rowChanges.set(key, row);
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
    for (const [n, entries] of byBucket) {
      const value = { ...((await meta.get(bucketId(n)))?.value ?? {}) };
      for (const [key, row] of entries) {
        if (row) value[key] = row;
        else delete value[key];
      }
      await putMeta(tx, bucketId(n), value, stamp);
    }
  },
  rebuild: {
    follows: INDEXED_KINDS,
    start: () => Array.from({ length: BUCKETS }, () => ({})),
    add(buckets, kind, record) {
      if (!INDEXED_KINDS.includes(kind)) return;
      const key = rowKey(kind, record.id);
      buckets[bucketOf(key)][key] = searchRow(kind, record);
    },
    meta: (buckets) => [
      ...buckets.map((value, n) => ({ id: bucketId(n), value })),
      { id: META.searchIndex, value: { buckets: BUCKETS } },
    ],
  },
};

export const DERIVED = Object.freeze([hn, queueNumber, totals, search]);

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
  return DERIVED.flatMap((d, i) => d.rebuild.meta(accs[i], stored));
}
