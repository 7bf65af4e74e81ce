// The format-2 backup file, written and read as a stream so that a clinic of
// any size never has its whole backup in memory.
//
// Layout (bytes):
//   "QUELVANE-BACKUP/2\n"           the format's name and version, plain ASCII
//   gzip stream of UTF-8 lines:     one JSON value per line
//       {"format":"quelvane-backup","formatVersion":2,"createdAt":ms,"appVersion":"…","counts":{kind:n}}
//       {"kind":"owners","records":[…]}      one line per page of records, each
//                                            kind's ids in ascending order
//       …
//       {"end":true}
//   "\nSHA256 " 64 hex digits "\n"   the trailer: SHA-256 of every byte before it
//
// The digest covers the whole file up to the trailer, the plain first line
// and the compressed header included. A reader finds the trailer from the
// file's size, so it checks the first line and the trailer's shape before
// it reads anything else, and checks the digest before anything it read is
// used. The counts of the header are the records of each kind in the file;
// a file holding more or fewer is refused.
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import {
  BACKUP_FORMAT, BACKUP_FORMAT_VERSION, MAX_BACKUP_BYTES, MAX_LEGACY_BACKUP_BYTES, checkBackup, recordChecker, refuse,
} from '../rules/backup.js';

export const STREAM_MAGIC = `QUELVANE-BACKUP/${BACKUP_FORMAT_VERSION}\n`;
const TRAILER_PREFIX = '\nSHA256 ';
export const TRAILER_LENGTH = TRAILER_PREFIX.length + 64 + 1;
// Bytes handed to the sink at once, and read from the source at once. Each
// goes through the page's main thread in one task (as base64 text to the
// file commands; unpacked, a read chunk is ten times its size), so they are
// kept small enough for a click never to wait long behind one.
const WRITE_CHUNK = 128 * 1024;
const READ_CHUNK = 64 * 1024;
// The longest line a reader accepts (a page of records as text).
const MAX_LINE_BYTES = 64 * 1024 * 1024;

const encoder = new TextEncoder();
const pause = () => new Promise((resolve) => { setTimeout(resolve, 0); });
// The longest stretch the reader checks lines without letting the page's
// other tasks run. One chunk read from the file unpacks into dozens of pages
// of records, all handed on through promises alone; checked in one go they
// held a click up for seconds.
const CHECK_SLICE_MS = 25;

// Collects small pieces into chunks of about `size` bytes for the sink.
function chunked(sink, size) {
  let parts = [];
  let length = 0;
  async function flush() {
    if (length === 0) return;
    const out = new Uint8Array(length);
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    parts = [];
    length = 0;
    await sink(out);
  }
  return {
    async add(bytes) {
      parts.push(bytes);
      length += bytes.length;
      if (length >= size) await flush();
    },
    flush,
  };
}

/* Writes one backup to `sink` (async (Uint8Array) => void, called in order):
   header {createdAt, appVersion, counts: {kind: n}}; pages an async
   iterable of {kind, records}. Resolves to {bytes, sha256} once the last
   byte was handed to the sink. */
export async function writeBackupFile({ header, pages, sink }) {
  const hash = sha256.create();
  const out = chunked(sink, WRITE_CHUNK);
  let bytes = 0;
  const emit = async (chunk, hashed = true) => {
    if (hashed) hash.update(chunk);
    bytes += chunk.length;
    await out.add(chunk);
  };
  await emit(encoder.encode(STREAM_MAGIC));
  const gzip = new CompressionStream('gzip');
  const writer = gzip.writable.getWriter();
  const reader = gzip.readable.getReader();
  const pumped = (async () => {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      await emit(value);
    }
  })();
  const line = async (value) => {
    await writer.ready;
    await writer.write(encoder.encode(JSON.stringify(value) + '\n'));
  };
  try {
    await line({ format: BACKUP_FORMAT, formatVersion: BACKUP_FORMAT_VERSION, ...header });
    for await (const { kind, records } of pages) await line({ kind, records });
    await line({ end: true });
    await writer.close();
  } catch (err) {
    await writer.abort(err).catch(() => {});
    await pumped.catch(() => {});
    throw err;
  }
  await pumped;
  const digest = bytesToHex(hash.digest());
  await emit(encoder.encode(`${TRAILER_PREFIX}${digest}\n`), false);
  await out.flush();
  return { bytes, sha256: digest };
}

const startsWith = (bytes, text) => {
  const want = encoder.encode(text);
  return bytes.length >= want.length && want.every((b, i) => bytes[i] === b);
};

// Format 1 is one JSON object, possibly after a byte-order mark and blanks.
function looksLikeJson(head) {
  let i = head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf ? 3 : 0;
  while (i < head.length && (head[i] === 0x20 || head[i] === 0x0a || head[i] === 0x0d || head[i] === 0x09)) i++;
  return head[i] === 0x7b; // "{"
}

