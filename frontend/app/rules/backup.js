/*
 * The full backup file, and the checks a file must pass before a restore
 * replaces anything.
 *
 * File: one JSON object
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
import { isValidDate, isValidTime } from './dates.js';

export const BACKUP_FORMAT = 'quelvane-backup';
export const BACKUP_FORMAT_VERSION = 1;
export const BACKUP_FOLDER = 'Quelvane/backups';

/* Keys that must be unique within a store besides `id` (a restore would
   otherwise overwrite one record with another, or fail half-way on a unique
   index). */
const UNIQUE_FIELDS = { pets: ['hn'] };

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
  },
};

// Text of a refusal reason with its params in "th" (default) or "en".
export function backupErrorText(reason, params = {}, lang = 'th') {
  const table = backupMessages[lang] || backupMessages.th;
  const template = Object.hasOwn(table, reason) ? table[reason] : String(reason);
  return template.replace(/\{(\w+)\}/g, (all, name) => (Object.hasOwn(params, name) ? String(params[name]) : all));
}

function refuse(reason, params = {}) {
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

/* Promise of the backup file's text for the records of each store
   ({store name: [records]}) and meta {createdAt (ms), appVersion}. */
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
    formatVersion: BACKUP_FORMAT_VERSION,
    createdAt: meta.createdAt,
    appVersion: meta.appVersion,
    body,
    sha256,
  });
}

/* Checks every record of every store against its validator (strict) and the
   unique keys: {ok: true, stores} with each known store present (missing
   ones empty), or a refusal {ok: false, reason, params, message, messageEn}. */
export function checkStores(stores, validators = recordValidators) {
  if (!isPlainRecord(stores)) return refuse('BAD_SHAPE');
  const out = {};
  for (const name of Object.keys(validators)) out[name] = [];
  for (const name of Object.keys(stores)) {
    if (!Object.hasOwn(validators, name)) return refuse('UNKNOWN_STORE', { store: name });
    const records = stores[name];
    if (!Array.isArray(records)) return refuse('BAD_SHAPE');
    const validate = validators[name];
    const uniqueFields = ['id', ...(UNIQUE_FIELDS[name] || [])];
    const seen = new Map(uniqueFields.map((f) => [f, new Set()]));
    const checked = [];
    for (let i = 0; i < records.length; i++) {
      const result = validate(records[i], { strict: true });
      if (!result.ok) {
        const field = Object.keys(result.errors)[0];
        return refuse('BAD_RECORD', { store: name, index: i + 1, field, error: result.errors[field].key });
      }
      for (const f of uniqueFields) {
        const key = result.value[f];
        if (seen.get(f).has(key)) return refuse('DUPLICATE_KEY', { store: name, field: f, key: String(key) });
        seen.get(f).add(key);
      }
      checked.push(result.value);
    }
    out[name] = checked;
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
  if (file.formatVersion !== BACKUP_FORMAT_VERSION) return refuse('UNSUPPORTED_VERSION', { version: String(file.formatVersion) });
  if (!Number.isSafeInteger(file.createdAt) || file.createdAt < 0 || typeof file.appVersion !== 'string' ||
      !isPlainRecord(file.body) || typeof file.sha256 !== 'string' || !/^[0-9a-f]{64}$/.test(file.sha256)) {
    return refuse('BAD_SHAPE');
  }
  if (await sha256Hex(canonicalJson(file.body)) !== file.sha256) return refuse('BAD_DIGEST');
  const checked = checkStores(file.body.stores, validators);
  if (!checked.ok) return checked;
  return { ok: true, stores: checked.stores, createdAt: file.createdAt, appVersion: file.appVersion };
}

const FILE_NAME_PATTERN = /^(?:.*\/)?quelvane-(\d{4}-\d{2}-\d{2})-(\d{2})(\d{2})(?:-([2-9]|[1-9]\d{1,2}))?\.json$/;

/* Path below Documents of the backup made at date "YYYY-MM-DD" and time
   "HH:MM": "Quelvane/backups/quelvane-2026-12-17-0930.json". A second backup
   in the same minute must not overwrite the first (it may be the one being
   restored), so it takes a sequence number from 2 to 999: "...-0930-2.json". */
export function backupFileName(date, time, seq = 1) {
  if (!isValidDate(date) || !isValidTime(time)) throw new RangeError('backupFileName: needs a valid date and HH:MM time');
  if (!Number.isInteger(seq) || seq < 1 || seq > 999) throw new RangeError('backupFileName: seq is 1 to 999');
  return `${BACKUP_FOLDER}/quelvane-${date}-${time.replace(':', '')}${seq > 1 ? '-' + seq : ''}.json`;
}

/* {date, time} of a backup file name or path made by backupFileName (with
   seq as well when the name carries one), or null for any other name. */
export function parseBackupFileName(name) {
  if (typeof name !== 'string') return null;
  const m = FILE_NAME_PATTERN.exec(name);
  if (!m) return null;
  const date = m[1];
  const time = `${m[2]}:${m[3]}`;
  if (!isValidDate(date) || !isValidTime(time)) return null;
  return m[4] ? { date, time, seq: Number(m[4]) } : { date, time };
}

// True when no backup was made yet on today (lastBackupDate is "" or another day).
export function isFirstStartOfDay(lastBackupDate, today) {
  return lastBackupDate !== today;
}
