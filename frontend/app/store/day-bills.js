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
// wait for (bill-records.js).
import { billGroupEntry, dayOfBill, readBillGroup } from './bill-records.js';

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

// The entry of store/derived.js (`readAhead` and `putMeta` are derived.js's own).
export const dayBillsEntry = ({ readAhead, putMeta }) => billGroupEntry({
  name: 'dayBills', prefix: DAY_BILLS_PREFIX, groupOf: dayOfBill, partOf: rowOf, readAhead, putMeta,
});

/* The rows of `day`'s bills ([{id, date, no, ownerId, totalSatang, status,
   dueSatang}], in no order, voided ones too) through an open idb database. */
export async function readDayBills(db, day, { readRecord, now, observe }) {
  const rows = await readBillGroup(db, dayBillsId(day), { index: 'date', key: day, partOf: rowOf, readRecord, now, observe });
  return rows.map((row) => ({ ...row, date: day }));
}
