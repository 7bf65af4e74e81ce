/*
 * Dates as clinic staff type and read them: day, month and Buddhist-era
 * year ("17/12/2569"), whatever the computer's locale. A typed year is
 * always a B.E. year (2569 is 2026); the field's sensible range of years
 * catches a Christian year typed by habit (2026 would be 1483). Stored dates
 * stay "YYYY-MM-DD" of the Christian calendar.
 */
import { daysInMonth, makeDate, parseDate } from './dates.js';

export const BE_OFFSET = 543;

// Thai digits typed on a Thai keyboard layout read as the same numbers.
const THAI_DIGITS = /[๐-๙]/g;
const latinDigits = (text) => text.replace(THAI_DIGITS, (d) => String(d.charCodeAt(0) - 0x0e50));

// day, month, year separated by "/", "-", "." or spaces
const ENTRY = /^(\d{1,2})\s*[/\-.\s]\s*(\d{1,2})\s*[/\-.\s]\s*(\d+)$/;

/* Reads a typed date. range: {minYear, maxYear} as Christian years (the
   field's sensible years). Returns {value: 'YYYY-MM-DD'}, {value: ''} for
   an empty field, or {error: {key, params}} with key
   'format' (not day/month/year), 'noSuchDay' or 'yearRange' ({from, to} as B.E. years). */
export function parseDateEntry(text, { minYear, maxYear }) {
  const typed = latinDigits(String(text ?? '')).trim();
  if (typed === '') return { value: '' };
  const m = ENTRY.exec(typed);
  if (!m || m[3].length !== 4) return { error: { key: 'format', params: {} } };
  const day = Number(m[1]);
  const month = Number(m[2]);
  const year = Number(m[3]) - BE_OFFSET;
  if (year < minYear || year > maxYear) {
    return { error: { key: 'yearRange', params: { from: minYear + BE_OFFSET, to: maxYear + BE_OFFSET } } };
  }
  const value = makeDate(year, month, day);
  return value ? { value } : { error: { key: 'noSuchDay', params: {} } };
}

// "YYYY-MM-DD" as typed in the field: "17/12/2569"; "" for an empty or invalid date.
export function formatDateEntry(iso) {
  const parts = parseDate(iso);
  if (!parts) return '';
  const two = (n) => String(n).padStart(2, '0');
  return `${two(parts.day)}/${two(parts.month)}/${parts.year + BE_OFFSET}`;
}

// The weeks of a month for a calendar, Sunday first: rows of seven "YYYY-MM-DD" or "" cells.
export function monthWeeks(year, month) {
  const first = makeDate(year, month, 1);
  if (!first) return [];
  const lead = new Date(Date.UTC(year, month - 1, 1)).getUTCDay();
  const cells = Array.from({ length: lead }, () => '');
  for (let d = 1; d <= daysInMonth(year, month); d++) cells.push(makeDate(year, month, d));
  while (cells.length % 7) cells.push('');
  const weeks = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return weeks;
}

const LOCALES = { th: 'th-TH-u-ca-buddhist-nu-latn', en: 'en-GB-u-ca-gregory-nu-latn' };
const localeOf = (lang) => LOCALES[lang] || LOCALES.th;

// "ธันวาคม 2569" / "December 2569 B.E." heading of a calendar month; the year is B.E. in both languages.
export function monthTitle(year, month, lang) {
  const name = new Intl.DateTimeFormat(localeOf(lang), { month: 'long', timeZone: 'UTC' })
    .format(new Date(Date.UTC(year, month - 1, 1)));
  return lang === 'en' ? `${name} ${year + BE_OFFSET} B.E.` : `${name} ${year + BE_OFFSET}`;
}

// Short weekday names, Sunday first, in the interface language ("อา", "Sun").
export function weekdayNames(lang) {
  // Thai "short" names are whole words; the narrow ones are the usual calendar heads
  const f = new Intl.DateTimeFormat(localeOf(lang), { weekday: lang === 'en' ? 'short' : 'narrow', timeZone: 'UTC' });
  // 2023-01-01 was a Sunday
  return Array.from({ length: 7 }, (_, i) => f.format(new Date(Date.UTC(2023, 0, 1 + i))));
}
