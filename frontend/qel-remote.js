/*
 * qel-remote.js: building blocks of the end-to-end encrypted link between the
 * clinic PC and a phone outside the clinic, which meet through the relay:
 * pairing codes, the pairing key, sealed envelopes, device secrets and their
 * digests, the per-phone device key, and base64url text.
 *
 * Classic script (no module syntax): in a page it sets the global QelRemote;
 * where a CommonJS module object exists (Node, the relay) it becomes the
 * module's export instead. It touches nothing of the page: only the Web
 * Cryptography API, crypto.getRandomValues, TextEncoder/TextDecoder and the
 * gzip Compression Streams.
 */
(function () {
  'use strict';

  /*
   * Fixed protocol labels. They are our own, so that envelopes, pairing keys
   * and device keys of another program that speaks the same protocol with
   * labels of its own never match ours. Every copy of this script (clinic
   * page, hosted phone page, relay) must carry exactly these values: changing
   * one breaks pairing and every stored device key.
   */
  const LABELS = Object.freeze({
    // Start of the PBKDF2 salt of the pairing key (10 characters); the code's
    // box follows it, so each box gets its own salt.
    pairSalt: 'qelv-pair/',
    // Put before a device secret when it is hashed for the relay (12
    // characters), so the relay's digest is useless as a plain SHA-256 of it.
    secretHash: 'qelv-secret/',
    // Fixed part of the HKDF salt of the device key (13 characters); the
    // decimal protocol version is appended at run time, so a new version
    // derives new device keys.
    deviceSaltStem: 'qelv-devkey/v',
  });

  const V = 1;
  const PAIR_ITER = 300000;
  const CODE_ALPHA = '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  const CODE_LENGTH = 12;
  const BOX_LENGTH = 4;
  const ID_BYTES = 16;
  const SECRET_BYTES = 32;
  const IV_BYTES = 12;
  const GCM_TAG_BITS = 128;
  const ZIP_THRESHOLD = 1024;
  const PROTOCOL_TAG = 'qelv' + V;
  const DEVICE_SALT = LABELS.deviceSaltStem + V;

  const B64_ALPHA = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  const utf8Encoder = new TextEncoder();
  const utf8Decoder = new TextDecoder(); // non-fatal: invalid sequences become U+FFFD

  // Key text -> promise of the imported AES-GCM key. The entry holds the
  // pending import, so concurrent first uses of one key text share it.
  const keyCache = new Map();

  function subtle() {
    return globalThis.crypto.subtle;
  }

  function randomBytes(n) {
    const bytes = new Uint8Array(n);
    globalThis.crypto.getRandomValues(bytes);
    return bytes;
  }

  // Any value as text; a missing value (or one that refuses conversion) is
  // the empty text, so the checks below never throw.
  function asText(value) {
    if (value === undefined || value === null) return '';
    try {
      return String(value);
    } catch (_) {
      return '';
    }
  }

  function utf8(text) {
    return utf8Encoder.encode(text);
  }

  function toBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    return Uint8Array.from(bytes || []);
  }

  function b64u(bytes) {
    const u = toBytes(bytes);
    const parts = [];
    let i = 0;
    for (; i + 2 < u.length; i += 3) {
      const n = (u[i] << 16) | (u[i + 1] << 8) | u[i + 2];
      parts.push(B64_ALPHA[n >> 18] + B64_ALPHA[(n >> 12) & 63] + B64_ALPHA[(n >> 6) & 63] + B64_ALPHA[n & 63]);
    }
    const rest = u.length - i;
    if (rest === 1) {
      const n = u[i] << 16;
      parts.push(B64_ALPHA[n >> 18] + B64_ALPHA[(n >> 12) & 63]);
    } else if (rest === 2) {
      const n = (u[i] << 16) | (u[i + 1] << 8);
      parts.push(B64_ALPHA[n >> 18] + B64_ALPHA[(n >> 12) & 63] + B64_ALPHA[(n >> 6) & 63]);
    }
    return parts.join('');
  }

  function sextet(code) {
    if (code >= 65 && code <= 90) return code - 65; // A-Z
    if (code >= 97 && code <= 122) return code - 71; // a-z
    if (code >= 48 && code <= 57) return code + 4; // 0-9
    if (code === 45 || code === 43) return 62; // "-" or "+"
    if (code === 95 || code === 47) return 63; // "_" or "/"
    return -1;
  }

  // Base64url, padded or not; standard base64 decodes too. Every character
  // outside the alphabet (white space included) and every impossible length
  // or padding is refused rather than skipped: a damaged key or envelope must
  // fail, not decode to other bytes.
  function unb64u(s) {
    const text = asText(s);
    let dataLength = text.length;
    while (dataLength > 0 && text.charCodeAt(dataLength - 1) === 61) dataLength--; // "="
    const tail = dataLength % 4;
    const padded = text.length + ((4 - (text.length % 4)) % 4);
    if (tail === 1 || padded - dataLength !== (4 - tail) % 4) {
      throw new TypeError('not base64url text');
    }
    const out = new Uint8Array(Math.floor((dataLength * 3) / 4));
    let acc = 0;
    let bits = 0;
    let o = 0;
    for (let i = 0; i < dataLength; i++) {
      const v = sextet(text.charCodeAt(i));
      if (v < 0) throw new TypeError('not base64url text');
      acc = ((acc << 6) | v) & 0xffffff;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[o++] = (acc >> bits) & 0xff;
      }
    }
    return out;
  }

  function newId() {
    return b64u(randomBytes(ID_BYTES));
  }

  function newSecret() {
    return b64u(randomBytes(SECRET_BYTES));
  }

  function isId(s) {
    return /^[A-Za-z0-9_-]{22}$/.test(asText(s));
  }

  function isSecret(s) {
    return /^[A-Za-z0-9_-]{43}$/.test(asText(s));
  }

  // 256 is a multiple of 32, so the low five bits of a random byte pick every
  // code character equally often.
  function newCode() {
    let code = '';
    for (const byte of randomBytes(CODE_LENGTH)) code += CODE_ALPHA[byte & 31];
    return code;
  }

  function normCode(s) {
    // \s misses U+0085 (next line), which pasted text can carry; the
    // Unicode White_Space property covers it and every other blank.
    const text = asText(s).toUpperCase().replace(/[\s\p{White_Space}\-_.]/gu, '');
    if (text.length !== CODE_LENGTH) return '';
    for (const ch of text) if (!CODE_ALPHA.includes(ch)) return '';
    return text;
  }

  function fmtCode(c) {
    return c.slice(0, 4) + '-' + c.slice(4, 8) + '-' + c.slice(8);
  }

  function codeBox(c) {
    return asText(c).slice(0, BOX_LENGTH);
  }

  async function pairKey(code) {
    const text = asText(code);
    const base = await subtle().importKey('raw', utf8(text), 'PBKDF2', false, ['deriveKey']);
    return subtle().deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: utf8(LABELS.pairSalt + codeBox(text)), iterations: PAIR_ITER },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt', 'decrypt'],
    );
  }

  function pairLink(base, code) {
    return base + '#c=' + code;
  }

  function codeFromHash(h) {
    const match = /[#&]c=([A-Za-z0-9-]*)/.exec(asText(h));
    return match ? normCode(match[1]) : '';
  }

  function canZip() {
    return typeof globalThis.CompressionStream === 'function' && typeof globalThis.DecompressionStream === 'function';
  }

  // Runs bytes through a transform stream; writing and reading go on
  // together so that back-pressure cannot stall either side.
  async function pipeBytes(transform, bytes) {
    const writer = transform.writable.getWriter();
    const writing = writer.write(bytes).then(() => writer.close());
    writing.catch(() => {}); // a failure surfaces through the reader below
    const reader = transform.readable.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      total += value.length;
    }
    await writing;
    const out = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  }

  function gzip(bytes) {
    return pipeBytes(new globalThis.CompressionStream('gzip'), bytes);
  }

  function gunzip(bytes) {
    return pipeBytes(new globalThis.DecompressionStream('gzip'), bytes);
  }

  function importAesKey(text) {
    return Promise.resolve().then(() =>
      subtle().importKey('raw', unb64u(text), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
    );
  }

  function aesKey(k) {
    if (typeof k !== 'string') return Promise.resolve(k);
    let pending = keyCache.get(k);
    if (!pending) {
      pending = importAesKey(k);
      keyCache.set(k, pending);
    }
    return pending;
  }

  function aad(kind, dev, id) {
    return utf8(PROTOCOL_TAG + '|' + asText(kind) + '|' + asText(dev) + '|' + asText(id));
  }

  async function seal(k, kind, dev, id, obj, opts) {
    const json = JSON.stringify(obj);
    // A value without JSON text (undefined, a function) would otherwise seal
    // empty bytes that no receiver can open: refuse it like any other
    // unserialisable value.
    if (typeof json !== 'string') throw new TypeError('the value has no JSON text');
    const plain = utf8(json);
    const zip = Boolean(opts && opts.zip) && canZip() && plain.length > ZIP_THRESHOLD;
    const [key, body] = await Promise.all([aesKey(k), zip ? gzip(plain) : plain]);
    const iv = randomBytes(IV_BYTES);
    const sealed = await subtle().encrypt(
      { name: 'AES-GCM', iv, additionalData: aad(kind, dev, id), tagLength: GCM_TAG_BITS },
      key,
      body,
    );
    const env = { iv: b64u(iv), c: b64u(new Uint8Array(sealed)) };
    if (zip) env.z = 1;
    return env;
  }

  async function open(k, kind, dev, id, env) {
    try {
      if (!env || typeof env.iv !== 'string' || typeof env.c !== 'string') return null;
      const key = await aesKey(k);
      const plain = await subtle().decrypt(
        { name: 'AES-GCM', iv: unb64u(env.iv), additionalData: aad(kind, dev, id), tagLength: GCM_TAG_BITS },
        key,
        unb64u(env.c),
      );
      let bytes = new Uint8Array(plain);
      if (env.z) {
        if (!canZip()) return null;
        bytes = await gunzip(bytes);
      }
      return JSON.parse(utf8Decoder.decode(bytes));
    } catch (_) {
      return null;
    }
  }

  async function hash(secret) {
    const digest = await subtle().digest('SHA-256', utf8(LABELS.secretHash + asText(secret)));
    return b64u(new Uint8Array(digest));
  }

  async function ecdhPair() {
    // The private key only ever derives the device key on this side, so it
    // is made non-extractable: no script can read it out of the key object.
    const pair = await subtle().generateKey({ name: 'ECDH', namedCurve: 'P-256' }, false, ['deriveBits']);
    const pub = await subtle().exportKey('raw', pair.publicKey);
    return { priv: pair.privateKey, pub: b64u(new Uint8Array(pub)) };
  }

  async function ecdhKey(priv, otherPub, dev) {
    const other = await subtle().importKey('raw', unb64u(otherPub), { name: 'ECDH', namedCurve: 'P-256' }, false, []);
    const shared = await subtle().deriveBits({ name: 'ECDH', public: other }, priv, 256);
    const ikm = await subtle().importKey('raw', shared, 'HKDF', false, ['deriveBits']);
    const bits = await subtle().deriveBits(
      { name: 'HKDF', hash: 'SHA-256', salt: utf8(DEVICE_SALT), info: utf8('dev|' + asText(dev)) },
      ikm,
      256,
    );
    return b64u(new Uint8Array(bits));
  }

  const QelRemote = {
    V,
    PAIR_ITER,
    newId,
    newSecret,
    isId,
    isSecret,
    newCode,
    normCode,
    fmtCode,
    codeBox,
    pairKey,
    pairLink,
    codeFromHash,
    seal,
    open,
    hash,
    canZip,
    ecdhPair,
    ecdhKey,
    b64u,
    unb64u,
  };

  if (typeof module !== 'undefined' && module && module.exports) {
    module.exports = QelRemote;
  } else {
    globalThis.QelRemote = QelRemote;
  }
})();
