// The search index as the page holds it: every owner's and pet's row, and for
// each run of three characters of a row's folded text the rows that hold it.
// A query then reads the rows of its rarest run and checks each one, instead
// of every one of the clinic's 110,000 rows on every keystroke. Thai has no
// spaces between words, so a query may match anywhere inside a row's text.
import { fold, searchTerms } from './search-index.js';

const GRAM = 3;
// Each text ends in GRAM - 1 of these, so that every position of the text
// starts a run: a query of one or two characters then finds its rows through
// the runs that begin with it. Typed text never holds it (see find).
const PAD = '\u0000'.repeat(GRAM - 1);

const thaiCollator = new Intl.Collator('th');

// A character as 10 bits: ASCII and the Thai block keep their own codes,
// anything else shares one of the remaining codes. Runs that share a code
// only widen the rows a query checks, never change what it finds.
const unitCode = (c) => (c < 0x80 ? c : c >= 0x0e00 && c < 0x0e80 ? c - 0x0d80 : 0x100 + (c % 0x300));

// A run of three characters as one small integer (30 bits).
const gramAt = (text, i) => (unitCode(text.charCodeAt(i)) << 20) | (unitCode(text.charCodeAt(i + 1)) << 10) | unitCode(text.charCodeAt(i + 2));

// Calls fn(code) for every run of text (padded), a code possibly more than once.
function forEachGram(text, fn) {
  const padded = text + PAD;
  let code = 0;
  for (let i = 0; i < padded.length; i++) {
    code = ((code << 10) & 0x3fffffff) | unitCode(padded.charCodeAt(i));
    if (i >= GRAM - 1) fn(code);
  }
}

function gramSet(text) {
  const out = new Set();
  forEachGram(text, (code) => out.add(code));
  return out;
}

const NO_SLOT = -1;

/* Rows are kept by column, not as 110,000 small arrays, and a row's name and
   phone or H.N. are not kept beside its folded text where the text already
   holds them as they are (measured at 50,000 owners in the desktop program:
   the page's script memory 47-49 MB instead of 53-57 MB). FROM_TEXT marks a
   field that is the text's segment of that number, FROM_TEXT_UPPER one that
   is the segment in capitals (an H.N.). */
const FROM_TEXT = undefined;
const FROM_TEXT_UPPER = null;
const SEPARATOR = '\u0001';

// The text's segment n (segments are separated as search-index.js joins them).
function segment(text, n) {
  let from = 0;
  for (let i = 0; i < n; i++) {
    const at = text.indexOf(SEPARATOR, from);
    if (at < 0) return '';
    from = at + 1;
  }
  const end = text.indexOf(SEPARATOR, from);
  return end < 0 ? text.slice(from) : text.slice(from, end);
}

// A field (a text) as kept: FROM_TEXT(_UPPER) where the text gives it back exactly.
function keptField(value, text, n) {
  const part = segment(text, n);
  if (part === value) return FROM_TEXT;
  if (part.toUpperCase() === value) return FROM_TEXT_UPPER;
  return value;
}

function field(kept, text, n) {
  if (kept === FROM_TEXT) return segment(text, n);
  if (kept === FROM_TEXT_UPPER) return segment(text, n).toUpperCase();
  return kept;
}

// The shape of a row past its text: [..., text] or [..., text, 0 or 1].
const ENDS = [[], [0], [1]];
const endOf = (row) => (row.length === 5 ? 0 : row.length === 6 && (row[5] === 0 || row[5] === 1) ? 1 + row[5] : -1);
// Rows as search-index.js makes them: texts where they are kept by column.
const keptByColumn = (row) => endOf(row) >= 0 && [row[0], row[1], row[4]].every((v) => typeof v === 'string');

