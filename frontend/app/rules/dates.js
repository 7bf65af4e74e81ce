/*
 * Calendar dates of the clinic.
 *
 * A calendar date is a "YYYY-MM-DD" text in the clinic's own calendar; it has
 * no time of day and no time zone. All arithmetic on such dates goes through
 * a day number (days since 1970-01-01 in the proleptic Gregorian calendar) so
 * daylight-saving changes or the host's time zone can never shift a date.
 * Thai display uses the Buddhist-era year through Intl, never a hand-made
 * month table.
 */

import { steadyWallTime } from './time-zones.js';

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_PATTERN = /^(\d{2}):(\d{2})$/;
const DAY_MS = 86400000;

export const CLINIC_TIME_ZONE = 'Asia/Bangkok';

// The calendar is forced explicitly: a "th-TH" default could differ between engines.
const THAI_LOCALE = 'th-TH-u-ca-buddhist-nu-latn';
const ENGLISH_LOCALE = 'en-GB-u-ca-gregory-nu-latn';

const formatters = new Map();
function formatterFor(locale, options) {
  const key = locale + JSON.stringify(options);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, f);
  }
  return f;
}

/* Splits a date text into numbers, or null when the text is not a date
   that exists (month 13, 2025-02-29, year 0000 ...). */
function dateParts(text) {
  if (typeof text !== 'string') return null;
  const m = DATE_PATTERN.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (year < 1 || month < 1 || month > 12 || day < 1) return null;
  if (day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

function isLeapYear(year) {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

// Number of days in a month (month 1 to 12) of a year.
export function daysInMonth(year, month) {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

function utcDate(year, month, day) {
  const d = new Date(0);
  d.setUTCFullYear(year, month - 1, day);
  d.setUTCHours(0, 0, 0, 0);
  return d;
}

function pad(n, width) {
  return String(n).padStart(width, '0');
}

function dateText(year, month, day) {
  return pad(year, 4) + '-' + pad(month, 2) + '-' + pad(day, 2);
}

function requireDate(text, what) {
  const parts = dateParts(text);
  if (!parts) throw new RangeError(`${what}: not a calendar date: ${String(text)}`);
  return parts;
}

// True when text is "YYYY-MM-DD" and that day exists in the calendar.
export function isValidDate(text) {
  return dateParts(text) !== null;
}

// Splits a valid date into {year, month, day} (numbers), or null.
export function parseDate(text) {
  return dateParts(text);
}

// Builds "YYYY-MM-DD" from numbers, or null when that day does not exist.
export function makeDate(year, month, day) {
  if (![year, month, day].every(Number.isInteger)) return null;
  if (year < 1 || year > 9999) return null;
  const text = dateText(year, month, day);
  return isValidDate(text) ? text : null;
}

// Days since 1970-01-01 of a valid date (throws RangeError on an invalid one).
export function dayNumber(text) {
  const { year, month, day } = requireDate(text, 'dayNumber');
  return Math.round(utcDate(year, month, day).getTime() / DAY_MS);
}

// The date of a day number (inverse of dayNumber).
export function dateFromDayNumber(n) {
  if (!Number.isInteger(n)) throw new RangeError('dateFromDayNumber: not an integer day');
  const d = new Date(n * DAY_MS);
  return dateText(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
}

// The date n days after (n < 0: before) a valid date.
export function addDays(text, n) {
  if (!Number.isInteger(n)) throw new RangeError('addDays: the day count must be an integer');
  return dateFromDayNumber(dayNumber(text) + n);
}

/* The date n months after (n < 0: before) a valid date; a day that the
   target month lacks becomes that month's last day (Jan 31 + 1 month is
   Feb 28 or 29). */
export function addMonths(text, n) {
  if (!Number.isInteger(n)) throw new RangeError('addMonths: the month count must be an integer');
  const { year, month, day } = requireDate(text, 'addMonths');
  const index = year * 12 + (month - 1) + n;
  const y = Math.floor(index / 12);
  const m = index - y * 12 + 1;
  if (y < 1 || y > 9999) throw new RangeError('addMonths: year out of range');
  return dateText(y, m, Math.min(day, daysInMonth(y, m)));
}

// Whole days from `from` to `to` (negative when `to` is earlier).
export function daysBetween(from, to) {
  return dayNumber(to) - dayNumber(from);
}

/* The calendar date in a time zone at an instant (Unix ms or Date); the
   clinic's calendar is Bangkok time unless another zone is given. */
export function todayIn(now, timeZone = CLINIC_TIME_ZONE) {
  const instant = now instanceof Date ? now.getTime() : now;
  if (typeof instant !== 'number' || !Number.isFinite(instant)) {
    throw new RangeError('todayIn: now must be Unix milliseconds or a Date');
  }
  const wall = steadyWallTime(instant, timeZone);
  if (wall !== null) {
    const d = new Date(wall);
    return dateText(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate());
  }
  const f = formatterFor('en-CA-u-ca-gregory-nu-latn', {
    timeZone, year: 'numeric', month: '2-digit', day: '2-digit',
  });
  const parts = Object.create(null);
  for (const p of f.formatToParts(instant)) parts[p.type] = p.value;
  return dateText(Number(parts.year), Number(parts.month), Number(parts.day));
}

/* The "HH:MM" wall-clock time in a time zone at an instant (Unix ms or Date). */
export function timeIn(now, timeZone = CLINIC_TIME_ZONE) {
  const instant = now instanceof Date ? now.getTime() : now;
  if (typeof instant !== 'number' || !Number.isFinite(instant)) {
    throw new RangeError('timeIn: now must be Unix milliseconds or a Date');
  }
  const wall = steadyWallTime(instant, timeZone);
  if (wall !== null) {
    const minute = Math.floor((wall - Math.floor(wall / DAY_MS) * DAY_MS) / 60000);
    return pad(Math.floor(minute / 60), 2) + ':' + pad(minute % 60, 2);
  }
  const f = formatterFor('en-GB-u-nu-latn', {
    timeZone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  });
  const parts = Object.create(null);
  for (const p of f.formatToParts(instant)) parts[p.type] = p.value;
  return pad(Number(parts.hour), 2) + ':' + pad(Number(parts.minute), 2);
}

function formatDate(text, locale, long) {
  const { year, month, day } = requireDate(text, 'formatDate');
  const f = formatterFor(locale, {
    timeZone: 'UTC', day: 'numeric', month: long ? 'long' : 'short', year: 'numeric',
  });
  return f.format(utcDate(year, month, day));
}

// Thai display of a date with the Buddhist-era year: "17 ธ.ค. 2569", long: "17 ธันวาคม 2569".
export function formatThaiDate(text, { long = false } = {}) {
  return formatDate(text, THAI_LOCALE, long);
}

// English display of a date: "17 Dec 2026", long: "17 December 2026".
export function formatEnglishDate(text, { long = false } = {}) {
  return formatDate(text, ENGLISH_LOCALE, long);
}

// Display of a date in the interface language ("th" or "en"); "" for an empty or invalid date.
export function formatDateFor(text, lang, options = {}) {
  if (!isValidDate(text)) return '';
  return lang === 'en' ? formatEnglishDate(text, options) : formatThaiDate(text, options);
}

// Reads a strict "HH:MM" (00:00 to 23:59) into {hours, minutes, minuteOfDay}, or null.
export function parseTime(text) {
  if (typeof text !== 'string') return null;
  const m = TIME_PATTERN.exec(text);
  if (!m) return null;
  const hours = Number(m[1]);
  const minutes = Number(m[2]);
  if (hours > 23 || minutes > 59) return null;
  return { hours, minutes, minuteOfDay: hours * 60 + minutes };
}

// True when text is a valid "HH:MM" time.
export function isValidTime(text) {
  return parseTime(text) !== null;
}
