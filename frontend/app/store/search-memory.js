// The search index as the page holds it: every owner's and pet's row, packed
// so that 110,000 rows take a few megabytes instead of tens of them. Each
// kind's folded texts are laid end to end in one string of 8-bit characters
// (ASCII as it is, the Thai block moved to 0x80-0xFF), each text closed by a
// NUL, and a query is looked for there with the engine's own indexOf: Thai
// has no spaces between words, so a query may match anywhere inside a row's
// text. The rest of a row (its key, and its name, number, owner and species
// where the text does not already give them) is packed into bytes beside it.
// A row that changes is written again at the end and its old place marked
// gone; once many places are gone the kind's rows are packed afresh.
import { searchTerms } from './search-index.js';
import { packText } from './search-packing.js';
import { Shelf } from './search-shelf.js';

const thaiCollator = new Intl.Collator('th');

const OWNERS = 0;
const OTHERS = 1;
const shelfOf = (key) => (key.charCodeAt(0) === 111 /* o */ ? OWNERS : OTHERS);

// FNV-1a over the UTF-16 units.
function hashOf(key) {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

const EMPTY = -1;
const REMOVED = -2;

export class InMemorySearchIndex {
  #shelves = [new Shelf(), new Shelf()];
  // Row key -> entry * 2 + shelf, open addressing; the keys themselves are in the records.
  #table = new Int32Array(1024).fill(EMPTY);
  #live = 0;
  #used = 0; // places of the table taken: live and removed
  #loading = false;

  get size() {
    return this.#live;
  }

  // The table's place of key: where it is, or where it would go.
  #placeOf(key) {
    const table = this.#table;
    const mask = table.length - 1;
    const s = shelfOf(key);
    let free = -1;
    for (let i = hashOf(key) & mask; ; i = (i + 1) & mask) {
      const handle = table[i];
      if (handle === EMPTY) return { found: false, at: free >= 0 ? free : i };
      if (handle === REMOVED) {
        if (free < 0) free = i;
      } else if ((handle & 1) === s && this.#shelves[s].keyIs(handle >>> 1, key)) {
        return { found: true, at: i };
      }
    }
  }

  #grow() {
    if ((this.#used + 1) * 2 <= this.#table.length) return;
    const size = this.#live * 4 > this.#table.length ? this.#table.length * 2 : this.#table.length;
    const old = this.#table;
    this.#table = new Int32Array(size).fill(EMPTY);
    this.#used = 0;
    const mask = size - 1;
    for (const handle of old) {
      if (handle < 0) continue;
      let i = this.#shelves[handle & 1].keyHash(handle >>> 1) & mask;
      while (this.#table[i] !== EMPTY) i = (i + 1) & mask;
      this.#table[i] = handle;
      this.#used++;
    }
  }

  get(key) {
    const { found, at } = this.#placeOf(String(key));
    if (!found) return undefined;
    const handle = this.#table[at];
    return this.#shelves[handle & 1].row(handle >>> 1);
  }

  // Rows are [name, phone or H.N., ..., folded text at 4, ...] (search-index.js).
  set(key, row) {
    key = String(key);
    this.#grow();
    const { found, at } = this.#placeOf(key);
    const s = shelfOf(key);
    const shelf = this.#shelves[s];
    if (found) shelf.remove(this.#table[at] >>> 1);
    else {
      if (this.#table[at] === EMPTY) this.#used++;
      this.#live++;
    }
    this.#table[at] = (shelf.add(key, row, this.#loading) << 1) | s;
    if (!this.#loading) this.#afterChange(shelf);
  }

  delete(key) {
    const { found, at } = this.#placeOf(String(key));
    if (!found) return;
    const handle = this.#table[at];
    this.#table[at] = REMOVED;
    this.#live--;
    const shelf = this.#shelves[handle & 1];
    shelf.remove(handle >>> 1);
    this.#afterChange(shelf);
  }

  clear() {
    this.#shelves = [new Shelf(), new Shelf()];
    this.#table = new Int32Array(1024).fill(EMPTY);
    this.#live = 0;
    this.#used = 0;
  }

  // Once a quarter of a kind's places are gone (a long day of edits, a big
  // import that replaced many rows), the rows are packed afresh.
  #afterChange(shelf) {
    if (shelf.gone >= 4096 && shelf.gone * 4 >= shelf.count) this.#compact();
    else shelf.settle();
  }

  #compact() {
    const live = [];
    for (const shelf of this.#shelves) for (const entry of shelf.liveEntries()) live.push([shelf.key(entry), shelf.row(entry)]);
    this.clear();
    this.loadNow(live);
  }

  /* Fills an empty index with many rows at once: [row key, row] pairs, or
     an async iterable of lists of them (so that they can be read while they
     are taken in). `pause` is awaited after each `every` rows, so that the
     page can answer meanwhile. */
  async load(entries, { pause, every }) {
    this.#beginLoad();
    try {
      let steps = 0;
      const parts = entries[Symbol.asyncIterator] ? entries : [entries];
      for await (const part of parts) {
        for (const [key, row] of part) {
          this.set(key, row);
          if (++steps % every === 0) await pause();
        }
      }
    } finally {
      this.#endLoad();
    }
  }

  // The same at once.
  loadNow(entries) {
    this.#beginLoad();
    try {
      for (const [key, row] of entries) this.set(key, row);
    } finally {
      this.#endLoad();
    }
  }

  #beginLoad() {
    if (this.#live || this.#shelves.some((s) => s.count)) throw new Error('the index is not empty');
    this.#loading = true;
  }

  #endLoad() {
    this.#loading = false;
    for (const shelf of this.#shelves) shelf.seal();
  }

  /* Owners and pets whose text holds the query: {owners: [{id, name, phone}],
     pets: [{id, name, hn, ownerId, species, ownerName, allergy}]}, at most
     `limit` of each. Rows whose name, phone or H.N. starts with the query come
     first, each group in Thai order of the names (then of the keys). Of a
     very common query only the first `cap` hits of each kind (in the index's
     order) are ranked. */
  find(query, { limit = 8 } = {}) {
    const terms = searchTerms(query).map((t) => t.replaceAll('\u0000', '')).filter(Boolean);
    if (terms.length === 0) return { owners: [], pets: [] };
    const packedTerms = terms.map(packText);
    const cap = Math.max(limit * 20, 100);
    const ranked = (shelf) => {
      const first = [];
      const rest = [];
      const seen = terms.length > 1 ? new Set() : null;
      let hits = 0;
      for (const [n, term] of terms.entries()) {
        if (hits >= cap) break;
        shelf.scan(term, packedTerms[n], (entry) => {
          if (seen) {
            if (seen.has(entry)) return true;
            seen.add(entry);
          }
          (shelf.startsWithTerm(entry, terms, packedTerms) ? first : rest).push(entry);
          return ++hits < cap;
        });
      }
      const names = new Map();
      const keys = new Map();
      const nameOf = (entry) => {
        let name = names.get(entry);
        if (name === undefined) names.set(entry, (name = shelf.name(entry)));
        return name;
      };
      const keyOf = (entry) => {
        let key = keys.get(entry);
        if (key === undefined) keys.set(entry, (key = shelf.key(entry)));
        return key;
      };
      const byName = (a, b) => thaiCollator.compare(nameOf(a), nameOf(b)) || (keyOf(a) < keyOf(b) ? -1 : 1);
      const top = first.sort(byName).slice(0, limit);
      if (top.length < limit) top.push(...rest.sort(byName).slice(0, limit - top.length));
      return top.map((entry) => [keyOf(entry).slice(2), shelf.row(entry)]);
    };
    const ownerName = (id) => this.get('o:' + id)?.[0] ?? '';
    return {
      owners: ranked(this.#shelves[OWNERS]).map(([id, r]) => ({ id, name: r[0], phone: r[1] })),
      pets: ranked(this.#shelves[OTHERS]).map(([id, r]) => ({
        id, name: r[0], hn: r[1], ownerId: r[2], species: r[3], ownerName: ownerName(r[2]), allergy: r[5] === 1,
      })),
    };
  }
}
