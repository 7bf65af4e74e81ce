/*
 * Due state of vaccinations and dewormings, and the order in which a pet's
 * vaccine rows are shown.
 */

import { isValidDate, daysBetween } from './dates.js';

// A next dose this many days ahead (or fewer) is "soon".
export const DUE_SOON_DAYS = 14;

/* "late" when nextDue is before today, "soon" when it is within
   DUE_SOON_DAYS from today (today itself included), else "" (also for an
   empty or invalid nextDue). */
export function dueState(nextDue, today) {
  if (!isValidDate(nextDue) || !isValidDate(today)) return '';
  const days = daysBetween(today, nextDue);
  if (days < 0) return 'late';
  if (days <= DUE_SOON_DAYS) return 'soon';
  return '';
}

function text(v) {
  return typeof v === 'string' ? v : '';
}

function codeOrder(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function number(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/* Order of vaccine rows: newest date given first; on the same day the later
   recorded first, then by product name and id, so the order never depends on
   the order the store returned. Works on vaccine records and on phone rows
   ({name, date}). */
export function compareVaccineRows(a, b) {
  const byDate = codeOrder(text(b.date), text(a.date));
  if (byDate !== 0) return byDate;
  const byCreated = number(b.created) - number(a.created);
  if (byCreated !== 0) return byCreated;
  const byName = text(a.product ?? a.name).localeCompare(text(b.product ?? b.name), 'th');
  if (byName !== 0) return byName;
  return codeOrder(text(a.id), text(b.id));
}

// A sorted copy of vaccine rows (see compareVaccineRows); the input is not changed.
export function sortVaccineRows(rows) {
  return [...rows].sort(compareVaccineRows);
}