const megabytes = (n) => Math.ceil(n / (1024 * 1024));

/* Reads a backup from `source` {size, read(offset, length) -> Uint8Array}
   and hands every checked record on, a page at a time:
     onHeader({format, createdAt, appVersion, counts})
     onPage(kind, records)            records as the validators give them back
     onProgress(done, total)          bytes of the file read
   Resolves to {ok: true, format, createdAt, appVersion, counts}, or to a
   refusal {ok: false, reason, …} (rules/backup.js); the callbacks may have
   been called before a refusal, so whatever they built is only to be used
   after {ok: true}. A file over the size limit, or one that begins as no
   backup does, is refused before more than its first bytes are read.
   Between chunks read, and after every sliceMs of checking, the reader
   waits for giveWay() (by default the page's next task). */
export async function readBackupFile(source, {
  onHeader = () => {}, onPage, onProgress = () => {}, validators, giveWay = pause, sliceMs = CHECK_SLICE_MS,
} = {}) {
  const size = source.size;
  if (size > MAX_BACKUP_BYTES) return refuse('TOO_LARGE', { size: megabytes(size), limit: megabytes(MAX_BACKUP_BYTES) });
  const head = await source.read(0, Math.min(size, 64));
  if (looksLikeJson(head)) return readLegacy(source, { onHeader, onPage, onProgress, validators });
  if (!startsWith(head, STREAM_MAGIC)) return refuse('NOT_BACKUP');
  if (size < STREAM_MAGIC.length + TRAILER_LENGTH) return refuse('NOT_JSON');
  const trailer = new TextDecoder().decode(await source.read(size - TRAILER_LENGTH, TRAILER_LENGTH));
  const want = new RegExp(`^${TRAILER_PREFIX.replace('\n', '\\n')}([0-9a-f]{64})\\n$`).exec(trailer);
  if (!want) return refuse('NOT_JSON');

  const end = size - TRAILER_LENGTH;
  const hash = sha256.create();
  const check = recordChecker(validators, { idsAscending: true });
  const state = { header: null, ended: false, seen: {}, refusal: null, failure: null };
  const gunzip = new DecompressionStream('gzip');
  const writer = gunzip.writable.getWriter();
  const lines = readLines(gunzip.readable);
  const consumed = (async () => {
    let sliceStart = performance.now();
    for await (const text of lines) {
      const refusal = await takeLine(text, state, { check, onHeader, onPage });
      if (refusal) return refusal;
      if (performance.now() - sliceStart > sliceMs) {
        await giveWay();
        sliceStart = performance.now();
      }
    }
    return null;
  })();
  consumed.catch(() => {}); // looked at below, once the writing side has stopped
  let refusal = null;
  let readFailure = null;
  const readAt = (at, length) => source.read(at, length).catch((err) => { readFailure = err; throw err; });
  try {
    for (let at = 0; at < end && !state.refusal;) {
      const chunk = await readAt(at, Math.min(READ_CHUNK, end - at));
      if (chunk.length === 0) break;
      hash.update(chunk);
      const body = at === 0 ? chunk.subarray(STREAM_MAGIC.length) : chunk;
      at += chunk.length;
      await writer.ready;
      await writer.write(body);
      onProgress(at, size);
      await giveWay();
    }
    await writer.close();
    refusal = await consumed;
  } catch (err) {
    // The source failed, or the compressed stream is cut or damaged.
    await writer.abort(err).catch(() => {});
    const stopped = await consumed.catch(() => null);
    if (readFailure) throw readFailure;
    refusal = state.refusal ?? stopped ?? refuse('NOT_JSON');
  }
  if (state.failure) throw state.failure;
  if (bytesToHex(hash.digest()) !== want[1] && !refusal) refusal = refuse('BAD_DIGEST');
  if (refusal) return refusal;
  if (!state.header || !state.ended) return refuse('BAD_SHAPE');
  for (const [kind, n] of Object.entries(state.header.counts)) {
    if ((state.seen[kind] ?? 0) !== n) return refuse('BAD_SHAPE');
  }
  onProgress(size, size);
  return { ok: true, format: BACKUP_FORMAT_VERSION, createdAt: state.header.createdAt, appVersion: state.header.appVersion, counts: state.header.counts };
}

