/*
 * The reminder lookup's shape: the current dose of each pet and product
 * (see currentDoses) and the reminders marked done, filed by week of their
 * date in meta records, so that the reminders' window (90 days back, 14
 * ahead) reads some sixteen records in one request instead of thousands of
 * vaccine rows. The store keeps the records (store/reminder-index.js); the
 * reads find them with these names. Pure functions: no store access here.
 *
 * A week record: {doses: {doseKey: dose}, marks: {reminder id: 1}}, under
 * WEEK_PREFIX + the week's first day. A dose is the part of a vaccine row a
 * reminder is made from.
 */

import { dateFromDayNumber, dayNumber, isValidDate } from './dates.js';
import { reminderId } from './reminders.js';

// The meta record whose presence says the lookup is complete.
export const REMINDER_INDEX_ID = 'reminderIndex';
export const WEEK_PREFIX = 'reminderIndex:';
/* The doses of each day, per week record: {weeks: {week id: {date: n}}}
   those not marked done and {done: {week id: {date: n}}} those marked, so
   that the count of open reminders (the navigation's badge, the phones'
   view) and the reminder screen's filters read one small record instead of
   the weeks' doses. */
export const COUNTS_ID = 'reminderCounts';

// Day number 4 (1970-01-05) is a Monday: weeks run Monday to Sunday.
const FIRST_MONDAY = 4;

// The id of the week record that files `date` (a valid "YYYY-MM-DD").
export function weekId(date) {
  const n = dayNumber(date);
  return WEEK_PREFIX + dateFromDayNumber(n - ((((n - FIRST_MONDAY) % 7) + 7) % 7));
}

// The key range of the week records that file the days from..to.
export const weekRange = (from, to) => ({ from: weekId(from), to: weekId(to) });

const text = (v) => (typeof v === 'string' ? v : '');

// A vaccine row's part that a reminder needs, or null for a row the lookup
// leaves out (no pet, or no valid next-dose date).
export function doseOf(row) {
  if (!row || typeof row.petId !== 'string' || row.petId === '' || !isValidDate(row.nextDue)) return null;
  return {
    id: row.id, petId: row.petId, ownerId: text(row.ownerId), product: text(row.product),
    kind: text(row.kind), date: text(row.date), nextDue: row.nextDue,
  };
}

export const sameDose = (a, b) => (a === null || b === null ? a === b
  : ['id', 'petId', 'ownerId', 'product', 'kind', 'date', 'nextDue'].every((f) => a[f] === b[f]));

// The date a reminder id ends with (its dose's or appointment's date), or null.
export function markDate(reminderId) {
  const id = text(reminderId);
  const date = id.slice(id.lastIndexOf('|') + 1);
  return isValidDate(date) ? date : null;
}

export const emptyWeek = () => ({ doses: {}, marks: {} });

// A stored week record's value as a week (a damaged one reads as empty).
export function weekOf(value) {
  const ok = (part) => value && typeof value[part] === 'object' && value[part] !== null && !Array.isArray(value[part]);
  return { doses: ok('doses') ? value.doses : {}, marks: ok('marks') ? value.marks : {} };
}

const isDoneIn = (week, dose) => !!week.marks[reminderId.vaccine(dose)];

// The doses of a week counted by their date ({date: n}): those not marked
// done (`done` false) or those marked.
export function dosesByDay(week, done) {
  const out = {};
  for (const dose of Object.values(week.doses)) {
    if (isDoneIn(week, dose) !== done) continue;
    out[dose.nextDue] = (out[dose.nextDue] ?? 0) + 1;
  }
  return out;
}

// The day counts of a set of weeks as the counts record keeps them (weeks
// with no dose of a part left out): {weeks, done}.
export function countsOfWeeks(weeks) {
  const counts = { weeks: {}, done: {} };
  for (const [id, week] of weeks) {
    for (const [part, done] of [['weeks', false], ['done', true]]) {
      const days = dosesByDay(week, done);
      if (Object.keys(days).length) counts[part][id] = days;
    }
  }
  return counts;
}

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

/* One part of a counts record's value (`weeks`: open doses, `done`: marked
   ones) as {week id: {date: n}}, or null when the record has no such part
   (made before the store counted it). */
export function countedPart(counts, part) {
  return isObject(counts) && isObject(counts[part]) ? counts[part] : null;
}

// The doses counted in `days` (a part, see countedPart) due from..to, in
// total and up to the end of each week ([[week id, running total]], weeks
// in order): what tells how many weeks hold the first n of them.
export function dosesBetween(days, from, to) {
  const [first, last] = [weekId(from), weekId(to)];
  const running = [];
  let n = 0;
  for (const week of Object.keys(days ?? {}).filter((w) => w >= first && w <= last).sort()) {
    const inWeek = days[week];
    if (!isObject(inWeek)) continue;
    for (const [date, k] of Object.entries(inWeek)) if (date >= from && date <= to && Number.isSafeInteger(k)) n += k;
    running.push([week, n]);
  }
  return { total: n, running };
}

// The open doses counted in `counts` (a COUNTS_ID value) due from..to.
export const openDosesBetween = (counts, from, to) => dosesBetween(countedPart(counts, 'weeks'), from, to).total;
