/*
 * Client reminders: vaccinations and dewormings coming due or overdue, and
 * tomorrow's appointments, with the message the clinic sends for each.
 *
 * A reminder's id names what it reminds of and when (the vaccine row and its
 * next-dose date, the appointment and its date), so marking it done holds for
 * that date only: a dose moved to another date, or a new appointment, is a
 * new reminder.
 */

import { addDays, isValidDate } from './dates.js';
import { dueState } from './due.js';

export const REMINDER_KINDS = Object.freeze(['vaccine', 'deworm', 'appointment']);

// Overdue doses further back than this are no longer reminded of.
export const OVERDUE_DAYS_SHOWN = 90;

const text = (v) => (typeof v === 'string' ? v : '');

export const reminderId = {
  vaccine: (row) => `vac|${row.id}|${row.nextDue}`,
  appointment: (appt) => `appt|${appt.id}|${appt.date}`,
};

// Rows of one pet and product replace each other: the key they share.
export const doseKey = (row) => `${row.petId}|${text(row.product)}`;

/* Whether the vaccine row `row` replaces `had` (same pet and product) as the
   dose reminded of: given on a later day, or on the same day with the later
   next dose; rows alike in both keep the smaller id, so the choice never
   depends on the order the rows were read in. */
export function replacesDose(row, had) {
  if (!had) return true;
  const [date, hadDate] = [text(row.date), text(had.date)];
  if (date !== hadDate) return date > hadDate;
  if (row.nextDue !== had.nextDue) return row.nextDue > had.nextDue;
  return text(row.id) < text(had.id);
}

/* The current dose of each pet and product among vaccine rows: Map doseKey
   -> row. A row without a valid next-dose date reminds of nothing and
   replaces nothing. */
export function currentDoses(rows) {
  const current = new Map();
  for (const row of rows) {
    if (!row || !isValidDate(row.nextDue)) continue;
    const key = doseKey(row);
    if (replacesDose(row, current.get(key))) current.set(key, row);
  }
  return current;
}

/* Reminders on `today` (YYYY-MM-DD), soonest first, each
   {id, kind, state: 'late'|'soon'|'tomorrow', date, time, petId, ownerId, subject, done}.
   vaccines: vaccine rows ({id, petId, product, kind: 'vaccine'|'deworm', nextDue});
   only the newest row of a pet and product counts (an earlier dose that a
   later one replaced is not reminded of). appointments: {id, petId, date,
   time, reason, status}; a cancelled one is left out. done: set of reminder
   ids marked done. */
export function dueReminders({ vaccines = [], appointments = [], today, done = new Set() }) {
  return remindersOfDoses({ doses: currentDoses(vaccines).values(), appointments, today, done });
}

const codeOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/* The same from the current doses alone (`doses`: at most one vaccine row
   of each pet and product, as currentDoses chooses them), e.g. from the
   store's reminder lookup. Same-day reminders are ordered by time, then by
   id in code order (ids and times are ASCII: a collator would only cost). */
export function remindersOfDoses({ doses = [], appointments = [], today, done = new Set() }) {
  if (!isValidDate(today)) return [];
  const out = [];
  const oldest = addDays(today, -OVERDUE_DAYS_SHOWN);
  for (const row of doses) {
    if (row.nextDue < oldest) continue;
    const state = dueState(row.nextDue, today);
    if (!state) continue;
    const id = reminderId.vaccine(row);
    out.push({
      id, kind: row.kind === 'deworm' ? 'deworm' : 'vaccine', state, date: row.nextDue, time: '',
      petId: row.petId, ownerId: row.ownerId ?? '', subject: text(row.product), done: done.has(id),
    });
  }
  const tomorrow = addDays(today, 1);
  for (const appt of appointments) {
    if (!appt || appt.date !== tomorrow || appt.status === 'cancelled') continue;
    const id = reminderId.appointment(appt);
    out.push({
      id, kind: 'appointment', state: 'tomorrow', date: appt.date, time: text(appt.time),
      petId: appt.petId, ownerId: appt.ownerId ?? '', subject: text(appt.reason), done: done.has(id),
    });
  }
  out.sort((a, b) => codeOrder(a.date, b.date) || codeOrder(a.time, b.time) || codeOrder(a.id, b.id));
  return out;
}

// The number shown on the navigation badge and in the phones' view.
export const openReminderCount = (reminders) => reminders.filter((r) => !r.done).length;

/* The reminder screen's filters: those not done (all, overdue, due soon,
   tomorrow's appointments) and those done. */
export const REMINDER_FILTERS = Object.freeze(['open', 'late', 'soon', 'tomorrow', 'done']);

export const matchesFilter = (r, filter) => (filter === 'done' ? r.done : !r.done && (filter === 'open' || r.state === filter));

// How many reminders of `list` each filter holds: {filter: n}.
export const filterCounts = (list) => Object.fromEntries(REMINDER_FILTERS.map((f) => [f, list.filter((r) => matchesFilter(r, f)).length]));

/* A message from the clinic's template: {name} placeholders among
   `values`' keys are replaced by their text; any other brace text stays as it
   was typed, so a template can never pull in anything but these values. */
export function fillTemplate(template, values) {
  return text(template).replace(/\{([a-z]+)\}/g, (whole, key) => (Object.hasOwn(values, key) ? text(values[key]) : whole));
}

/* The clinic's LINE official account as a short link, typed in the
   settings: {value: 'https://lin.ee/...'} ("lin.ee/abc" gains its https),
   {value: ''} for none, or {error: 'lineOa'} for anything else. Only that
   host: the desktop program opens no other chat links. */
export function readLineOaLink(text) {
  const typed = String(text ?? '').trim();
  if (typed === '') return { value: '' };
  const m = /^(?:https:\/\/)?lin\.ee\/([A-Za-z0-9_\-]{1,64})\/?$/i.exec(typed);
  return m ? { value: `https://lin.ee/${m[1]}` } : { error: 'lineOa' };
}
