/*
 * The vaccine fridge's temperature log: a morning and an evening reading a
 * day; vaccines keep between 2 and 8 °C, both ends included.
 */

import { daysInMonth, makeDate } from './dates.js';

export const FRIDGE_MIN_C = 2;
export const FRIDGE_MAX_C = 8;
export const READING_SLOTS = Object.freeze(['am', 'pm']);

/* A reading typed as text ("4.5", "4,5", "-1") as a number of degrees with
   at most one decimal, or null when it is not a temperature a fridge can
   show (outside -30 to 40 °C). */
export function parseReading(text) {
  if (typeof text !== 'string') return null;
  const t = text.trim().replace(',', '.');
  if (!/^-?\d{1,2}(\.\d)?$/.test(t)) return null;
  const n = Number(t);
  return n >= -30 && n <= 40 ? n : null;
}

// True for a reading outside 2–8 °C.
export const isOutOfRange = (celsius) => typeof celsius === 'number' && (celsius < FRIDGE_MIN_C || celsius > FRIDGE_MAX_C);

/* The month's log as rows for the printed table: one row per day of the
   month, {date, am, pm, bad: {am, pm}}, readings null where none was taken.
   readings: [{date, slot, celsius}]; a later reading of the same slot
   replaces an earlier one. */
export function monthTable(year, month, readings) {
  const byDay = new Map();
  for (const r of readings || []) {
    if (!r || !READING_SLOTS.includes(r.slot) || typeof r.celsius !== 'number') continue;
    if (!byDay.has(r.date)) byDay.set(r.date, {});
    byDay.get(r.date)[r.slot] = r.celsius;
  }
  const rows = [];
  for (let day = 1; day <= daysInMonth(year, month); day++) {
    const date = makeDate(year, month, day);
    const got = byDay.get(date) || {};
    const am = got.am ?? null;
    const pm = got.pm ?? null;
    rows.push({ date, am, pm, bad: { am: isOutOfRange(am), pm: isOutOfRange(pm) } });
  }
  return rows;
}

// Readings of a day that raise the alert banner (out of range).
export const alarmingReadings = (readings, date) => (readings || []).filter((r) => r && r.date === date && isOutOfRange(r.celsius));

/* The out-of-range readings nobody has acknowledged yet (no `ackAt`),
   newest first: the dashboard shows them until someone does. */
export const openAlarms = (readings) => (readings || [])
  .filter((r) => r && isOutOfRange(r.celsius) && !r.ackAt)
  .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : READING_SLOTS.indexOf(b.slot) - READING_SLOTS.indexOf(a.slot)));
