/*
 * Times of day as clinic staff type them: 24-hour, Thai or Arabic digits,
 * with a colon, a dot or nothing between hours and minutes ("10:00",
 * "10.00", "1000", "๑๐:๐๐" all read as 10:00), an hour alone ("9" is
 * 09:00), and the "น." Thai writes after a time. Stored times stay "HH:MM".
 */

const THAI_DIGITS = /[๐-๙]/g;
const latinDigits = (text) => text.replace(THAI_DIGITS, (d) => String(d.charCodeAt(0) - 0x0e50));

// hours and minutes apart ("9:05", "10.30", "10 30"), then digits alone ("9", "930", "1000")
const APART = /^(\d{1,2})\s*[:.\s]\s*(\d{2})$/;
const TOGETHER = /^(\d{1,4})$/;
// "น." or "น" after the time, as in "10.00 น."
const THAI_SUFFIX = /\s*น\.?$/;

const two = (n) => String(n).padStart(2, '0');

/* Reads a typed time: {value: 'HH:MM'}, {value: ''} for an empty field, or
   {error: {key}} with key 'format' (not a time) or 'range' (hour above 23
   or minutes above 59). */
export function parseTimeEntry(text) {
  const typed = latinDigits(String(text ?? '')).trim().replace(THAI_SUFFIX, '');
  if (typed === '') return { value: '' };
  let hours;
  let minutes;
  const apart = APART.exec(typed);
  const together = apart ? null : TOGETHER.exec(typed);
  if (apart) {
    hours = Number(apart[1]);
    minutes = Number(apart[2]);
  } else if (together) {
    const digits = together[1];
    // one or two digits are the hour; three or four end with the minutes
    hours = Number(digits.length <= 2 ? digits : digits.slice(0, -2));
    minutes = digits.length <= 2 ? 0 : Number(digits.slice(-2));
  } else {
    return { error: { key: 'format' } };
  }
  if (hours > 23 || minutes > 59) return { error: { key: 'range' } };
  return { value: `${two(hours)}:${two(minutes)}` };
}

/* Reads several typed times separated by commas or semicolons ("8.00, 2000"):
   {value: ['HH:MM', ...]} in the order typed, or {error: {key}} for the first
   entry that is not a time. Blanks between entries are allowed; an entry
   holding a blank alone ("10 30") reads as one time. */
export function parseTimeList(text) {
  const entries = latinDigits(String(text ?? '')).split(/[,;،]/).map((s) => s.trim()).filter(Boolean);
  const value = [];
  for (const entry of entries) {
    // "08:00 20:00" typed without a comma: entries of their own
    const parts = /^\S+(\s+\S+)+$/.test(entry) && entry.split(/\s+/).every((p) => parseTimeEntry(p).value)
      ? entry.split(/\s+/) : [entry];
    for (const part of parts) {
      const read = parseTimeEntry(part);
      if (read.error) return read;
      value.push(read.value);
    }
  }
  return { value };
}
