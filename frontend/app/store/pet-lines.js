// An owner's bills cut to what a pet's record shows of them: the bills
// whose lines name a pet, each as {no, date, at, status, lines} with only
// those lines ({petId, productId, name, qty, unit}), kept in the meta
// records "petLines:<ownerId>" as {bills: {billId: bill cut}}. Without them,
// every look at a pet's record read each of its owner's bills whole, with
// all of their lines: an owner who buys often made every one of their pets'
// records slower.
// An owner's record, once there, is exact: every change set that writes a
// bill moves the record of the bill's owner (and of the owner it left), in
// the change set's own transaction; an owner without one is read from their
// bills the first time it is asked for (bill-records.js).
import { billGroupEntry, ownerOfBill, readBillGroup } from './bill-records.js';

export const PET_LINES_PREFIX = 'petLines:';

export const petLinesId = (ownerId) => PET_LINES_PREFIX + ownerId;

const BILL_FIELDS = Object.freeze(['no', 'date', 'at', 'status']);
const LINE_FIELDS = Object.freeze(['petId', 'productId', 'name', 'qty', 'unit']);

const picked = (record, fields) => {
  const out = {};
  for (const field of fields) if (Object.hasOwn(record, field)) out[field] = record[field];
  return out;
};

// A bill cut to its lines that name a pet, or null for a bill without one.
function petPartOf(bill) {
  const lines = (Array.isArray(bill.lines) ? bill.lines : []).filter((l) => typeof l?.petId === 'string' && l.petId !== '');
  return lines.length ? { ...picked(bill, BILL_FIELDS), lines: lines.map((l) => picked(l, LINE_FIELDS)) } : null;
}

// The entry of store/derived.js (`readAhead` and `putMeta` are derived.js's own).
export const petLinesEntry = ({ readAhead, putMeta }) => billGroupEntry({
  name: 'petLines', prefix: PET_LINES_PREFIX, groupOf: ownerOfBill, partOf: petPartOf, readAhead, putMeta,
});

/* The bills of `ownerId` that name a pet in a line, [{id, no, date, at,
   status, lines}] with only those lines, in no order, voided ones too,
   through an open idb database. */
export const readPetLines = (db, ownerId, { readRecord, now, observe }) => readBillGroup(db, petLinesId(ownerId), {
  index: 'ownerId', key: ownerId, partOf: petPartOf, readRecord, now, observe,
});
