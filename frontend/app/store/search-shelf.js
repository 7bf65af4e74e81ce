// The rows of one kind as the search index keeps them (search-memory.js):
// their folded texts packed end to end in one string, the rest of each row
// packed into bytes beside it, and which runs of digits each block holds.
import { fold } from './search-index.js';
import { Bytes, NUL, Reader, SEPARATOR, canPack, charOf, fromCodes, packText, packedCode, unpackText } from './search-packing.js';

// --- A row's record: a flags byte, the key, then name and number (each as
// the text's segment, the segment with some ASCII letters in capitals (a bit
// mask), or a value of its own), owner id and species. A name or number kept
// as its segment folds to the segment itself, so that whether it starts with
// a query is read off the packed text.
const KEY_WHOLE = 0;
const KEY_PREFIXES = ['', 'o:', 'p:'];
const keyPrefixOf = (key) => (key.charCodeAt(1) !== 0x3a ? KEY_WHOLE : key.charCodeAt(0) === 0x6f ? 1 : key.charCodeAt(0) === 0x70 ? 2 : KEY_WHOLE);
// The shape past the text: [] / [0] / [1]; ODD: a row kept whole.
const ENDS = [[], [0], [1]];
const ODD = 3;
const AS_SEGMENT = 0;
const AS_MASKED_SEGMENT = 1;
const AS_VALUE = 2;

// The shape of a row past its text: [..., text] or [..., text, 0 or 1].
const endOf = (row) => (row.length === 5 ? 0 : row.length === 6 && (row[5] === 0 || row[5] === 1) ? 1 + row[5] : -1);

// Rows as search-index.js makes them are packed; any other is kept whole.
const packable = (row) => Array.isArray(row) && endOf(row) >= 0
  && typeof row[0] === 'string' && typeof row[1] === 'string' && typeof row[2] === 'string' && typeof row[3] === 'string'
  && typeof row[4] === 'string' && !row[4].includes('\u0000') && canPack(row[4]);

// [start, end) of segment n of packed[from, to).
function segmentOf(packed, from, to, n) {
  let start = from;
  for (let i = 0; i < n; i++) {
    while (start < to && packed.charCodeAt(start) !== SEPARATOR) start++;
    if (start >= to) return [to, to];
    start++;
  }
  let end = start;
  while (end < to && packed.charCodeAt(end) !== SEPARATOR) end++;
  return [start, end];
}

// Segment n of a row's text as given.
function segmentText(text, n) {
  let from = 0;
  for (let i = 0; i < n; i++) {
    const at = text.indexOf('\u0001', from);
    if (at < 0) return '';
    from = at + 1;
  }
  const end = text.indexOf('\u0001', from);
  return end < 0 ? text.slice(from) : text.slice(from, end);
}

// How a field is kept beside its segment: [AS_SEGMENT], [AS_MASKED_SEGMENT,
// mask of the ASCII letters in capitals], or [AS_VALUE].
const KEPT_AS_VALUE = [AS_VALUE];
const KEPT_AS_SEGMENT = [AS_SEGMENT];
function fieldMode(value, segment) {
  if (value !== segment && value.length !== segment.length) return KEPT_AS_VALUE;
  if (fold(segment) !== segment) return KEPT_AS_VALUE;
  if (value === segment) return KEPT_AS_SEGMENT;
  const mask = new Uint8Array((segment.length + 7) >> 3);
  for (let i = 0; i < segment.length; i++) {
    const s = segment.charCodeAt(i);
    const v = value.charCodeAt(i);
    if (v === s) continue;
    if (s < 0x61 || s > 0x7a || v !== s - 0x20) return KEPT_AS_VALUE;
    mask[i >> 3] |= 1 << (i & 7);
  }
  return [AS_MASKED_SEGMENT, mask];
}

const GONE = 0;
const LIVE = 1;
const LIVE_ODD = 2;

