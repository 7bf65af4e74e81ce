// The compact search index behind the global search: one short row per owner
// and per pet, spread over a fixed number of bucket records in the meta store
// so that a change set rewrites only the buckets of the records it changes,
// and the whole index loads at start from a handful of records instead of
// 110,000 objects. Pure functions: no store access here; the page looks rows
// up through search-memory.js.
import { fold } from '../rules/text-fold.js';

export const BUCKETS = 128;
export const BUCKET_PREFIX = 'searchIndex:';
export const INDEXED_KINDS = Object.freeze(['owners', 'pets']);

// FNV-1a over the UTF-16 units: stable, quick and spreads UUIDs evenly.
export function bucketOf(key) {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return (h >>> 0) % BUCKETS;
}

export const bucketId = (n) => BUCKET_PREFIX + String(n).padStart(3, '0');
export const rowKey = (kind, id) => (kind === 'owners' ? 'o:' : 'p:') + id;

export { fold };
const digitsOf = (text) => String(text ?? '').replace(/\D+/g, '');

// A row is a short array, stored under its row key ("o:" or "p:" + id):
// owners: [name, main phone, '', '', folded text]
// pets:   [name, H.N., ownerId, species, folded text, 1 when it has allergies]
// A retired owner or pet (hidden from the lists, kept) has no row: null.
export function searchRow(kind, r) {
  if (r.retired === true) return null;
  if (kind === 'owners') {
    const phones = Array.isArray(r.phones) ? r.phones.map(digitsOf) : [];
    return [r.name || '', phones[0] || '', '', '', fold([r.name, ...phones, r.lineId].join('\u0001'))];
  }
  return [
    r.name || '', r.hn || '', r.ownerId || '', r.species || '', fold([r.name, r.hn, r.microchip].join('\u0001')),
    String(r.allergies ?? '').trim() ? 1 : 0,
  ];
}

// Rows are short arrays of texts and numbers.
export const sameRow = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => v === b[i]);

// Turns what the user typed into the texts to look for. A query of digits
// and phone punctuation also matches phone numbers written without them.
export function searchTerms(query) {
  const text = fold(query).trim();
  if (!text) return [];
  const terms = [text];
  if (/^[\d\s\-+().]+$/.test(text)) {
    const digits = digitsOf(text);
    if (digits && digits !== text) terms.push(digits);
  }
  return terms;
}
