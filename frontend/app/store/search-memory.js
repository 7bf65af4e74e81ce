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
import { fold, searchTerms } from './search-index.js';

const thaiCollator = new Intl.Collator('th');

// --- Characters: ASCII keeps its code, the Thai block U+0E00-U+0E7F becomes
// 0x80-0xFF. Anything else cannot be packed: a row whose text holds it is kept
// whole and looked at on its own (rare), so that no result depends on packing.
const THAI = 0x0e00;
const packedCode = (c) => (c < 0x80 ? c : c >= THAI && c < THAI + 0x80 ? c - THAI + 0x80 : -1);
const charOf = (b) => (b < 0x80 ? b : b + THAI - 0x80);
const NUL = 0; // closes each text in the packed string; never in a query
const SEPARATOR = 0x01; // between a text's segments (search-index.js)

const canPack = (text) => {
  for (let i = 0; i < text.length; i++) if (packedCode(text.charCodeAt(i)) < 0) return false;
  return true;
};

// The text as packed characters, or null where a character cannot be packed.
function packText(text) {
  if (!canPack(text)) return null;
  let out = '';
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    out += text.slice(from, i) + String.fromCharCode(c - THAI + 0x80);
    from = i + 1;
  }
  return from === 0 ? text : out + text.slice(from);
}

const fromCodes = (codes) => (codes.length < 4096 ? String.fromCharCode.apply(null, codes) : codes.map((c) => String.fromCharCode(c)).join(''));

// packed[from, to) as the text it packs (a copy, never a view of the whole).
function unpackText(packed, from, to) {
  const codes = new Array(to - from);
  for (let i = from; i < to; i++) codes[i - from] = charOf(packed.charCodeAt(i));
  return fromCodes(codes);
}

// Whether fold leaves a text of ASCII and Thai as it is: no capitals, and
// already composed. Nothing in ASCII or Thai decomposes or composes, so the
// one change composing could make is reordering Thai marks of different
// combining classes (U+0E38-U+0E3A below the letter, U+0E48-U+0E4B tones).
const thaiMarkClass = (c) => (c === 0x0e38 || c === 0x0e39 ? 103 : c === 0x0e3a ? 9 : c >= 0x0e48 && c <= 0x0e4b ? 107 : 0);
function folded(text) {
  let before = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x41 && c <= 0x5a) return false;
    const now = c < THAI ? 0 : thaiMarkClass(c);
    if (now !== 0 && before > now) return false;
    before = now;
  }
  return true;
}

// --- Values (keys, names, numbers, owner ids, species) as bytes. Tag byte:
// below SHORT_MAX a packed text of that length follows; LONG_8: a packed
// text, its length in 3 bytes; LONG_16: any text, its length in 3 bytes and
// 2 bytes a unit; UUID: a lower-case UUID as 16 bytes.
const SHORT_MAX = 0xf0;
const LONG_8 = 0xf0;
const LONG_16 = 0xf1;
const UUID = 0xf2;
const hexValue = (c) => (c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x61 && c <= 0x66 ? c - 0x57 : -1);
const hexChar = (v) => (v < 10 ? 0x30 + v : 0x57 + v);
const isDashAt = (i) => i === 8 || i === 13 || i === 18 || i === 23;
function isUuid(text) {
  if (text.length !== 36) return false;
  for (let i = 0; i < 36; i++) {
    const c = text.charCodeAt(i);
    if (isDashAt(i) ? c !== 0x2d : hexValue(c) < 0) return false;
  }
  return true;
}

// Growing bytes.
class Bytes {
  constructor(capacity = 256) {
    this.a = new Uint8Array(capacity);
    this.n = 0;
  }

  room(more) {
    if (this.n + more <= this.a.length) return;
    const grown = new Uint8Array(Math.max(this.n + more, Math.ceil(this.a.length * 1.5)));
    grown.set(this.a.subarray(0, this.n));
    this.a = grown;
  }

  push(b) {
    this.room(1);
    this.a[this.n++] = b;
  }

  length3(n) {
    this.room(3);
    this.a[this.n++] = n >>> 16;
    this.a[this.n++] = (n >>> 8) & 0xff;
    this.a[this.n++] = n & 0xff;
  }

