// Running totals the dashboard shows without reading whole stores: kept in
// the meta record "totals" and moved by every change set that touches an
// owner. A database that has no such record yet (made before it existed)
// counts it once, in one transaction, the first time it is asked for.

export const TOTALS_ID = 'totals';

// The outstanding balance an owner record adds to the total.
export const creditOf = (owner) => (owner && Number.isSafeInteger(owner.creditSatang) ? owner.creditSatang : 0);

export const isTotals = (record) => !!record && !!record.value && Number.isSafeInteger(record.value.creditSatang);

// Sum of the owners' balances, read through a cursor of an open transaction
// (idb wrapper) that includes the owners store.
export async function countCredit(tx) {
  let sum = 0;
  for (let c = await tx.objectStore('owners').openCursor(); c; c = await c.continue()) sum += creditOf(c.value);
  return sum;
}
