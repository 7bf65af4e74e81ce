// Replacing every record of the clinic at once (a restore). The records are
// written as they were saved (their stamps kept), in ONE transaction over all
// stores, so a failure half-way leaves the previous records untouched. What
// the store derives from the records (the search index, the running totals,
// the H.N. sequence) is made afresh from them inside the same transaction.
import { unwrap } from 'idb';
import { KINDS, META } from './schema.js';
import { plainProblem } from './plain.js';
import { BUCKETS, BUCKET_PREFIX, bucketId, bucketOf, rowKey, searchRow } from './search-index.js';
import { TOTALS_ID, creditOf } from './totals.js';
import { parseHn } from '../rules/hn.js';

// Meta records that are derived from the others and never taken from outside.
export const isDerivedMeta = (id) => id === META.searchIndex || id === TOTALS_ID || String(id).startsWith(BUCKET_PREFIX);

// Checks the argument of replaceAll: {kind: [records]} with known kinds and
// plain records that carry an id. Returns a problem text or null.
export function replaceProblem(stores) {
  if (!stores || typeof stores !== 'object' || Array.isArray(stores)) return 'stores is {kind: [records]}';
  for (const [kind, records] of Object.entries(stores)) {
    if (!KINDS.includes(kind)) return `unknown record kind: ${kind}`;
    if (!Array.isArray(records)) return `${kind} is not an array`;
    for (let i = 0; i < records.length; i++) {
      const r = records[i];
      if (!r || typeof r !== 'object' || Array.isArray(r)) return `${kind}[${i}] is not a record`;
      if (typeof r.id !== 'string' || r.id === '') return `${kind}[${i}] has no id`;
      const problem = plainProblem(r, `${kind}[${i}]`);
      if (problem) return problem;
    }
  }
  return null;
}

/* What the store derives from the records (the search index, the running
   total of balances, the H.N. sequence), worked out as records are added one
   by one (a replacement, or a restore streaming into a staging copy) and
   written at the end. */
export function derivedBuilder() {
  const buckets = Array.from({ length: BUCKETS }, () => ({}));
  let rowCount = 0;
  let credit = 0;
  let lastHn = 0;
  let counters = null;
  return {
    // Whether `record` of `kind` is stored as it is (false: derived, made afresh).
    add(kind, record) {
      if (kind === 'meta' && isDerivedMeta(record.id)) return false;
      if (kind === 'meta' && record.id === META.counters) {
        counters = record;
        return false;
      }
      if (kind === 'owners' || kind === 'pets') {
        const key = rowKey(kind, record.id);
        buckets[bucketOf(key)][key] = searchRow(kind, record);
        rowCount++;
      }
      if (kind === 'owners') credit += creditOf(record);
      if (kind === 'pets') lastHn = Math.max(lastHn, parseHn(record.hn) ?? 0);
      return true;
    },
    // Puts the derived meta records into `meta` (an IDBObjectStore).
    write(meta, { now, actor }) {
      const t = now();
      const stamp = { created: t, updated: t, by: actor };
      for (let n = 0; n < BUCKETS; n++) meta.put({ id: bucketId(n), value: buckets[n], ...stamp });
      meta.put({ id: META.searchIndex, value: { buckets: BUCKETS, rows: rowCount }, ...stamp });
      meta.put({ id: TOTALS_ID, value: { creditSatang: credit }, ...stamp });
      // The H.N. sequence never falls back behind a number already given.
      const value = counters && counters.value && typeof counters.value === 'object' ? counters.value : {};
      const hn = Math.max(Number.isSafeInteger(value.hn) ? value.hn : 0, lastHn);
      meta.put({ ...(counters ?? stamp), id: META.counters, value: { ...value, hn } });
      return { buckets, rowCount };
    },
  };
}

// Writes the replacement into `tx` (an idb readwrite transaction over all
// KINDS) and resolves once the transaction has completed.
export async function writeReplacement(tx, stores, { now, actor }) {
  const raw = unwrap(tx);
  for (const kind of KINDS) raw.objectStore(kind).clear();
  const derived = derivedBuilder();
  for (const kind of KINDS) {
    const target = raw.objectStore(kind);
    for (const record of stores[kind] || []) if (derived.add(kind, record)) target.put(record);
  }
  const written = derived.write(raw.objectStore('meta'), { now, actor });
  try {
    await tx.done;
  } catch (err) {
    // The request that failed (a unique index) says more than the abort it caused.
    throw raw.error ?? err;
  }
  return written;
}
