// Replacing every record of the clinic at once (a restore). The records are
// written as they were saved (their stamps kept), in ONE transaction over all
// stores, so a failure half-way leaves the previous records untouched. What
// the store works out itself (store/derived.js) is made afresh from them
// inside the same transaction.
import { unwrap } from 'idb';
import { KINDS, META } from './schema.js';
import { plainProblem } from './plain.js';
import { DERIVED, isKeptMeta, metaOfRebuild } from './derived.js';

// Meta records made afresh from the others, which a backup need not carry.
// The H.N. counter travels with the records, so that the sequence never falls
// back behind a number given to a pet deleted since.
export const isDerivedMeta = (id) => isKeptMeta(id) && id !== META.counters;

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

/* What the store works out itself (the registry of store/derived.js), made
   afresh as records are added one by one: a replacement, or a restore
   streaming into a staging copy. The kept meta records of the file (its
   counters) only inform the rebuild; the rest is written at the end.
   `liveCounters` is the counters record's value of the records being
   replaced: bill numbers already given (and printed on receipts) are never
   given again, even when the file is older than the last bill. */
export function derivedBuilder({ liveCounters = null } = {}) {
  const accs = DERIVED.map((d) => d.rebuild.start());
  const fileMeta = new Map();
  return {
    // Whether `record` of `kind` is stored as it is (false: kept by the store, made afresh).
    add(kind, record) {
      if (kind === 'meta' && isKeptMeta(record.id)) {
        fileMeta.set(record.id, record);
        return false;
      }
      DERIVED.forEach((d, i) => d.rebuild.add(accs[i], kind, record));
      return true;
    },
    // Puts the kept meta records into `meta` (an IDBObjectStore).
    write(meta, { now, actor }) {
      const t = now();
      const stored = withBillFloor(fileMeta, liveCounters);
      for (const { id, value } of metaOfRebuild(accs, stored)) {
        const old = fileMeta.get(id);
        meta.put({ ...(old ?? {}), id, value, rev: (old?.rev ?? 0) + 1, created: old?.created ?? t, updated: t, by: actor });
      }
    },
  };
}

// The file's meta records with the bill counter raised to the live one's.
function withBillFloor(fileMeta, liveCounters) {
  const live = Number.isSafeInteger(liveCounters?.bill) ? liveCounters.bill : 0;
  const record = fileMeta.get(META.counters);
  const value = record?.value && typeof record.value === 'object' ? record.value : {};
  if (!(live > (Number.isSafeInteger(value.bill) ? value.bill : 0))) return fileMeta;
  return new Map([...fileMeta, [META.counters, { ...(record ?? { id: META.counters }), value: { ...value, bill: live } }]]);
}

// Writes the replacement into `tx` (an idb readwrite transaction over all
// KINDS) and resolves once the transaction has completed.
export async function writeReplacement(tx, stores, { now, actor }) {
  const raw = unwrap(tx);
  const liveCounters = (await tx.objectStore('meta').get(META.counters))?.value ?? null;
  for (const kind of KINDS) raw.objectStore(kind).clear();
  const derived = derivedBuilder({ liveCounters });
  for (const kind of KINDS) {
    const target = raw.objectStore(kind);
    for (const record of stores[kind] || []) if (derived.add(kind, record)) target.put(record);
  }
  derived.write(raw.objectStore('meta'), { now, actor });
  try {
    await tx.done;
  } catch (err) {
    // The request that failed (a unique index) says more than the abort it caused.
    throw raw.error ?? err;
  }
}