// The lines of a byte stream of UTF-8 text, without their line ends. Each
// line is cut from the bytes and decoded alone (a line end is never inside
// a character), so no text longer than a line is ever made: decoding whole
// chunks and cutting the text made and copied megabytes of text for every
// chunk of a large clinic's file.
async function* readLines(readable) {
  const reader = readable.getReader();
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  let first = true;
  const decode = (bytes) => {
    const text = decoder.decode(bytes);
    // A byte-order mark is dropped at the start of the stream only.
    const atStart = first;
    first = false;
    return atStart && text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  };
  let pending = []; // the start of the line being read, from earlier chunks
  let pendingLength = 0;
  const joined = (last) => {
    const out = new Uint8Array(pendingLength + last.length);
    let at = 0;
    for (const part of [...pending, last]) { out.set(part, at); at += part.length; }
    pending = [];
    pendingLength = 0;
    return out;
  };
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      let start = 0;
      for (let nl = value.indexOf(0x0a); nl >= 0; nl = value.indexOf(0x0a, start)) {
        const line = value.subarray(start, nl);
        start = nl + 1;
        yield decode(pendingLength > 0 ? joined(line) : line);
      }
      if (start < value.length) {
        pending.push(value.subarray(start));
        pendingLength += value.length - start;
      }
      if (pendingLength > MAX_LINE_BYTES) throw new Error('line too long');
    }
    if (pendingLength > 0) yield decode(joined(new Uint8Array(0)));
  } finally {
    // A reader that stops early stops the stream, and with it the writing side.
    reader.cancel().catch(() => {});
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function checkHeader(value) {
  if (!isObject(value) || value.format !== BACKUP_FORMAT) return refuse('NOT_BACKUP');
  if (value.formatVersion !== BACKUP_FORMAT_VERSION) return refuse('UNSUPPORTED_VERSION', { version: String(value.formatVersion) });
  if (!Number.isSafeInteger(value.createdAt) || value.createdAt < 0 || typeof value.appVersion !== 'string' || !isObject(value.counts) ||
      !Object.values(value.counts).every((n) => Number.isSafeInteger(n) && n >= 0)) {
    return refuse('BAD_SHAPE');
  }
  return null;
}

// One line of the stream: the header, a page or the end. A refusal or null.
async function takeLine(text, state, { check, onHeader, onPage }) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return (state.refusal = refuse('NOT_JSON'));
  }
  if (!state.header) {
    const refusal = checkHeader(value);
    if (refusal) return (state.refusal = refusal);
    state.header = value;
    onHeader({ format: BACKUP_FORMAT_VERSION, createdAt: value.createdAt, appVersion: value.appVersion, counts: value.counts });
    return null;
  }
  if (state.ended) return (state.refusal = refuse('BAD_SHAPE'));
  if (isObject(value) && value.end === true) {
    state.ended = true;
    return null;
  }
  if (!isObject(value) || typeof value.kind !== 'string' || !Array.isArray(value.records)) return (state.refusal = refuse('BAD_SHAPE'));
  const { kind, records } = value;
  state.seen[kind] = (state.seen[kind] ?? 0) + records.length;
  if (!Object.hasOwn(state.header.counts, kind) || state.seen[kind] > state.header.counts[kind]) {
    return (state.refusal = Object.hasOwn(state.header.counts, kind) ? refuse('BAD_SHAPE') : refuse('UNKNOWN_STORE', { store: kind }));
  }
  const checked = [];
  for (const record of records) {
    const result = check(kind, record);
    if (!result.ok) return (state.refusal = result);
    checked.push(result.value);
  }
  try {
    await onPage(kind, checked);
  } catch (err) {
    state.failure = err; // not the file's fault: passed on as it is
    throw err;
  }
  return null;
}

/* A format-1 file: one JSON text, read whole (within its own, smaller
   limit) and checked as before, then handed on a page at a time like a
   format-2 file. */
async function readLegacy(source, { onHeader, onPage, onProgress, validators }) {
  if (source.size > MAX_LEGACY_BACKUP_BYTES) {
    return refuse('TOO_LARGE', { size: megabytes(source.size), limit: megabytes(MAX_LEGACY_BACKUP_BYTES) });
  }
  const parts = [];
  for (let at = 0; at < source.size;) {
    const chunk = await source.read(at, Math.min(READ_CHUNK, source.size - at));
    if (chunk.length === 0) break;
    parts.push(chunk);
    at += chunk.length;
    onProgress(at, source.size);
    await pause();
  }
  const text = await new Blob(parts).text();
  const checked = await checkBackup(text, validators ? { validators } : undefined);
  if (!checked.ok) return checked;
  const counts = Object.fromEntries(Object.entries(checked.stores).map(([k, records]) => [k, records.length]));
  onHeader({ format: 1, createdAt: checked.createdAt, appVersion: checked.appVersion, counts });
  for (const [kind, records] of Object.entries(checked.stores)) {
    for (let i = 0; i < records.length; i += 500) await onPage(kind, records.slice(i, i + 500));
  }
  return { ok: true, format: 1, createdAt: checked.createdAt, appVersion: checked.appVersion, counts };
}
