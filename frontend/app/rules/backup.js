/*
 * The backup files, and the checks a file must pass before a restore
 * replaces anything.
 *
 * Backups are written in format 2, a compressed stream laid out and read by
 * store/backup-file.js; this module keeps what both formats share (the
 * record checks, the names, the refusal texts, the size limits), the rules
 * of when a backup is due and which files are kept, and format 1.
 *
 * Format 1 (written up to version 0.20; still restored): one JSON object
 *   {format: "quelvane-backup", formatVersion: 1, createdAt (Unix ms),
 *    appVersion, body: {stores: {store name: [records]}}, sha256}
 *
 * sha256 is the lower-case hex SHA-256 of the UTF-8 bytes of the canonical
 * text of `body`: the JSON Canonicalization Scheme of RFC 8785, which for the
 * values a JSON file can hold is JSON.stringify with no white space and with
 * the keys of every object sorted by their UTF-16 code units (arrays keep
 * their order; numbers and strings as JSON.stringify writes them). The digest
 * is taken over the parsed body, not over bytes of the file, so a file that
 * another tool re-indented or re-ordered still checks, while any change to a
 * value does not.
 */

import { recordValidators } from './validate.js';
import { dateFromDayNumber, dayNumber, isValidDate, isValidTime } from './dates.js';

export const BACKUP_FORMAT = 'quelvane-backup';
// The version every new backup is written in, and the older one still read.
export const BACKUP_FORMAT_VERSION = 2;
export const LEGACY_FORMAT_VERSION = 1;
export const BACKUP_FOLDER = 'Quelvane/backups';

/* The largest file a restore opens. A format-2 file is read in chunks, so
   its limit is set by the disk and the time a restore may take (the large
   clinic of the benchmark writes about 40 MB); a format-1 file is one JSON
   text that has to be held and parsed whole, so its limit is what the page
   can hold without stopping. Either is refused before it is read. */
export const MAX_BACKUP_BYTES = 1024 * 1024 * 1024;
export const MAX_LEGACY_BACKUP_BYTES = 128 * 1024 * 1024;

/* Keys that must be unique within a store besides `id` (a restore would
   otherwise overwrite one record with another, or fail half-way on a unique
   index). */
const UNIQUE_FIELDS = { pets: ['hn'], bills: ['no'] };

const NOTHING_CHANGED_TH = ' ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง';
const NOTHING_CHANGED_EN = ' Nothing was changed.';

/* Texts of the refusal reasons, one table per language with the same keys;
   {name} is replaced by the refusal's param of that name. */
export const backupMessages = {
  th: {
    NOT_JSON: 'ไฟล์นี้อ่านไม่ได้ ไฟล์อาจเสียหายหรือไม่ครบ' + NOTHING_CHANGED_TH,
    NOT_BACKUP: 'ไฟล์นี้ไม่ใช่ไฟล์สำรองข้อมูลของ Quelvane' + NOTHING_CHANGED_TH,
    UNSUPPORTED_VERSION: 'ไฟล์สำรองนี้ทำจากโปรแกรมรุ่นที่ไม่รองรับ (รูปแบบรุ่น {version}) กรุณาอัปเดตโปรแกรมก่อน' + NOTHING_CHANGED_TH,
    BAD_SHAPE: 'โครงสร้างไฟล์สำรองไม่ถูกต้อง ไฟล์อาจเสียหาย' + NOTHING_CHANGED_TH,
    BAD_DIGEST: 'ไฟล์สำรองนี้เสียหายหรือถูกแก้ไข (ค่าตรวจสอบไม่ตรงกัน)' + NOTHING_CHANGED_TH,
    UNKNOWN_STORE: 'ไฟล์สำรองมีข้อมูลชนิดที่โปรแกรมรุ่นนี้ไม่รู้จัก ({store})' + NOTHING_CHANGED_TH,
    BAD_RECORD: 'ข้อมูลในไฟล์สำรองไม่ถูกต้อง ({store} รายการที่ {index} ช่อง {field})' + NOTHING_CHANGED_TH,
    DUPLICATE_KEY: 'ไฟล์สำรองมีรายการซ้ำกัน ({store} {field} {key})' + NOTHING_CHANGED_TH,
    TOO_LARGE: 'ไฟล์นี้ใหญ่เกินกว่าที่โปรแกรมจะกู้คืนได้ ({size} MB เกินขีดจำกัด {limit} MB)' + NOTHING_CHANGED_TH,
  },
  en: {
    NOT_JSON: 'This file cannot be read; it may be damaged or incomplete.' + NOTHING_CHANGED_EN,
    NOT_BACKUP: 'This file is not a Quelvane backup.' + NOTHING_CHANGED_EN,
    UNSUPPORTED_VERSION: 'This backup was made by an unsupported version (format {version}); please update the program first.' + NOTHING_CHANGED_EN,
    BAD_SHAPE: 'The backup file has a wrong structure; it may be damaged.' + NOTHING_CHANGED_EN,
    BAD_DIGEST: 'This backup is damaged or was changed (the checksum does not match).' + NOTHING_CHANGED_EN,
    UNKNOWN_STORE: 'The backup holds a kind of data this version does not know ({store}).' + NOTHING_CHANGED_EN,
    BAD_RECORD: 'A record in the backup is not valid ({store} record {index}, field {field}).' + NOTHING_CHANGED_EN,
    DUPLICATE_KEY: 'The backup holds duplicate records ({store} {field} {key}).' + NOTHING_CHANGED_EN,
    TOO_LARGE: 'This file is too large to restore ({size} MB, the limit is {limit} MB).' + NOTHING_CHANGED_EN,
  },
};

