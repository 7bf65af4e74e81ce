// Running totals that screens show without reading whole stores, kept in
// the meta record "totals": the owners' outstanding balances (creditSatang)
// and the number of owners (owners). Every change set that touches an owner
// moves them; a rebuild or a restore makes them afresh. A database whose
// record lacks one of them (made before it was kept) counts it once, in one
// transaction, the first time it is asked for.

export const TOTALS_ID = 'totals';

export const TOTAL_FIELDS = Object.freeze(['creditSatang', 'owners']);

// The outstanding balance an owner record adds to the total.
export const creditOf = (owner) => (owner && Number.isSafeInteger(owner.creditSatang) ? owner.creditSatang : 0);

// Whether the stored totals record keeps `field`.
export const hasTotal = (record, field) => Number.isSafeInteger(record?.value?.[field]);

/* The totals of `fields` counted from the owners, read through an open
   transaction (idb wrapper) that includes the owners store. */
export async function countTotals(tx, fields) {
  const owners = tx.objectStore('owners');
  const out = {};
  if (fields.includes('creditSatang')) {
    let sum = 0;
    for (let c = await owners.openCursor(); c; c = await c.continue()) sum += creditOf(c.value);
    out.creditSatang = sum;
  }
  if (fields.includes('owners')) out.owners = await owners.count();
  return out;
}

/* The stored totals `value` moved by `deltas` ({field: change}); a field the
   value does not keep yet stays out (it is counted when first asked for).
   Null when nothing moves. */
export function movedTotals(value, deltas) {
  const moved = Object.entries(deltas).filter(([field, by]) => by && Number.isSafeInteger(value?.[field]));
  if (!moved.length) return null;
  const out = { ...value };
  for (const [field, by] of moved) out[field] += by;
  return out;
}
