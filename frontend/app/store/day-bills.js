// The rows of a day's bills list, kept in the meta records
// "dayBills:YYYY-MM-DD" as {bills: {billId: row}}, a row holding what the
// list shows of a bill (LIST_FIELDS). Without them, every look at a day's
// list read each of the day's bills whole, with all of its lines: on a busy
// day that read grew with every sale.
// A day's record, once there, is exact: every change set that writes a bill
// (a sale, a payment of its balance, a void, a sale made on another PC)
// moves the rows of the bill's day, in the change set's own transaction. A
// day without a record (a database made before they were kept, a day not
// looked at yet, or a day whose record a rebuild set aside) is read from its
// bills the first time it is asked for, in one transaction that change sets
// wait for; a change set never starts a day's record on its own.

import { dayOfBill, keptDayValue, prefetchBillDays } from './day-records.js';

export const DAY_BILLS_PREFIX = 'dayBills:';

export const dayBillsId = (day) => DAY_BILLS_PREFIX + day;

// What the day's list shows of a bill, beside its id and its day.
const LIST_FIELDS = Object.freeze(['no', 'ownerId', 'totalSatang', 'status', 'dueSatang']);

// A bill's row: the fields it has of LIST_FIELDS, as they are.
function rowOf(bill) {
  const row = {};
  for (const field of LIST_FIELDS) if (Object.hasOwn(bill, field)) row[field] = bill[field];
  return row;
}

const isKept = (value) => value !== null && typeof value === 'object' && value.bills !== null && typeof value.bills === 'object';

// A day's rows as the list reads them: {id, date, ...row}.
const rowsOf = (day, value) => Object.entries(value.bills).map(([id, row]) => ({ id, date: day, ...row }));

// The record of a day made from all of its bills.
const dayBillsValue = (bills) => ({ bills: Object.fromEntries(bills.map((b) => [b.id, rowOf(b)])) });

/* The entry of store/derived.js. `readAhead(tx, id)` and `putMeta(tx, id,
   value, stamp, stored)` are derived.js's own. */
export function dayBillsEntry({ readAhead, putMeta }) {
  // ctx.dayBills: day -> Map(billId -> row, or null for a bill no longer of that day).
  const note = (ctx, day, id, row) => {
    ctx.dayBills ??= new Map();
    if (!ctx.dayBills.has(day)) ctx.dayBills.set(day, new Map());
    ctx.dayBills.get(day).set(id, row);
  };
  return {
    name: 'dayBills',
    fields: {},
    keepsMeta: (id) => id.startsWith(DAY_BILLS_PREFIX),
    // The day of a new bill is known at the start: its record is read while the change set is written.
    prefetch(tx, ctx, changes) {
      prefetchBillDays(tx, changes, ctx.dayBillsRead ??= new Map(), dayBillsId, readAhead);
    },
    async assign() {},
    noted(ctx, kind, id, before, after) {
      if (kind !== 'bills') return;
      const was = dayOfBill(before);
      const is = dayOfBill(after);
      if (was && was !== is) note(ctx, was, id, null);
      if (is) note(ctx, is, id, rowOf(after));
    },
    async flush(tx, ctx, stamp) {
      for (const [day, rows] of ctx.dayBills ?? []) {
        const id = dayBillsId(day);
        const found = await (ctx.dayBillsRead?.get(id) ?? tx.objectStore('meta').get(id));
        // A day not kept yet is read from its bills when it is first asked for.
        if (!isKept(found?.value)) continue;
        const bills = { ...found.value.bills };
        for (const [billId, row] of rows) {
          if (row) bills[billId] = row;
          else delete bills[billId];
        }
        await putMeta(tx, id, { bills }, stamp, found);
      }
      ctx.dayBills = null;
    },
    // A rebuild makes no day's rows (that would hold every bill's row at
    // once): it sets aside the records there are, and each day is read from
    // its bills again when it is next asked for.
    rebuild: {
      follows: [],
      start: () => null,
      add() {},
      meta: (acc, stored) => [...stored.keys()].filter((id) => String(id).startsWith(DAY_BILLS_PREFIX)).map((id) => ({ id, value: null })),
    },
  };
}

/* The rows of `day`'s bills ([{id, date, no, ownerId, totalSatang, status,
   dueSatang}], in no order) through an open idb database: its record, or,
   for a day without one, the day's bills read and the record written
   (day-records.js). */
export async function readDayBills(db, day, { readRecord, now, observe }) {
  return rowsOf(day, await keptDayValue(db, day, dayBillsId(day), { isKept, make: dayBillsValue, readRecord, now, observe }));
}
