/*
 * Money. Every amount the application keeps is an integer number of satang
 * (1 baht = 100 satang), so sums and comparisons are exact. Baht numbers
 * exist only at the edges: text typed by the user, and the phone answers,
 * which carry baht.
 */

const AMOUNT_PATTERN = /^(-)?(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d*))?$/;

/* Reads a baht amount typed by the user ("1,234.50", "99", "0.5") into
   {ok: true, satang} or {ok: false, error} with error one of "empty",
   "notNumber", "tooManyDecimals", "negative", "tooLarge". Commas must group
   thousands ("12,34" is refused: it is more likely a decimal comma than a
   thousands separator). A number is accepted when it has at most 2 decimals. */
export function readBaht(input, { allowNegative = false } = {}) {
  if (typeof input === 'number') return readBahtNumber(input, allowNegative);
  if (typeof input !== 'string') return { ok: false, error: 'notNumber' };
  const text = input.trim();
  if (text === '') return { ok: false, error: 'empty' };
  const m = AMOUNT_PATTERN.exec(text);
  if (!m) return { ok: false, error: 'notNumber' };
  const [, minus, whole, fraction = ''] = m;
  if (fraction.length > 2) return { ok: false, error: 'tooManyDecimals' };
  const wholeDigits = whole.replace(/,/g, '').replace(/^0+(?=\d)/, '');
  if (wholeDigits.length > 13) return { ok: false, error: 'tooLarge' };
  let satang = Number(wholeDigits) * 100 + Number(fraction.padEnd(2, '0'));
  if (!Number.isSafeInteger(satang)) return { ok: false, error: 'tooLarge' };
  if (minus) {
    if (satang === 0) return { ok: true, satang: 0 };
    if (!allowNegative) return { ok: false, error: 'negative' };
    satang = -satang;
  }
  return { ok: true, satang };
}

function readBahtNumber(n, allowNegative) {
  if (!Number.isFinite(n)) return { ok: false, error: 'notNumber' };
  const scaled = n * 100;
  const satang = Math.round(scaled);
  // Binary fractions: 0.29 * 100 is 28.999999999999996, still 2 decimals.
  if (Math.abs(scaled - satang) > 1e-6 * Math.max(1, Math.abs(scaled))) {
    return { ok: false, error: 'tooManyDecimals' };
  }
  if (!Number.isSafeInteger(satang)) return { ok: false, error: 'tooLarge' };
  if (satang < 0 && !allowNegative) return { ok: false, error: 'negative' };
  return { ok: true, satang: satang === 0 ? 0 : satang };
}

// Satang of a typed baht amount ("1,234.50" -> 123450), or null when refused (see readBaht).
export function parseBaht(input, options) {
  const r = readBaht(input, options);
  return r.ok ? r.satang : null;
}

function requireSatang(satang, what) {
  if (!Number.isSafeInteger(satang)) throw new TypeError(`${what}: satang must be a safe integer, got ${String(satang)}`);
}

// Thai display of satang with thousands commas and two decimals: 123450 -> "1,234.50", -5 -> "-0.05".
export function formatBaht(satang) {
  requireSatang(satang, 'formatBaht');
  const sign = satang < 0 ? '-' : '';
  const abs = Math.abs(satang);
  const whole = String(Math.floor(abs / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return sign + whole + '.' + String(abs % 100).padStart(2, '0');
}

// Exact sum of satang amounts (throws TypeError on a non-integer or when the sum leaves the safe range).
export function sumSatang(amounts) {
  let total = 0;
  for (const a of amounts) {
    requireSatang(a, 'sumSatang');
    total += a;
    if (!Number.isSafeInteger(total)) throw new RangeError('sumSatang: total out of range');
  }
  return total;
}

// Baht number for the phone answers: 123450 -> 1234.5.
export function satangToBaht(satang) {
  requireSatang(satang, 'satangToBaht');
  return satang / 100;
}

// Satang of a baht number (rounded to the nearest satang), or null when it is not a finite number.
export function bahtToSatang(baht) {
  if (typeof baht !== 'number' || !Number.isFinite(baht)) return null;
  const satang = Math.round(baht * 100);
  if (!Number.isSafeInteger(satang)) return null;
  return satang === 0 ? 0 : satang;
}
