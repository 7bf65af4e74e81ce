// The takings of each day that the day's figures show (the dashboard, the
// phones' view), kept in the meta records "daySales:YYYY-MM-DD" as
// {salesSatang, bills}: the total and the number of that day's bills,
// voided ones left out. Without them, every look at today's figures read
// every bill of the day with all its lines, which grows with a busy day.
// A day's record, once there, is exact: every change set that writes a bill
// moves the record of its day, and a rebuild or a restore makes them afresh
// for every day with bills. A day without a record (a database made before
// they were kept, or a day without sales so far) is counted from its bills
// the first time it is asked for, in one transaction that change sets wait
// for; a change set never starts a day's record on its own.

import { dayOfBill, keptBillsValue, prefetchBillGroups } from './bill-records.js';

export const DAY_SALES_PREFIX = 'daySales:';

export const daySalesId = (day) => DAY_SALES_PREFIX + day;

const satangOf = (bill) => (Number.isSafeInteger(bill?.totalSatang) ? bill.totalSatang : 0);

/* What one bill adds to its day: {day, salesSatang, bills}, nothing for a
   voided bill (its day is still named), or null for a bill without a day. */
function shareOf(bill) {
  if (!dayOfBill(bill)) return null;
  if (bill.status === 'void') return { day: bill.date, salesSatang: 0, bills: 0 };
  return { day: bill.date, salesSatang: satangOf(bill), bills: 1 };
}

// The takings of a day from all of its bills.
export function countDaySales(bills) {
  const out = { salesSatang: 0, bills: 0 };
  for (const bill of bills) {
    const share = shareOf(bill);
    if (!share) continue;
    out.salesSatang += share.salesSatang;
    out.bills += share.bills;
  }
  return out;
}

const isDayValue = (v) => Number.isSafeInteger(v?.salesSatang) && Number.isSafeInteger(v?.bills);

/* The entry of store/derived.js. `readAhead(tx, id)` and `putMeta(tx, id,
   value, stamp, stored)` are derived.js's own. */
export function daySalesEntry({ readAhead, putMeta }) {
  const move = (ctx, share, sign) => {
    if (!share) return;
    ctx.daySales ??= new Map();
    const moved = ctx.daySales.get(share.day) ?? { salesSatang: 0, bills: 0 };
    moved.salesSatang += sign * share.salesSatang;
    moved.bills += sign * share.bills;
    ctx.daySales.set(share.day, moved);
  };
  return {
    name: 'daySales',
    fields: {},
    keepsMeta: (id) => id.startsWith(DAY_SALES_PREFIX),
    // The day of a new bill is known at the start: its record is read while the change set is written.
    prefetch(tx, ctx, changes) {
      prefetchBillGroups(tx, changes, { reads: ctx.daySalesRead ??= new Map(), groupOf: dayOfBill, idOf: daySalesId, readAhead });
    },
    async assign() {},
    noted(ctx, kind, id, before, after) {
      if (kind !== 'bills') return;
      move(ctx, shareOf(before), -1);
      move(ctx, shareOf(after), 1);
    },
    async flush(tx, ctx, stamp) {
      for (const [day, moved] of ctx.daySales ?? []) {
        if (!moved.salesSatang && !moved.bills) continue;
        const id = daySalesId(day);
        const found = await (ctx.daySalesRead?.get(id) ?? tx.objectStore('meta').get(id));
        // A day not kept yet is counted from its bills when it is first asked for.
        if (!isDayValue(found?.value)) continue;
        const value = { salesSatang: found.value.salesSatang + moved.salesSatang, bills: found.value.bills + moved.bills };
        await putMeta(tx, id, value, stamp, found);
      }
      ctx.daySales = null;
    },
    rebuild: {
      follows: ['bills'],
      start: () => new Map(),
      add(days, kind, record) {
        if (kind !== 'bills') return;
        const share = shareOf(record);
        if (!share) return;
        const day = days.get(share.day) ?? { salesSatang: 0, bills: 0 };
        day.salesSatang += share.salesSatang;
        day.bills += share.bills;
        days.set(share.day, day);
      },
      meta: (days) => [...days].map(([day, value]) => ({ id: daySalesId(day), value })),
    },
  };
}

/* The takings of `day` ({salesSatang, bills}) through an open idb database:
   its record, or, for a day without one, the day's bills counted and the
   record written in one transaction over the bills and the meta records.
   `observe(kind, id, existing)` hears of that write as of any change set's. */
export async function readDaySales(db, day, { readRecord, now, observe }) {
  const value = await keptBillsValue(db, daySalesId(day), { index: 'date', key: day, isKept: isDayValue, make: countDaySales, readRecord, now, observe });
  return { salesSatang: value.salesSatang, bills: value.bills };
}
