// The search index's packing (search-memory.js): texts as 8-bit characters
// and the other fields of a row as bytes.

// --- Characters: ASCII keeps its code, the Thai block U+0E00-U+0E7F becomes
// 0x80-0xFF. Anything else cannot be packed: a row whose text holds it is kept
// whole and looked at on its own (rare), so that no result depends on packing.
const THAI = 0x0e00;
export const packedCode = (c) => (c < 0x80 ? c : c >= THAI && c < THAI + 0x80 ? c - THAI + 0x80 : -1);
export const charOf = (b) => (b < 0x80 ? b : b + THAI - 0x80);
export const NUL = 0; // closes each text in the packed string; never in a query
export const SEPARATOR = 0x01; // between a text's segments (search-index.js)

export const canPack = (text) => {
  for (let i = 0; i < text.length; i++) if (packedCode(text.charCodeAt(i)) < 0) return false;
  return true;
};

// The text as packed characters, or null where a character cannot be packed.
// Always made afresh from its codes, so that the engine keeps it in 8 bits
// (a piece of a wider text stays wide, and would widen the whole it joins).
export function packText(text) {
  if (!canPack(text)) return null;
  const codes = new Array(text.length);
  for (let i = 0; i < text.length; i++) codes[i] = packedCode(text.charCodeAt(i));
  return fromCodes(codes);
}

export const fromCodes = (codes) => (codes.length < 4096 ? String.fromCharCode.apply(null, codes) : codes.map((c) => String.fromCharCode(c)).join(''));

// packed[from, to) as the text it packs (a copy, never a view of the whole).
export function unpackText(packed, from, to) {
  const codes = new Array(to - from);
  for (let i = from; i < to; i++) codes[i - from] = charOf(packed.charCodeAt(i));
  return fromCodes(codes);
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
export class Bytes {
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
export class Reader {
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