  value(text) {
    if (isUuid(text)) {
      this.room(17);
      const a = this.a;
      a[this.n++] = UUID;
      for (let i = 0; i < 36; i += 2) {
        if (isDashAt(i)) i++;
        a[this.n++] = (hexValue(text.charCodeAt(i)) << 4) | hexValue(text.charCodeAt(i + 1));
      }
      return;
    }
    const n = text.length;
    if (!canPack(text)) {
      this.push(LONG_16);
      this.length3(n);
      this.room(2 * n);
      for (let i = 0; i < n; i++) {
        this.a[this.n++] = text.charCodeAt(i) >>> 8;
        this.a[this.n++] = text.charCodeAt(i) & 0xff;
      }
      return;
    }
    if (n < SHORT_MAX) this.push(n);
    else {
      this.push(LONG_8);
      this.length3(n);
    }
    this.room(n);
    for (let i = 0; i < n; i++) this.a[this.n++] = packedCode(text.charCodeAt(i));
  }

  trimmed(slack) {
    this.a = this.a.slice(0, this.n + slack);
  }
}

// Reads values back; `at` moves past each value read.
class Reader {
  constructor(bytes, at) {
    this.b = bytes;
    this.at = at;
  }

  byte() {
    return this.b[this.at++];
  }

  length3() {
    return (this.byte() << 16) | (this.byte() << 8) | this.byte();
  }

  value() {
    const tag = this.byte();
    if (tag === UUID) {
      const codes = new Array(36);
      for (let i = 0; i < 36; i += 2) {
        if (isDashAt(i)) codes[i++] = 0x2d;
        const b = this.byte();
        codes[i] = hexChar(b >>> 4);
        codes[i + 1] = hexChar(b & 15);
      }
      return fromCodes(codes);
    }
    const n = tag < SHORT_MAX ? tag : this.length3();
    const codes = new Array(n);
    if (tag === LONG_16) for (let i = 0; i < n; i++) codes[i] = (this.byte() << 8) | this.byte();
    else for (let i = 0; i < n; i++) codes[i] = charOf(this.byte());
    return fromCodes(codes);
  }

  // FNV-1a (as hashOf) of prefix + the value here, without making the text.
  hashValue(prefix) {
    let h = 0x811c9dc5;
    const step = (c) => {
      h ^= c;
      h = Math.imul(h, 0x01000193);
    };
    for (let i = 0; i < prefix.length; i++) step(prefix.charCodeAt(i));
    const tag = this.byte();
    if (tag === UUID) {
      for (let i = 0; i < 36; i += 2) {
        if (isDashAt(i)) {
          step(0x2d);
          i++;
        }
        const b = this.byte();
        step(hexChar(b >>> 4));
        step(hexChar(b & 15));
      }
    } else {
      const n = tag < SHORT_MAX ? tag : this.length3();
      for (let i = 0; i < n; i++) step(tag === LONG_16 ? (this.byte() << 8) | this.byte() : charOf(this.byte()));
    }
    return h >>> 0;
  }

  skipValue() {
    const tag = this.byte();
    if (tag === UUID) this.at += 16;
    else {
      const n = tag < SHORT_MAX ? tag : this.length3();
      this.at += tag === LONG_16 ? 2 * n : n;
    }
  }

  // Whether the value here is text.slice(from), without making it.
  valueIs(text, from) {
    const tag = this.byte();
    if (tag === UUID) {
      if (text.length - from !== 36) return false;
      for (let i = 0; i < 36; i += 2) {
        if (isDashAt(i) && text.charCodeAt(from + i++) !== 0x2d) return false;
        const b = this.byte();
        if (text.charCodeAt(from + i) !== hexChar(b >>> 4) || text.charCodeAt(from + i + 1) !== hexChar(b & 15)) return false;
      }
      return true;
    }
    const n = tag < SHORT_MAX ? tag : this.length3();
    if (text.length - from !== n) return false;
    for (let i = 0; i < n; i++) {
      const c = tag === LONG_16 ? (this.byte() << 8) | this.byte() : charOf(this.byte());
      if (c !== text.charCodeAt(from + i)) return false;
    }
    return true;
  }
}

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
  if (!folded(segment)) return KEPT_AS_VALUE;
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

// Which runs of three digits each block of BLOCK entries holds (1000 bits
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
class Shelf {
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