// Which runs of three digits each block of 16 entries holds (1000 bits
// a block): a query with digits in it (a phone, an H.N.) is looked for only
// in the blocks that hold all of its runs, since numbers make up much of
// the texts and the engine's indexOf is slow over many near matches.
const BLOCK_SHIFT = 4;
const DIGIT_WORDS = 32;
const isDigit = (c) => c >= 0x30 && c <= 0x39;

function forEachDigitRun(text, fn) {
  let run = 0;
  let digits = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (!isDigit(c)) {
      digits = 0;
      continue;
    }
    run = (run % 100) * 10 + (c - 0x30);
    if (++digits >= 3) fn(run);
  }
}

function digitRuns(text) {
  const runs = new Set();
  forEachDigitRun(text, (run) => runs.add(run));
  return runs;
}

// The rows of one kind (owners, or everything else): their packed texts in
// order and their records. An entry is one place; a row changed gets a new one.
export class Shelf {
  constructor() {
    this.base = ''; // the texts packed when the rows were loaded or last compacted
    this.tail = ''; // the texts appended since
    this.bytes = new Uint8Array(0); // texts being loaded, before they become `base`
    this.textLength = 0;
    this.starts = new Int32Array(64); // entry -> where its text starts
    this.recordAt = new Int32Array(64); // entry -> where its record starts
    this.state = new Uint8Array(64); // entry -> GONE, LIVE or LIVE_ODD
    this.digits = new Uint32Array((64 >> BLOCK_SHIFT) * DIGIT_WORDS);
    this.records = new Bytes();
    this.odd = new Map(); // entry -> a row kept whole, in entry order
    this.count = 0;
    this.gone = 0;
  }

