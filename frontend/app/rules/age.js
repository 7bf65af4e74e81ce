/*
 * A pet's age from its birth date, and a birth date estimated from a stated
 * age (the "estimate" age mode).
 *
 * Months are counted the way people count birthdays: a pet born on the 31st,
 * or on 29 February, completes a month (a year) on the last day of a shorter
 * month (on 28 February of a common year).
 */

import { isValidDate, parseDate, addMonths, daysBetween } from './dates.js';

/* Age on `today` as {years, months, days}, or null when the birth date is
   missing, invalid or after today. */
export function ageFromBirthDate(birthDate, today) {
  if (!isValidDate(birthDate) || !isValidDate(today) || birthDate > today) return null;
  const b = parseDate(birthDate);
  const t = parseDate(today);
  let totalMonths = (t.year - b.year) * 12 + (t.month - b.month);
  let anchor = addMonths(birthDate, totalMonths);
  if (anchor > today) {
    totalMonths -= 1;
    anchor = addMonths(birthDate, totalMonths);
  }
  return {
    years: Math.floor(totalMonths / 12),
    months: totalMonths % 12,
    days: daysBetween(anchor, today),
  };
}

const UNITS = {
  th: { year: () => 'ปี', month: () => 'เดือน', day: () => 'วัน' },
  en: {
    year: (n) => (n === 1 ? 'year' : 'years'),
    month: (n) => (n === 1 ? 'month' : 'months'),
    day: (n) => (n === 1 ? 'day' : 'days'),
  },
};

/* Display text of an age in "th" (default) or "en": years and months from
   one year on ("3 ปี 2 เดือน", "1 year"), months and days under a year
   ("2 เดือน 5 วัน"), days under a month ("12 วัน"); "" for null. */
export function ageText(age, lang = 'th') {
  if (!age) return '';
  const units = UNITS[lang] || UNITS.th;
  const parts = [];
  const add = (n, unit) => parts.push(`${n} ${units[unit](n)}`);
  if (age.years > 0) {
    add(age.years, 'year');
    if (age.months > 0) add(age.months, 'month');
  } else if (age.months > 0) {
    add(age.months, 'month');
    if (age.days > 0) add(age.days, 'day');
  } else {
    add(age.days, 'day');
  }
  return parts.join(' ');
}

/* Age text of a pet record ({birthDate, ageMode}) on today: an estimated
   age is marked "ประมาณ" / "about"; "" when the birth date is unknown. */
export function petAgeText(pet, today, lang = 'th') {
  const text = ageText(ageFromBirthDate(pet && pet.birthDate, today), lang);
  if (text === '' || !pet || pet.ageMode !== 'estimate') return text;
  return (lang === 'en' ? 'about ' : 'ประมาณ ') + text;
}

// Oldest age accepted when a birth date is estimated from a stated age.
export const MAX_ESTIMATED_YEARS = 60;

/* The birth date of a pet said to be `years` years and `months` months old
   on today (months may exceed 11), or null when the age is not whole
   non-negative numbers or is beyond MAX_ESTIMATED_YEARS. */
export function birthDateFromAge(years, months, today) {
  if (!Number.isInteger(years) || !Number.isInteger(months) || years < 0 || months < 0) return null;
  const total = years * 12 + months;
  if (total > MAX_ESTIMATED_YEARS * 12 || !isValidDate(today)) return null;
  return addMonths(today, -total);
}
