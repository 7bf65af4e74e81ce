// What the store keeps of a group of bills in one meta record (day-sales.js:
// a day's takings; day-bills.js: the rows of a day's list; pet-lines.js: an
// owner's bills cut to the lines that name a pet), made the first time the
// group is asked for and moved by change sets from then on.
import { deepEqual } from './basics.js';

export const dayOfBill = (bill) => (typeof bill?.date === 'string' && bill.date !== '' ? bill.date : null);

export const ownerOfBill = (bill) => (typeof bill?.ownerId === 'string' && bill.ownerId !== '' ? bill.ownerId : null);

/* Asks for the meta record `idOf(group)` of the group `groupOf(bill)` of
   each new bill in `changes` as a change set starts (`reads`: a Map id ->
   request, filled here; `readAhead(tx, id)` is derived.js's own): it is
   read while the change set is written. */
export function prefetchBillGroups(tx, changes, { reads, groupOf, idOf, readAhead }) {
  for (const c of changes) {
    const group = c.kind === 'bills' && c.op === 'put' ? groupOf(c.record) : null;
    if (!group) continue;
    const id = idOf(group);
    if (!reads.has(id)) reads.set(id, readAhead(tx, id));
  }
}

/* A rebuild that makes none of the records with ids starting with `prefix`
   (that would hold every bill's part at once): it sets aside those there
   are (value null), and each group is read from its bills again when it is
   next asked for. */
export const setAsideRebuild = (prefix) => ({
  follows: [],
  start: () => null,
  add() {},
  meta: (acc, stored) => [...stored.keys()].filter((id) => String(id).startsWith(prefix)).map((id) => ({ id, value: null })),
});

/* The value of the meta record `id` through an open idb database: the
   record read by `readRecord(id)` (checking who reads), or, when its value
   is not `isKept`, `make(bills)` of the bills under `key` in the bills'
   index `index`, read and written in one transaction over the bills and
   the meta records, which change sets wait for. `observe(kind, id,
   existing)` hears of that write as of any change set's. */
export async function keptBillsValue(db, id, { index, key, isKept, make, readRecord, now, observe }) {
  const found = await readRecord(id);
  if (isKept(found?.value)) return found.value;
  const tx = db.transaction(['bills', 'meta'], 'readwrite');
  const meta = tx.objectStore('meta');
  const stored = await meta.get(id);
  let value;
  if (isKept(stored?.value)) value = stored.value;
  else {
    value = make(await tx.objectStore('bills').index(index).getAll(IDBKeyRange.only(key)));
    const t = now();
    observe('meta', id, stored ?? null);
    meta.put({ ...(stored ?? {}), id, value, rev: (stored?.rev ?? 0) + 1, created: stored?.created ?? t, updated: t, by: 'store' });
  }
  await tx.done;
  return value;
}

/* The entry of store/derived.js that keeps, per group of bills (`groupOf(bill)`:
   a day, an owner), the meta record `prefix + group` {bills: {billId: part}},
   `partOf(bill)` of each of the group's bills (null: the bill is not listed).
   Every change set that writes a bill moves the record of the bill's group
   (and of the group it left), when that record is there; a group without
   one is read from its bills when it is first asked for (readBillGroup): a
   change set never starts a record on its own. A rebuild sets the records
   aside. `readAhead(tx, id)` and `putMeta(tx, id, value, stamp, stored)` are
   derived.js's own. */
export function billGroupEntry({ name, prefix, groupOf, partOf, readAhead, putMeta }) {
  const idOf = (group) => prefix + group;
  // ctx[name]: group -> Map(billId -> part, or null for a bill no longer listed there).
  const note = (ctx, group, id, part) => {
    ctx[name] ??= new Map();
    if (!ctx[name].has(group)) ctx[name].set(group, new Map());
    ctx[name].get(group).set(id, part);
  };
  const reads = (ctx) => (ctx[name + 'Read'] ??= new Map());
  return {
    name,
    fields: {},
    keepsMeta: (id) => id.startsWith(prefix),
    // The group of a new bill is known at the start: its record is read while the change set is written.
    prefetch(tx, ctx, changes) {
      prefetchBillGroups(tx, changes, { reads: reads(ctx), groupOf, idOf, readAhead });
    },
    async assign() {},
    noted(ctx, kind, id, before, after) {
      if (kind !== 'bills') return;
      const was = before ? groupOf(before) : null;
      const is = after ? groupOf(after) : null;
      if (was && was !== is) note(ctx, was, id, null);
      if (is) note(ctx, is, id, partOf(after));
    },
    async flush(tx, ctx, stamp) {
      for (const [group, parts] of ctx[name] ?? []) {
        const id = idOf(group);
        const found = await (reads(ctx).get(id) ?? tx.objectStore('meta').get(id));
        if (!isGroupValue(found?.value)) continue;
        const bills = { ...found.value.bills };
        let moved = false;
        for (const [billId, part] of parts) {
          const had = Object.hasOwn(bills, billId);
          if (part && !(had && deepEqual(bills[billId], part))) {
            bills[billId] = part;
            moved = true;
          } else if (!part && had) {
            delete bills[billId];
            moved = true;
          }
        }
        if (moved) await putMeta(tx, id, { bills }, stamp, found);
      }
      ctx[name] = null;
    },
    rebuild: setAsideRebuild(prefix),
  };
}

const isGroupValue = (value) => value !== null && typeof value === 'object' && value.bills !== null && typeof value.bills === 'object';

/* The parts of a group's bills, [{id, ...part}] in no order, through an open
   idb database (see keptBillsValue): its record, or the group's bills under
   `key` in the bills' index `index` read and the record made of them. */
export async function readBillGroup(db, id, { index, key, partOf, readRecord, now, observe }) {
  const make = (bills) => {
    const parts = {};
    for (const bill of bills) {
      const part = partOf(bill);
      if (part) parts[bill.id] = part;
    }
    return { bills: parts };
  };
  const value = await keptBillsValue(db, id, { index, key, isKept: isGroupValue, make, readRecord, now, observe });
  return Object.entries(value.bills).map(([billId, part]) => ({ id: billId, ...part }));
}