export class InMemorySearchIndex {
  #slotOf = new Map(); // row key -> slot
  #keys = []; // slot -> row key, null once the row is gone
  #texts = []; // slot -> folded text
  // slot -> the row's fields 0-3 (0 and 1 possibly FROM_TEXT...) and its end (ENDS)
  #names = [];
  #seconds = [];
  #thirds = [];
  #fourths = [];
  #ends = new Uint8Array(1024);
  #odd = new Map(); // slot -> a row of another shape, kept whole
  // Run -> slots, in two parts: the packed lists made when the rows were
  // loaded (run number -> #packed from #packStart[n] to #packStart[n + 1]),
  // and lists of the slots added since. A list may still name a slot whose
  // row has changed or gone since: every candidate is checked against its
  // row's text.
  #packedNumber = new Map();
  #packStart = new Int32Array(1);
  #packed = new Int32Array(0);
  #added = new Map();
  // First character, and first two characters -> the runs that begin with them.
  #byFirst = new Map();
  #byFirstTwo = new Map();
  #postings = 0;
  #stale = 0;
  #seen = new Uint32Array(1024);
  #pass = 0;

  get size() {
    return this.#slotOf.size;
  }

  get(key) {
    const slot = this.#slotOf.get(key);
    return slot === undefined ? undefined : this.#row(slot);
  }

  #row(slot) {
    if (this.#keys[slot] === null) return null;
    const odd = this.#odd.get(slot);
    if (odd) return odd;
    const text = this.#texts[slot];
    return [this.#name(slot), this.#second(slot), this.#thirds[slot], this.#fourths[slot], text, ...ENDS[this.#ends[slot]]];
  }

  #name(slot) {
    return this.#odd.has(slot) ? this.#odd.get(slot)[0] : field(this.#names[slot], this.#texts[slot], 0);
  }

