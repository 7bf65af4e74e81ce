// What the store keeps per day of the day's bills (day-sales.js: the
// takings; day-bills.js: the rows of the day's list), in meta records made
// the first time a day is asked for and moved by change sets from then on.

export const dayOfBill = (bill) => (typeof bill?.date === 'string' && bill.date !== '' ? bill.date : null);

/* Asks for the meta record `idOf(day)` of each day of a new bill in
   `changes` as a change set starts (`reads`: a Map id -> request, filled
   here; `readAhead(tx, id)` is derived.js's own): it is read while the
   change set is written. */
export function prefetchBillDays(tx, changes, reads, idOf, readAhead) {
  for (const c of changes) {
    const day = c.kind === 'bills' && c.op === 'put' ? dayOfBill(c.record) : null;
    if (!day) continue;
    const id = idOf(day);
    if (!reads.has(id)) reads.set(id, readAhead(tx, id));
  }
}

/* The value of a day's meta record `id` through an open idb database: the
   record read by `readRecord(id)` (checking who reads), or, when its value
   is not `isKept`, `make(the day's bills)` read and written in one
   transaction over the bills and the meta records, which change sets wait
   for. `observe(kind, id, existing)` hears of that write as of any change
   set's. */
export async function keptDayValue(db, day, id, { isKept, make, readRecord, now, observe }) {
  const found = await readRecord(id);
  if (isKept(found?.value)) return found.value;
  const tx = db.transaction(['bills', 'meta'], 'readwrite');
  const meta = tx.objectStore('meta');
  const stored = await meta.get(id);
  let value;
  if (isKept(stored?.value)) value = stored.value;
  else {
    value = make(await tx.objectStore('bills').index('date').getAll(IDBKeyRange.only(day)));
    const t = now();
    observe('meta', id, stored ?? null);
    meta.put({ ...(stored ?? {}), id, value, rev: (stored?.rev ?? 0) + 1, created: stored?.created ?? t, updated: t, by: 'store' });
  }
  await tx.done;
  return value;
}