  #room() {
    if (this.count < this.starts.length) return;
    const size = Math.ceil(this.starts.length * 1.5 / (1 << BLOCK_SHIFT)) << BLOCK_SHIFT;
    this.#resize(size);
  }

  #resize(size) {
    for (const [name, length] of [['starts', size], ['recordAt', size], ['state', size], ['digits', (size >> BLOCK_SHIFT) * DIGIT_WORDS]]) {
      const now = new this[name].constructor(length);
      now.set(this[name].subarray(0, Math.min(length, this[name].length)));
      this[name] = now;
    }
  }

  #appendText(text, loading) {
    if (!loading) {
      const packed = packText(text);
      this.tail += packed + '\u0000';
      this.textLength += packed.length + 1;
      return;
    }
    if (this.textLength + text.length + 1 > this.bytes.length) {
      const grown = new Uint8Array(Math.max(this.textLength + text.length + 1, Math.ceil(this.bytes.length * 1.5), 4096));
      grown.set(this.bytes.subarray(0, this.textLength));
      this.bytes = grown;
    }
    const bytes = this.bytes;
    let at = this.textLength;
    for (let i = 0; i < text.length; i++) bytes[at++] = packedCode(text.charCodeAt(i));
    bytes[at++] = NUL;
    this.textLength = at;
  }

  // The rows' texts loaded into bytes become one string.
  seal() {
    const parts = [this.base];
    const bytes = this.bytes;
    const end = this.textLength - this.tail.length;
    for (let from = this.base.length; from < end; from += 8192) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(from, Math.min(end, from + 8192))));
    }
    this.base = parts.join('') + this.tail;
    this.tail = '';
    this.bytes = new Uint8Array(0);
    this.records.trimmed(4096);
    this.#resize(((this.count >> BLOCK_SHIFT) + 2) << BLOCK_SHIFT);
  }

  // Appends a row; returns its entry.
  add(key, row, loading) {
    this.#room();
    const entry = this.count++;
    const records = this.records;
    this.recordAt[entry] = records.n;
    this.starts[entry] = this.textLength;
    const prefix = keyPrefixOf(key);
    const keyRest = prefix === KEY_WHOLE ? key : key.slice(2);
    if (!packable(row)) {
      records.push(prefix | (ODD << 2));
      records.value(keyRest);
      this.#appendText('', loading);
      this.odd.set(entry, row);
      this.state[entry] = LIVE_ODD;
      return entry;
    }
    const text = row[4];
    const name = fieldMode(row[0], segmentText(text, 0));
    const second = fieldMode(row[1], segmentText(text, 1));
    records.push(prefix | (endOf(row) << 2) | (name[0] << 4) | (second[0] << 6));
    records.value(keyRest);
    for (const [n, [mode, mask]] of [name, second].entries()) {
      if (mode === AS_MASKED_SEGMENT) for (const b of mask) records.push(b);
      else if (mode === AS_VALUE) records.value(row[n]);
    }
    records.value(row[2]);
    records.value(row[3]);
    this.#appendText(text, loading);
    const block = (entry >> BLOCK_SHIFT) * DIGIT_WORDS;
    forEachDigitRun(text, (run) => { this.digits[block + (run >> 5)] |= 1 << (run & 31); });
    this.state[entry] = LIVE;
    return entry;
  }

  remove(entry) {
    if (this.state[entry] === LIVE_ODD) this.odd.delete(entry);
    this.state[entry] = GONE;
    this.gone++;
  }

  // Where the text of an entry ends (its NUL) in base + tail.
  #textEnd(entry) {
    return entry + 1 < this.count ? this.starts[entry + 1] - 1 : this.textLength - 1;
  }

  // [string, from, to] of an entry's text.
  #text(entry) {
    const from = this.starts[entry];
    const to = this.#textEnd(entry);
    const b = this.base.length;
    return from >= b ? [this.tail, from - b, to - b] : [this.base, from, to];
  }

  keyIs(entry, key) {
    const r = new Reader(this.records.a, this.recordAt[entry]);
    const prefix = r.byte() & 3;
    if (prefix !== keyPrefixOf(key)) return false;
    return r.valueIs(key, prefix === KEY_WHOLE ? 0 : 2);
  }

  keyHash(entry) {
    const r = new Reader(this.records.a, this.recordAt[entry]);
    return r.hashValue(KEY_PREFIXES[r.byte() & 3]);
  }

  key(entry) {
    const r = new Reader(this.records.a, this.recordAt[entry]);
    const prefix = r.byte() & 3;
    return KEY_PREFIXES[prefix] + r.value();
  }

  // Field n (0: name, 1: number) of a packed row, its record read from r (past the key).
  #field(flags, r, n, packed, from, to) {
    const mode = (flags >> (4 + 2 * n)) & 3;
    if (mode === AS_VALUE) return r.value();
    const [start, end] = segmentOf(packed, from, to, n);
    if (mode === AS_SEGMENT) return unpackText(packed, start, end);
    const codes = new Array(end - start);
    for (let i = 0; i < codes.length; i += 8) {
      const bits = r.byte();
      for (let j = i; j < Math.min(i + 8, codes.length); j++) {
        const c = charOf(packed.charCodeAt(start + j));
        codes[j] = bits & (1 << (j - i)) ? c - 0x20 : c;
      }
    }
    return fromCodes(codes);
  }

  // The row as it was given.
  row(entry) {
    if (this.state[entry] === LIVE_ODD) return this.odd.get(entry);
    const r = new Reader(this.records.a, this.recordAt[entry]);
    const flags = r.byte();
    r.skipValue(); // the key
    const [packed, from, to] = this.#text(entry);
    const name = this.#field(flags, r, 0, packed, from, to);
    const second = this.#field(flags, r, 1, packed, from, to);
    return [name, second, r.value(), r.value(), unpackText(packed, from, to), ...ENDS[(flags >> 2) & 3]];
  }

  name(entry) {
    if (this.state[entry] === LIVE_ODD) return this.odd.get(entry)[0];
    const r = new Reader(this.records.a, this.recordAt[entry]);
    const flags = r.byte();
    r.skipValue();
    const [packed, from, to] = this.#text(entry);
    return this.#field(flags, r, 0, packed, from, to);
  }

  // Whether the folded name or number starts with one of the terms (each
  // given packed too, or null).
  startsWithTerm(entry, terms, packedTerms) {
    const startsWith = (text) => terms.some((t) => text.startsWith(t));
    if (this.state[entry] === LIVE_ODD) {
      const row = this.odd.get(entry);
      return startsWith(fold(row[0])) || startsWith(fold(row[1]));
    }
    const r = new Reader(this.records.a, this.recordAt[entry]);
    const flags = r.byte();
    r.skipValue();
    const [packed, from, to] = this.#text(entry);
    for (let n = 0; n < 2; n++) {
      const mode = (flags >> (4 + 2 * n)) & 3;
      if (mode === AS_VALUE) {
        if (startsWith(fold(r.value()))) return true;
        continue;
      }
      const [start, end] = segmentOf(packed, from, to, n);
      if (packedTerms.some((p) => p !== null && p.length <= end - start && packed.startsWith(p, start))) return true;
      if (mode === AS_MASKED_SEGMENT) r.at += (end - start + 7) >> 3;
    }
    return false;
  }

  // Calls hit(entry) for each live entry whose text holds term (packed: the
  // same packed, or null where it cannot be), in entry order, until it
  // returns false. A match never spans two texts: a query holds no NUL.
  scan(term, packed, hit) {
    const odd = [];
    for (const [entry, row] of this.odd) if (String(row[4] ?? '').includes(term)) odd.push(entry);
    let o = 0;
    if (packed !== null) {
      for (const [from, to] of this.#ranges(term)) {
        for (const [whole, offset] of [[this.base, 0], [this.tail, this.base.length]]) {
          const low = Math.max(from, offset) - offset;
          const high = Math.min(to, offset + whole.length) - offset;
          if (low >= high) continue;
          const text = low === 0 && high === whole.length ? whole : whole.slice(low, high);
          const shift = offset + low;
          let at = text.indexOf(packed);
          while (at >= 0) {
            const entry = this.#entryAt(at + shift);
            if (this.state[entry] === LIVE) {
              while (o < odd.length && odd[o] < entry) if (!hit(odd[o++])) return;
              if (!hit(entry)) return;
            }
            at = text.indexOf(packed, this.#textEnd(entry) + 1 - shift);
          }
        }
      }
    }
    while (o < odd.length) if (!hit(odd[o++])) return;
  }

  // The parts of the packed texts where term may be: all of them, or for a
  // term with runs of digits, the blocks that hold all of its runs.
  #ranges(term) {
    const runs = [...digitRuns(term)];
    if (runs.length === 0) return [[0, this.textLength]];
    const out = [];
    const digits = this.digits;
    const blocks = (this.count + (1 << BLOCK_SHIFT) - 1) >> BLOCK_SHIFT;
    for (let block = 0; block < blocks; block++) {
      const words = block * DIGIT_WORDS;
      if (!runs.every((run) => digits[words + (run >> 5)] & (1 << (run & 31)))) continue;
      const first = block << BLOCK_SHIFT;
      const from = this.starts[first];
      const to = first + (1 << BLOCK_SHIFT) < this.count ? this.starts[first + (1 << BLOCK_SHIFT)] : this.textLength;
      if (out.length && out[out.length - 1][1] === from) out[out.length - 1][1] = to;
      else out.push([from, to]);
    }
    return out;
  }

  // The entry whose text holds position at.
  #entryAt(at) {
    const starts = this.starts;
    let low = 0;
    let high = this.count - 1;
    while (low < high) {
      const mid = (low + high + 1) >>> 1;
      if (starts[mid] <= at) low = mid;
      else high = mid - 1;
    }
    return low;
  }

  // Appended texts join the loaded ones once they are many.
  settle() {
    if (this.tail.length > 65536 && this.tail.length * 8 > this.base.length) {
      this.base += this.tail;
      this.tail = '';
    }
  }

  *liveEntries() {
    for (let entry = 0; entry < this.count; entry++) if (this.state[entry] !== GONE) yield entry;
  }
}
