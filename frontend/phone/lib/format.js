// How the phone page writes money, dates, times and species. Pure functions
// of their arguments (and the phone's clock and time zone): the clinic PC
// sends plain values and the phone shows them in Thai.

// Whether a field holds something to show.
export function has(v) {
  return v !== null && v !== undefined && v !== '';
}

export function baht(v) {
  let n = Number(v);
  if (typeof v === 'boolean' || v === null || v === '' || !isFinite(n)) n = 0;
  return '฿' + n.toLocaleString('th-TH', { maximumFractionDigits: 2 });
}

// A date text (at most 10 characters) is local midnight of that day; longer
// texts and numbers are instants.
export function toDate(v) {
  if (v === null || v === undefined || v === '') return null;
  let d;
  if (typeof v === 'string' && v.length <= 10) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v);
    d = m ? new Date(+m[1], +m[2] - 1, +m[3]) : new Date(NaN);
  } else d = new Date(v);
  return isNaN(d.getTime()) ? null : d;
}

export function dthai(v) {
  if (v === null || v === undefined || v === '') return '-';
  const d = toDate(v);
  if (!d) return String(v);
  return d.toLocaleDateString('th-TH', { day: 'numeric', month: 'short', year: '2-digit' });
}

function two(n) {
  return (n < 10 ? '0' : '') + n;
}

export function hm(v) {
  const d = toDate(v);
  return d ? two(d.getHours()) + ':' + two(d.getMinutes()) : '';
}

export function ago(v) {
  const d = toDate(v);
  if (!d) return dthai(v);
  const min = Math.round((Date.now() - d.getTime()) / 60000);
  if (min < 1) return 'เมื่อกี้';
  if (min < 60) return min + ' นาทีที่แล้ว';
  const hours = Math.round(min / 60);
  if (hours < 24) return hours + ' ชม.ที่แล้ว';
  return dthai(v) + ' ' + hm(v);
}

const SPECIES = { dog: '🐕', cat: '🐈', rabbit: '🐇', bird: '🐦' };
export function sp(s) {
  return Object.prototype.hasOwnProperty.call(SPECIES, s) ? SPECIES[s] : '🐾';
}

// The local calendar day `days` from today, as "YYYY-MM-DD".
export function today(days) {
  const d = new Date();
  d.setDate(d.getDate() + (days || 0));
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
}

// A value from the clinic as the page shows it and as its identifiers travel:
// null and undefined as nothing, anything else as its text (an array as one
// text, not drawn item by item).
export function text(v) {
  return v === null || v === undefined ? '' : String(v);
}
