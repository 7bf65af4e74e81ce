// Replacing every record of the clinic at once (a restore). The records are
// written as they were saved (their stamps kept), in ONE transaction over all
// stores, so a failure half-way leaves the previous records untouched. What
// the store works out itself (store/derived.js) is made afresh from them
// inside the same transaction.
import { unwrap } from 'idb';
import { KINDS } from './schema.js';
import { plainProblem } from './plain.js';
import { isKeptMeta, rebuiltMeta } from './derived.js';

// Meta records that are derived from the others and never taken from outside.
export const isDerivedMeta = isKeptMeta;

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

// Writes the replacement into `tx` (an idb readwrite transaction over all
// KINDS) and resolves once the transaction has completed.
export async function writeReplacement(tx, stores, { now, actor }) {
  const raw = unwrap(tx);
  for (const kind of KINDS) raw.objectStore(kind).clear();
  // Kept meta records of the file (its H.N. counter) only inform the rebuild.
  const fileMeta = new Map();
  const records = [];
  for (const kind of KINDS) {
    const target = raw.objectStore(kind);
    for (const record of stores[kind] || []) {
      if (kind === 'meta' && isKeptMeta(record.id)) {
        fileMeta.set(record.id, record);
        continue;
      }
      target.put(record);
      records.push([kind, record]);
    }
  }
  const meta = raw.objectStore('meta');
  const t = now();
  for (const { id, value } of rebuiltMeta(records, fileMeta)) {
    meta.put({ ...(fileMeta.get(id) ?? {}), id, value, rev: (fileMeta.get(id)?.rev ?? 0) + 1, created: fileMeta.get(id)?.created ?? t, updated: t, by: actor });
  }
  try {
    await tx.done;
  } catch (err) {
    // The request that failed (a unique index) says more than the abort it caused.
    throw raw.error ?? err;
  }
}