// Text of a refusal reason with its params in "th" (default) or "en".
export function backupErrorText(reason, params = {}, lang = 'th') {
  const table = backupMessages[lang] || backupMessages.th;
  const template = Object.hasOwn(table, reason) ? table[reason] : String(reason);
  return template.replace(/\{(\w+)\}/g, (all, name) => (Object.hasOwn(params, name) ? String(params[name]) : all));
}

export function refuse(reason, params = {}) {
  return {
    ok: false,
    reason,
    params,
    message: backupErrorText(reason, params, 'th'),
    messageEn: backupErrorText(reason, params, 'en'),
  };
}

function isPlainRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/* Canonical JSON text of a value (see the file comment). Built as text, so
   a key such as "__proto__" is written like any other key. */
export function canonicalJson(value) {
  if (Array.isArray(value)) return '[' + value.map((v) => (v === undefined ? 'null' : canonicalJson(v))).join(',') + ']';
  if (isPlainRecord(value)) {
    const keys = Object.keys(value).filter((k) => value[k] !== undefined).sort();
    return '{' + keys.map((k) => JSON.stringify(k) + ':' + canonicalJson(value[k])).join(',') + '}';
  }
  const text = JSON.stringify(value);
  return text === undefined ? 'null' : text;
}

// Promise of the lower-case hex SHA-256 of a text's UTF-8 bytes.
export async function sha256Hex(text) {
  const bytes = new TextEncoder().encode(text);
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

/* Promise of a format-1 backup file's text for the records of each store
   ({store name: [records]}) and meta {createdAt (ms), appVersion}. New
   backups are written in format 2; this stays for the checks and tests of
   the files written before. */
export async function buildBackup(stores, meta) {
  if (!isPlainRecord(stores)) throw new TypeError('buildBackup: stores must be {store name: [records]}');
  if (!Number.isSafeInteger(meta && meta.createdAt) || meta.createdAt < 0) throw new TypeError('buildBackup: createdAt must be Unix ms');
  if (typeof meta.appVersion !== 'string') throw new TypeError('buildBackup: appVersion must be a text');
  for (const [name, records] of Object.entries(stores)) {
    if (!Array.isArray(records)) throw new TypeError(`buildBackup: store ${name} must be an array`);
  }
  // The body goes through JSON once first, so the digest covers exactly what the file will hold.
  const body = JSON.parse(JSON.stringify({ stores }));
  const sha256 = await sha256Hex(canonicalJson(body));
  return JSON.stringify({
    format: BACKUP_FORMAT,
    formatVersion: LEGACY_FORMAT_VERSION,
    createdAt: meta.createdAt,
    appVersion: meta.appVersion,
    body,
    sha256,
  });
}

/* A checker that takes the records of a backup one after another, in any
   number of pages: check(store, record) answers {ok: true, value} (the
   record as its validator gives it back) or a refusal, and keeps the keys
   seen so far, so a key repeated anywhere in the file is refused.
   With {idsAscending: true} the ids of each store must come in ascending
   order, as the streamed format writes them (the database's key order), so
   the last id alone proves them unique: a large clinic's 400,000 ids are
   not held in memory while a backup is checked. An id out of order is then
   refused as a file of the wrong shape. */
export function recordChecker(validators = recordValidators, { idsAscending = false } = {}) {
  const seen = new Map(); // store -> Map(field -> Set of keys)
  const lastIds = new Map(); // store -> the last id checked, when ids ascend
  const positions = new Map(); // store -> records checked so far
  const keyFields = (name) => [...(idsAscending ? [] : ['id']), ...(UNIQUE_FIELDS[name] || [])];
  return function check(name, record) {
    if (!Object.hasOwn(validators, name)) return refuse('UNKNOWN_STORE', { store: name });
    if (!seen.has(name)) seen.set(name, new Map(keyFields(name).map((f) => [f, new Set()])));
    const index = (positions.get(name) ?? 0) + 1;
    positions.set(name, index);
    const result = validators[name](record, { strict: true });
    if (!result.ok) {
      const field = Object.keys(result.errors)[0];
      return refuse('BAD_RECORD', { store: name, index, field, error: result.errors[field].key });
    }
    if (idsAscending) {
      const { id } = result.value;
      const last = lastIds.get(name);
      if (id === last) return refuse('DUPLICATE_KEY', { store: name, field: 'id', key: String(id) });
      if (last !== undefined && !(id > last)) return refuse('BAD_SHAPE');
      lastIds.set(name, id);
    }
    for (const [field, keys] of seen.get(name)) {
      const key = result.value[field];
      if (keys.has(key)) return refuse('DUPLICATE_KEY', { store: name, field, key: String(key) });
      keys.add(key);
    }
    return { ok: true, value: result.value };
  };
}

/* Checks every record of every store against its validator (strict) and the
   unique keys: {ok: true, stores} with each known store present (missing
   ones empty), or a refusal {ok: false, reason, params, message, messageEn}. */
export function checkStores(stores, validators = recordValidators) {
  if (!isPlainRecord(stores)) return refuse('BAD_SHAPE');
  const out = {};
  for (const name of Object.keys(validators)) out[name] = [];
  const check = recordChecker(validators);
  for (const name of Object.keys(stores)) {
    if (!Object.hasOwn(validators, name)) return refuse('UNKNOWN_STORE', { store: name });
    if (!Array.isArray(stores[name])) return refuse('BAD_SHAPE');
    for (const record of stores[name]) {
      const result = check(name, record);
      if (!result.ok) return result;
      out[name].push(result.value);
    }
  }
  return { ok: true, stores: out };
}

/* Promise of the checked content of a backup file's text:
   {ok: true, stores, createdAt, appVersion}, or a refusal {ok: false,
   reason, params, message (Thai), messageEn} when the file is not JSON, not
   a backup, of another format version, fails its digest or holds any record
   of the wrong shape. Nothing of a refused file is returned. */
export async function checkBackup(text, { validators = recordValidators } = {}) {
  let file;
  try {
    file = JSON.parse(String(text).replace(/^\uFEFF/, ''));
  } catch {
    return refuse('NOT_JSON');
  }
  if (!isPlainRecord(file) || file.format !== BACKUP_FORMAT) return refuse('NOT_BACKUP');
  if (file.formatVersion !== LEGACY_FORMAT_VERSION) return refuse('UNSUPPORTED_VERSION', { version: String(file.formatVersion) });
  if (!Number.isSafeInteger(file.createdAt) || file.createdAt < 0 || typeof file.appVersion !== 'string' ||
      !isPlainRecord(file.body) || typeof file.sha256 !== 'string' || !/^[0-9a-f]{64}$/.test(file.sha256)) {
    return refuse('BAD_SHAPE');
  }
  if (await sha256Hex(canonicalJson(file.body)) !== file.sha256) return refuse('BAD_DIGEST');
  const checked = checkStores(file.body.stores, validators);
  if (!checked.ok) return checked;
  return { ok: true, stores: checked.stores, createdAt: file.createdAt, appVersion: file.appVersion };
}

const FILE_NAME_PATTERN = /^(?:.*\/)?quelvane-(\d{4}-\d{2}-\d{2})-(\d{2})(\d{2})(?:-([2-9]|[1-9]\d{1,2}))?(-before-restore)?\.(json|qvb)$/;

// The file ending of each format.
const EXTENSION = { 1: 'json', 2: 'qvb' };

/* Path below Documents of the backup made at date "YYYY-MM-DD" and time
   "HH:MM": "Quelvane/backups/quelvane-2026-12-17-0930.qvb". A second backup
   in the same minute must not overwrite the first (it may be the one being
   restored), so it takes a sequence number from 2 to 999: "...-0930-2.qvb".
   The backup a restore makes of the records it is about to replace ends in
   "-before-restore". Format-1 files end in ".json". */
export function backupFileName(date, time, seq = 1, { beforeRestore = false, format = BACKUP_FORMAT_VERSION } = {}) {
  if (!isValidDate(date) || !isValidTime(time)) throw new RangeError('backupFileName: needs a valid date and HH:MM time');
  if (!Number.isInteger(seq) || seq < 1 || seq > 999) throw new RangeError('backupFileName: seq is 1 to 999');
  if (!Object.hasOwn(EXTENSION, format)) throw new RangeError('backupFileName: unknown format');
  const tag = (seq > 1 ? '-' + seq : '') + (beforeRestore ? '-before-restore' : '');
  return `${BACKUP_FOLDER}/quelvane-${date}-${time.replace(':', '')}${tag}.${EXTENSION[format]}`;
}

/* {date, time, format} of a backup file name or path made by backupFileName
   (with seq when the name carries one, beforeRestore when it is set), or
   null for any other name. */
export function parseBackupFileName(name) {
  if (typeof name !== 'string') return null;
  const m = FILE_NAME_PATTERN.exec(name);
  if (!m) return null;
  const date = m[1];
  const time = `${m[2]}:${m[3]}`;
  if (!isValidDate(date) || !isValidTime(time)) return null;
  const parsed = { date, time, format: m[6] === 'json' ? LEGACY_FORMAT_VERSION : BACKUP_FORMAT_VERSION };
  if (m[4]) parsed.seq = Number(m[4]);
  if (m[5]) parsed.beforeRestore = true;
  return parsed;
}

// True when no backup was made yet on today (lastBackupDate is "" or another day).
export function isFirstStartOfDay(lastBackupDate, today) {
  return lastBackupDate !== today;
}

/* Which automatic backup is due: 'daily' on the first start of a day,
   'hourly' once the clock has moved into another hour than the last
   backup's while records changed since it, else null. Dates and hours are
   the clinic's ("YYYY-MM-DD", "HH:MM"); log is the last backup's
   {lastDate, lastHour: "YYYY-MM-DD HH"} or null. */
export function automaticBackupDue({ today, hour, log, changed }) {
  if (isFirstStartOfDay(log?.lastDate ?? '', today)) return 'daily';
  if (changed && log?.lastHour !== `${today} ${hour.slice(0, 2)}`) return 'hourly';
  return null;
}

/* Whether a normal close of the program backs up first: when records
   changed since the last backup (whatever its hour, so the day's last work
   is never left to the next day's first start), or when today has no
   backup yet. */
export function closingBackupDue({ today, log, changed }) {
  return changed || isFirstStartOfDay(log?.lastDate ?? '', today);
}

// How many of the newest hours, days, weeks and months keep a backup each.
export const RETENTION = Object.freeze({ hours: 24, days: 7, weeks: 4, months: 12 });

// Monday of the week of a date (weeks run Monday to Sunday).
function weekOf(date) {
  const day = dayNumber(date);
  // 1970-01-01 (day 0) was a Thursday, three days after a Monday.
  return dateFromDayNumber(day - ((day + 3) % 7));
}

const PERIODS = [
  ['hours', (f) => `${f.date} ${f.time.slice(0, 2)}`],
  ['days', (f) => f.date],
  ['weeks', (f) => weekOf(f.date)],
  ['months', (f) => f.date.slice(0, 7)],
];

const fileOrder = (f) => `${f.date} ${f.time} ${String(f.seq ?? 1).padStart(3, '0')}`;

/* The backups to remove from a list of {name, date, time, seq?,
   beforeRestore?} (as parseBackupFileName gives them): a file is kept when
   it is the newest of one of the newest `keep.hours` hours that hold a
   backup, or of the newest `keep.days` days, `keep.weeks` weeks or
   `keep.months` months; the newest backup made before a restore is always
   kept, so the records a restore replaced stay at hand. Names of removed
   files, oldest first. */
export function backupsToRemove(files, keep = RETENTION) {
  const newestFirst = [...files].sort((a, b) => (fileOrder(a) < fileOrder(b) ? 1 : fileOrder(a) > fileOrder(b) ? -1 : 0));
  const kept = new Set();
  for (const [period, bucketOf] of PERIODS) {
    const buckets = new Set();
    for (const f of newestFirst) {
      const bucket = bucketOf(f);
      if (buckets.has(bucket)) continue;
      if (buckets.size >= keep[period]) break;
      buckets.add(bucket);
      kept.add(f.name);
    }
  }
  const lastRestore = newestFirst.find((f) => f.beforeRestore);
  if (lastRestore) kept.add(lastRestore.name);
  return newestFirst.filter((f) => !kept.has(f.name)).map((f) => f.name).reverse();
}
