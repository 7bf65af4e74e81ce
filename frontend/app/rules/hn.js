/*
 * Hospital numbers (H.N.). Every pet gets the next number of one clinic-wide
 * sequence, written "HN" + at least six digits ("HN000123"). The sequence
 * keeps going past 999999 with more digits ("HN1000000"), so it never wraps
 * into a number that is already taken.
 */

const HN_DIGITS = 6;
const HN_TEXT_PATTERN = /^H\.?\s*N\.?\s*(\d{1,15})$/i;

function requireSequenceNumber(n, what) {
  if (!Number.isSafeInteger(n) || n < 1) throw new RangeError(`${what}: H.N. numbers start at 1, got ${String(n)}`);
}

// The H.N. text of a sequence number: 123 -> "HN000123", 1234567 -> "HN1234567".
export function formatHn(n) {
  requireSequenceNumber(n, 'formatHn');
  return 'HN' + String(n).padStart(HN_DIGITS, '0');
}

/* The sequence number of an H.N. as stored or typed ("HN000123", "hn 123",
   "H.N. 123"), or null when the text is not an H.N. */
export function parseHn(text) {
  if (typeof text !== 'string') return null;
  const m = HN_TEXT_PATTERN.exec(text.trim());
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) && n >= 1 ? n : null;
}

// True when text is an H.N. in its stored form ("HN" + at least 6 digits, no leading extra zero).
export function isStoredHn(text) {
  const n = parseHn(text);
  return n !== null && formatHn(n) === text;
}

/* Takes the next H.N. from the counters record (meta "counters", {hn: last
   number given}) and returns {hn, counters} with the counters advanced; the
   input is not changed. A missing counter starts the sequence at HN000001; a
   damaged one throws RangeError rather than restart and hand out numbers
   twice. */
export function nextHn(counters) {
  const last = counters && counters.hn !== undefined ? counters.hn : 0;
  if (!Number.isSafeInteger(last) || last < 0) {
    throw new RangeError(`nextHn: the H.N. counter is damaged: ${String(last)}`);
  }
  const n = last + 1;
  return { hn: formatHn(n), counters: { ...(counters || {}), hn: n } };
}
