// The compact search index behind the global search: one short row per owner
// and per pet, spread over a fixed number of bucket records in the meta store
// so that a change set rewrites only the buckets of the records it changes,
// and the whole index loads at start from a handful of records instead of
// 110,000 objects. Pure functions: no store access here.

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

const thaiCollator = new Intl.Collator('th');

export const fold = (text) => String(text ?? '').normalize('NFC').toLowerCase();
const digitsOf = (text) => String(text ?? '').replace(/\D+/g, '');

// A row is a short array, stored under its row key ("o:" or "p:" + id):
// owners: [name, main phone, '', '', folded text]
// pets:   [name, H.N., ownerId, species, folded text, 1 when it has allergies]
export function searchRow(kind, r) {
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

// Finds owners and pets whose row contains the query. Rows whose name, H.N.
// or phone starts with it come first. `rows` is a Map of row key -> row.
export function findRows(rows, query, { limit = 8 } = {}) {
  const terms = searchTerms(query);
  const found = { owners: [], pets: [] };
  if (terms.length === 0) return found;
  const cap = Math.max(limit * 20, 100);
  for (const [key, row] of rows) {
    const text = row[4];
    let hit = false;
    for (const term of terms) if (text.includes(term)) { hit = true; break; }
    if (!hit) continue;
    const list = key.charCodeAt(0) === 111 /* o */ ? found.owners : found.pets;
    if (list.length < cap) list.push([key.slice(2), row]);
  }
  // Rank once per hit, then sort with one shared collator: a locale
  // argument to localeCompare would build a collator for every comparison.
  const ranked = (list) => list
    .map(([id, row]) => [id, row, terms.some((t) => fold(row[0]).startsWith(t) || fold(row[1]).startsWith(t)) ? 1 : 0])
    .sort((a, b) => (b[2] - a[2]) || thaiCollator.compare(a[1][0], b[1][0]))
    .slice(0, limit);
  const ownerName = (id) => rows.get('o:' + id)?.[0] ?? '';
  return {
    owners: ranked(found.owners).map(([id, r]) => ({ id, name: r[0], phone: r[1] })),
    pets: ranked(found.pets).map(([id, r]) => ({
      id, name: r[0], hn: r[1], ownerId: r[2], species: r[3], ownerName: ownerName(r[2]), allergy: r[5] === 1,
    })),
  };
}