  #second(slot) {
    return this.#odd.has(slot) ? this.#odd.get(slot)[1] : field(this.#seconds[slot], this.#texts[slot], 1);
  }

  #keepRow(slot, row) {
    this.#odd.delete(slot);
    if (slot >= this.#ends.length) {
      const ends = new Uint8Array(this.#ends.length * 2);
      ends.set(this.#ends);
      this.#ends = ends;
    }
    const text = this.#texts[slot];
    if (!keptByColumn(row)) {
      this.#odd.set(slot, row);
      this.#names[slot] = this.#seconds[slot] = this.#thirds[slot] = this.#fourths[slot] = '';
      return;
    }
    this.#names[slot] = keptField(row[0], text, 0);
    this.#seconds[slot] = keptField(row[1], text, 1);
    this.#thirds[slot] = row[2];
    this.#fourths[slot] = row[3];
    this.#ends[slot] = endOf(row);
  }

  #place(key, row) {
    let slot = this.#slotOf.get(key);
    const before = slot === undefined ? null : this.#texts[slot];
    if (slot === undefined) {
      slot = this.#keys.length;
      this.#slotOf.set(key, slot);
      this.#keys.push(key);
    }
    this.#texts[slot] = String(row[4] ?? '');
    this.#keepRow(slot, row);
    return { slot, before };
  }

  /* Fills an empty index with many rows at once ([row key, row] pairs) and
     packs the lists of their runs. `pause` is awaited after each `every`
     rows of each pass, so that the page can answer meanwhile. */
  async load(entries, { pause, every }) {
    let steps = 0;
    for (const _ of this.#loading(entries)) if (++steps % every === 0) await pause();
  }

  // The same at once.
  loadNow(entries) {
    for (const _ of this.#loading(entries));
  }

  // Yields after each row of each pass.
  *#loading(entries) {
    if (this.#keys.length) throw new Error('the index is not empty');
    for (const [key, row] of entries) {
      this.#place(key, row);
      yield;
    }
    const slots = this.#keys.length;
    // Pass 1 numbers the runs and counts their rows, pass 2 writes the rows
    // into one array, each run's after the run before it.
    const numbers = new Map();
    const counts = [];
    const lastSlot = [];
    for (let slot = 0; slot < slots; slot++) {
      forEachGram(this.#texts[slot], (code) => {
        let n = numbers.get(code);
        if (n === undefined) {
          n = counts.length;
          numbers.set(code, n);
          counts.push(0);
          lastSlot.push(NO_SLOT);
          this.#noteStart(code);
        }
        if (lastSlot[n] !== slot) {
          lastSlot[n] = slot;
          counts[n]++;
        }
      });
      yield;
    }
    const start = new Int32Array(counts.length + 1);
    for (let n = 0; n < counts.length; n++) start[n + 1] = start[n] + counts[n];
    const packed = new Int32Array(start[counts.length]);
    const cursor = start.slice(0, counts.length);
    lastSlot.fill(NO_SLOT);
    for (let slot = 0; slot < slots; slot++) {
      forEachGram(this.#texts[slot], (code) => {
        const n = numbers.get(code);
        if (lastSlot[n] !== slot) {
          lastSlot[n] = slot;
          packed[cursor[n]++] = slot;
        }
      });
      yield;
    }
    this.#postings = packed.length;
    this.#packedNumber = numbers;
    this.#packStart = start;
    this.#packed = packed;
  }

  // Rows are [name, phone or H.N., ..., folded text at 4, ...] (search-index.js).
  set(key, row) {
    const { slot, before } = this.#place(key, row);
    const text = this.#texts[slot];
    if (before === text) return;
    if (before === null) {
      forEachGram(text, (code) => this.#post(code, slot));
      return;
    }
    const old = gramSet(before);
    const now = gramSet(text);
    for (const code of now) if (!old.has(code)) this.#post(code, slot);
    for (const code of old) if (!now.has(code)) this.#stale++;
    this.#compactWhenStale();
  }

  delete(key) {
    const slot = this.#slotOf.get(key);
    if (slot === undefined) return;
    this.#slotOf.delete(key);
    this.#stale += gramSet(this.#texts[slot]).size;
    this.#keys[slot] = null;
    this.#texts[slot] = '';
    this.#names[slot] = this.#seconds[slot] = this.#thirds[slot] = this.#fourths[slot] = '';
    this.#odd.delete(slot);
    this.#compactWhenStale();
  }

  clear() {
    this.#slotOf.clear();
    this.#keys = [];
    this.#texts = [];
    this.#names = [];
    this.#seconds = [];
    this.#thirds = [];
    this.#fourths = [];
    this.#ends = new Uint8Array(1024);
    this.#odd.clear();
    this.#packedNumber = new Map();
    this.#packStart = new Int32Array(1);
    this.#packed = new Int32Array(0);
    this.#added.clear();
    this.#byFirst.clear();
    this.#byFirstTwo.clear();
    this.#postings = 0;
    this.#stale = 0;
  }

  #noteStart(code) {
    for (const [starts, start] of [[this.#byFirst, code >>> 20], [this.#byFirstTwo, code >>> 10]]) {
      const codes = starts.get(start);
      if (codes) codes.push(code);
      else starts.set(start, [code]);
    }
  }

  // Adds slot to the run's list; one row's runs are posted together, so a
  // run that repeats within it is the list's last entry already.
  #post(code, slot) {
    let list = this.#added.get(code);
    if (!list) {
      list = [];
      this.#added.set(code, list);
      if (!this.#packedNumber.has(code)) this.#noteStart(code);
    } else if (list[list.length - 1] === slot) {
      return;
    }
    list.push(slot);
    this.#postings++;
  }

  // The slots of a run: its packed list and its added one.
  #listsOf(code, out) {
    const n = this.#packedNumber.get(code);
    if (n !== undefined) out.push(this.#packed.subarray(this.#packStart[n], this.#packStart[n + 1]));
    const added = this.#added.get(code);
    if (added) out.push(added);
    return out;
  }

  // Once a quarter of the lists names rows that changed or went, they are
  // made again from the rows as they are (a long day of edits, a big import
  // that replaced many rows).
  #compactWhenStale() {
    if (this.#stale < 4096 || this.#stale * 4 < this.#postings) return;
    const live = [];
    for (const [key, slot] of this.#slotOf) live.push([key, this.#row(slot)]);
    this.clear();
    this.loadNow(live);
  }

  // The lists of slots that may hold term: those of its rarest run, or for a
  // term shorter than a run, those of every run that begins with it.
  #candidateLists(term) {
    if (term.length >= GRAM) {
      let rarest = null;
      let fewest = Infinity;
      for (let i = 0; i + GRAM <= term.length; i++) {
        const lists = this.#listsOf(gramAt(term, i), []);
        const count = lists.reduce((sum, list) => sum + list.length, 0);
        if (count === 0) return [];
        if (count < fewest) {
          fewest = count;
          rarest = lists;
        }
      }
      return rarest;
    }
    const first = unitCode(term.charCodeAt(0));
    const codes = term.length === 1 ? this.#byFirst.get(first) : this.#byFirstTwo.get((first << 10) | unitCode(term.charCodeAt(1)));
    const out = [];
    for (const code of codes ?? []) this.#listsOf(code, out);
    return out;
  }

  #newPass() {
    if (this.#seen.length < this.#keys.length) this.#seen = new Uint32Array(Math.max(this.#keys.length, this.#seen.length * 2));
    if (++this.#pass === 0xffffffff) {
      this.#seen.fill(0);
      this.#pass = 1;
    }
    return this.#pass;
  }

  /* Owners and pets whose text holds the query: {owners: [{id, name, phone}],
     pets: [{id, name, hn, ownerId, species, ownerName, allergy}]}, at most
     `limit` of each. Rows whose name, phone or H.N. starts with the query come
     first, each group in Thai order of the names (then of the ids). Of a very
     common query only the first `cap` hits of each kind are ranked. */
  find(query, { limit = 8 } = {}) {
    const terms = searchTerms(query).map((t) => t.replaceAll('\u0000', '')).filter(Boolean);
    if (terms.length === 0) return { owners: [], pets: [] };
    const cap = Math.max(limit * 20, 100);
    const owners = { first: [], rest: [] };
    const pets = { first: [], rest: [] };
    let ownerHits = 0;
    let petHits = 0;
    const pass = this.#newPass();
    const seen = this.#seen;
    const keys = this.#keys;
    const texts = this.#texts;
    const holds = terms.length === 1 ? (text) => text.includes(terms[0]) : (text) => terms.some((t) => text.includes(t));
    const startsWithTerm = (text) => terms.some((t) => text.startsWith(t));
    search: for (const term of terms) {
      for (const list of this.#candidateLists(term)) {
        for (let i = 0; i < list.length; i++) {
          const slot = list[i];
          if (seen[slot] === pass) continue;
          seen[slot] = pass;
          const key = keys[slot];
          if (key === null) continue;
          const owner = key.charCodeAt(0) === 111; /* o */
          if ((owner ? ownerHits >= cap : petHits >= cap) || !holds(texts[slot])) continue;
          const groups = owner ? owners : pets;
          (startsWithTerm(fold(this.#name(slot))) || startsWithTerm(fold(this.#second(slot))) ? groups.first : groups.rest).push(slot);
          if (owner) ownerHits++;
          else petHits++;
          if (ownerHits >= cap && petHits >= cap) break search;
        }
      }
    }
    const names = new Map();
    const nameOf = (slot) => {
      let name = names.get(slot);
      if (name === undefined) names.set(slot, (name = this.#name(slot)));
      return name;
    };
    const byName = (a, b) => thaiCollator.compare(nameOf(a), nameOf(b)) || (keys[a] < keys[b] ? -1 : 1);
    const ranked = ({ first, rest }) => {
      const top = first.sort(byName).slice(0, limit);
      if (top.length < limit) top.push(...rest.sort(byName).slice(0, limit - top.length));
      return top.map((slot) => [keys[slot].slice(2), this.#row(slot)]);
    };
    const ownerName = (id) => this.get('o:' + id)?.[0] ?? '';
    return {
      owners: ranked(owners).map(([id, r]) => ({ id, name: r[0], phone: r[1] })),
      pets: ranked(pets).map(([id, r]) => ({
        id, name: r[0], hn: r[1], ownerId: r[2], species: r[3], ownerName: ownerName(r[2]), allergy: r[5] === 1,
      })),
    };
  }
}
