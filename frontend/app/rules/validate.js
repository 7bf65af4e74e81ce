/*
 * Checks and normalises the records of the clinic before anything is written.
 *
 * Each validator takes a record-like object (field names as stored) and
 * returns {ok, value, errors}:
 * - value: the record normalised (texts trimmed, numbers parsed, phones as
 *   digits, defaults for empty optional fields). Fields this version does not
 *   know are kept as they are, so a record saved by a newer screen loses
 *   nothing when an older one edits it.
 * - errors: {field: {key, params}}; the key names a message of the tables
 *   `messages.th` / `messages.en`, and errorText() makes the text shown next
 *   to the field in the interface language.
 *
 * With {strict: true} a validator checks a stored record (a restore): every
 * field must be present, including id/created/updated/by, and already in its
 * normalised form; anything else is a shape error.
 */

import { isValidDate, isValidTime } from './dates.js';
import { ROLES } from './roles.js';
import { isStoredHn } from './hn.js';
import { isValidPin } from './pin.js';
import { PAYMENT_METHODS } from './bill.js';
import { MOVEMENT_TYPES, movementProblem } from './stock.js';

export const SPECIES = ['dog', 'cat', 'rabbit', 'bird', 'other'];
export const SEXES = ['male', 'female', 'male-neutered', 'female-spayed', 'unknown'];
export const AGE_MODES = ['birth', 'estimate'];
export const TEMPERS = ['', 'calm', 'nervous', 'aggressive'];
export const VACCINE_KINDS = ['vaccine', 'deworm'];
export const APPOINTMENT_STATUSES = ['booked', 'done', 'cancelled'];
export const QUEUE_STATUSES = ['waiting', 'examining', 'done'];
export const LAB_FLAGS = ['', 'high', 'low', 'abnormal'];

// Plausible ranges: a typing slip (385 for 38.5) is caught, a sick animal is not refused.
export const WEIGHT_RANGE_KG = { min: 0.01, max: 1000 };
export const TEMPERATURE_RANGE_C = { min: 25, max: 46 };

const PHOTO_NAME_PATTERN = /^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$/;
const DECIMAL_PATTERN = /^(?:\d+(?:\.\d*)?|\.\d+)$/;
const MAX_PIN_ITERATIONS = 10000000;

/* Interface texts of the field errors, one table per language with the same
   keys; {name} is replaced by the error's param of that name. */
export const messages = {
  th: {
    notRecord: 'ข้อมูลไม่ใช่รายการที่ถูกต้อง',
    fieldMissing: 'ไม่มีข้อมูลช่องนี้',
    fieldShape: 'ข้อมูลช่องนี้มีรูปแบบไม่ถูกต้อง',
    idInvalid: 'รหัสรายการไม่ถูกต้อง',
    refRequired: 'ไม่ได้ระบุสัตว์หรือเจ้าของ',
    nameRequired: 'กรุณากรอกชื่อ',
    ownerNameRequired: 'กรุณากรอกชื่อเจ้าของ',
    petNameRequired: 'กรุณากรอกชื่อสัตว์',
    speciesRequired: 'กรุณาเลือกชนิดสัตว์',
    roleRequired: 'กรุณาเลือกตำแหน่งผู้ใช้',
    productRequired: 'กรุณากรอกชื่อวัคซีนหรือยา',
    choiceInvalid: 'ค่าที่เลือกไม่ถูกต้อง',
    phoneInvalid: 'เบอร์โทรไม่ถูกต้อง: {phone}',
    moneyInvalid: 'จำนวนเงินไม่ถูกต้อง',
    dateRequired: 'กรุณาระบุวันที่',
    dateInvalid: 'ไม่มีวันที่นี้ในปฏิทิน',
    dateUnreadable: 'อ่านวันที่ไม่ได้: {text}',
    birthDateFuture: 'วันเกิดต้องไม่เกินวันนี้',
    nextDueBeforeDate: 'วันนัดครั้งถัดไปต้องไม่ก่อนวันที่ให้',
    timeInvalid: 'เวลาไม่ถูกต้อง ใช้รูปแบบ ชม:นาที เช่น 09:30',
    weightNotNumber: 'น้ำหนักต้องเป็นตัวเลข เช่น 4.5',
    weightRange: 'น้ำหนักต้องอยู่ระหว่าง {min} ถึง {max} กก.',
    temperatureNotNumber: 'อุณหภูมิต้องเป็นตัวเลข เช่น 38.5',
    temperatureRange: 'อุณหภูมิต้องอยู่ระหว่าง {min} ถึง {max} °C',
    visitEmpty: 'กรุณากรอกอาการ การวินิจฉัย การรักษา หรือน้ำหนัก อย่างน้อยหนึ่งช่อง',
    medNameRequired: 'กรุณากรอกชื่อยา (แถวที่ {row})',
    medQtyInvalid: 'จำนวนยาต้องเป็นตัวเลข (แถวที่ {row})',
    labTestRequired: 'กรุณากรอกชื่อรายการตรวจ (แถวที่ {row})',
    labFlagInvalid: 'ผลการตรวจมีเครื่องหมายไม่ถูกต้อง (แถวที่ {row})',
    hnInvalid: 'H.N. ไม่ถูกต้อง',
    photoNameInvalid: 'ชื่อไฟล์รูปไม่ถูกต้อง',
    numberInvalid: 'ตัวเลขไม่ถูกต้อง',
    queueNoInvalid: 'เลขคิวไม่ถูกต้อง',
    pinFormat: 'PIN ต้องเป็นตัวเลข 4 ถึง 8 หลัก',
    pinMismatch: 'PIN ทั้งสองช่องไม่ตรงกัน',
    pinRecordInvalid: 'ข้อมูล PIN ที่เก็บไว้เสียหาย',
    sexUnknown: 'อ่านเพศไม่ได้: {text}',
    ageUnreadable: 'อ่านอายุไม่ได้: {text}',
  },
  en: {
    notRecord: 'This is not a valid record',
    fieldMissing: 'This field is missing',
    fieldShape: 'This field has the wrong form',
    idInvalid: 'The record id is not valid',
    refRequired: 'No pet or owner is given',
    nameRequired: 'Please enter the name',
    ownerNameRequired: "Please enter the owner's name",
    petNameRequired: "Please enter the pet's name",
    speciesRequired: 'Please choose the species',
    roleRequired: "Please choose the user's role",
    productRequired: 'Please enter the vaccine or product',
    choiceInvalid: 'This choice is not valid',
    phoneInvalid: 'Phone number not valid: {phone}',
    moneyInvalid: 'The amount is not valid',
    dateRequired: 'Please enter the date',
    dateInvalid: 'This date does not exist',
    dateUnreadable: 'Cannot read the date: {text}',
    birthDateFuture: 'The birth date cannot be after today',
    nextDueBeforeDate: 'The next due date cannot be before the date given',
    timeInvalid: 'Time not valid; use HH:MM, e.g. 09:30',
    weightNotNumber: 'The weight must be a number, e.g. 4.5',
    weightRange: 'The weight must be between {min} and {max} kg',
    temperatureNotNumber: 'The temperature must be a number, e.g. 38.5',
    temperatureRange: 'The temperature must be between {min} and {max} °C',
    visitEmpty: 'Fill in at least one of symptoms, diagnosis, treatment or weight',
    medNameRequired: 'Please enter the medicine (row {row})',
    medQtyInvalid: 'The quantity must be a number (row {row})',
    labTestRequired: 'Please enter the test (row {row})',
    labFlagInvalid: 'The result flag is not valid (row {row})',
    hnInvalid: 'The H.N. is not valid',
    photoNameInvalid: 'The photo file name is not valid',
    numberInvalid: 'The number is not valid',
    queueNoInvalid: 'The queue number is not valid',
    pinFormat: 'The PIN must be 4 to 8 digits',
    pinMismatch: 'The two PINs do not match',
    pinRecordInvalid: 'The stored PIN data is damaged',
    sexUnknown: 'Cannot read the sex: {text}',
    ageUnreadable: 'Cannot read the age: {text}',
  },
};

// The text of an error {key, params} in "th" (default) or "en"; an unknown key is shown as itself.
export function errorText(error, lang = 'th') {
  if (!error) return '';
  const table = messages[lang] || messages.th;
  const template = Object.hasOwn(table, error.key) ? table[error.key] : String(error.key);
  const params = error.params || {};
  return template.replace(/\{(\w+)\}/g, (all, name) => (Object.hasOwn(params, name) ? String(params[name]) : all));
}

// Every error of a result as {field: text} in "th" (default) or "en".
export function errorTexts(errors, lang = 'th') {
  const out = {};
  for (const field of Object.keys(errors || {})) out[field] = errorText(errors[field], lang);
  return out;
}

/* Phone digits of a typed number ("081-234 5678", "+66 81 234 5678" ->
   "0812345678"), or null when it is not 9 to 15 digits. */
export function normalisePhone(text) {
  if (typeof text === 'number' && Number.isSafeInteger(text) && text >= 0) text = String(text);
  if (typeof text !== 'string') return null;
  let t = text.trim().replace(/[\s\-.()]/g, '');
  if (t.startsWith('+66')) t = '0' + t.slice(3);
  else if (t.startsWith('+')) t = t.slice(1);
  return /^\d{9,15}$/.test(t) ? t : null;
}

// Display form of phone digits: "0812345678" -> "081-234-5678", "021234567" -> "02-123-4567"; others unchanged.
export function formatPhone(digits) {
  if (typeof digits !== 'string') return '';
  if (/^0[689]\d{8}$/.test(digits)) return `${digits.slice(0, 3)}-${digits.slice(3, 6)}-${digits.slice(6)}`;
  if (/^0\d{8}$/.test(digits)) return `${digits.slice(0, 2)}-${digits.slice(2, 5)}-${digits.slice(5)}`;
  return digits;
}

/* Splits a phone cell or field into separate numbers: commas, semicolons,
   slashes and line breaks separate them. */
export function splitPhones(value) {
  if (Array.isArray(value)) return value;
  if (value === undefined || value === null) return [];
  if (typeof value === 'number') return [value];
  return String(value).split(/[,;/\n]+/).filter((p) => p.trim() !== '');
}

function isPlainRecord(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function sameValue(a, b) {
  if (a === b) return true;
  if (Array.isArray(a)) {
    return Array.isArray(b) && a.length === b.length && a.every((x, i) => sameValue(x, b[i]));
  }
  if (isPlainRecord(a) && isPlainRecord(b)) {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    return ka.length === kb.length && ka.every((k) => Object.hasOwn(b, k) && sameValue(a[k], b[k]));
  }
  return false;
}

// Own data property, so a key like "__proto__" stays a plain field. A name
// the prototype does not know is simply assigned: defining every field
// made a descriptor object per field, and a backup's check validates
// hundreds of thousands of records.
function setField(target, key, value) {
  if (key in Object.prototype) Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

function copyUnknownFields(input, known) {
  const out = {};
  for (const k of Object.keys(input)) if (!known.includes(k)) setField(out, k, input[k]);
  return out;
}

/* Readers of one record's fields. Each reads the field from the input,
   writes the normalised value and records the first error per field. */
class FieldReader {
  constructor(input, value, errors) {
    this.input = input;
    this.value = value;
    this.errors = errors;
  }

  raw(field) {
    return Object.hasOwn(this.input, field) ? this.input[field] : undefined;
  }

  fail(field, key, params = {}) {
    if (!Object.hasOwn(this.errors, field)) this.errors[field] = { key, params };
  }

  set(field, v) {
    setField(this.value, field, v);
    return v;
  }

  textOf(field) {
    const v = this.raw(field);
    if (v === undefined || v === null) return '';
    if (typeof v === 'string') return v.trim();
    if ((typeof v === 'number' && Number.isFinite(v)) || typeof v === 'boolean') return String(v);
    this.fail(field, 'fieldShape');
    return '';
  }

  text(field) {
    return this.set(field, this.textOf(field));
  }

  requiredText(field, key) {
    const t = this.text(field);
    if (t === '') this.fail(field, key);
    return t;
  }

  choice(field, allowed, fallback, requiredKey) {
    const t = this.textOf(field);
    if (t === '' && fallback !== undefined) return this.set(field, fallback);
    if (t === '') this.fail(field, requiredKey || 'choiceInvalid');
    else if (!allowed.includes(t)) this.fail(field, 'choiceInvalid');
    return this.set(field, t);
  }

  date(field, { required = false } = {}) {
    const t = this.text(field);
    if (t === '') {
      if (required) this.fail(field, 'dateRequired');
    } else if (!isValidDate(t)) {
      this.fail(field, 'dateInvalid');
    }
    return t;
  }

  time(field) {
    const t = this.text(field);
    if (t !== '' && !isValidTime(t)) this.fail(field, 'timeInvalid');
    return t;
  }

  /* A decimal measure (number or typed text) within range, or null when left
     empty. */
  measure(field, range, notNumberKey, rangeKey) {
    const v = this.raw(field);
    let n = null;
    if (typeof v === 'number') {
      if (Number.isFinite(v)) n = v;
      else this.fail(field, notNumberKey);
    } else if (typeof v === 'string') {
      const t = v.trim();
      if (t !== '') {
        if (DECIMAL_PATTERN.test(t)) n = Number(t);
        else this.fail(field, notNumberKey);
      }
    } else if (v !== undefined && v !== null) {
      this.fail(field, notNumberKey);
    }
    if (n !== null && (n < range.min || n > range.max)) this.fail(field, rangeKey, { min: range.min, max: range.max });
    return this.set(field, n);
  }

  integer(field, { min = 0, fallback = 0, key = 'numberInvalid' } = {}) {
    const v = this.raw(field);
    if (v === undefined || v === null) return this.set(field, fallback);
    if (!Number.isSafeInteger(v) || v < min) this.fail(field, key);
    return this.set(field, v);
  }

  bool(field, fallback) {
    const v = this.raw(field);
    if (v === undefined || v === null) return this.set(field, fallback);
    if (typeof v !== 'boolean') this.fail(field, 'fieldShape');
    return this.set(field, v === true);
  }

  list(field) {
    const v = this.raw(field);
    if (v === undefined || v === null) return [];
    if (!Array.isArray(v)) {
      this.fail(field, 'fieldShape');
      return [];
    }
    return v;
  }
}

const COMMON_FIELDS = ['id', 'created', 'updated', 'by'];

/* Builds a validator from its record fields and the function that reads
   them; the common fields and the strict check are shared by all kinds. */
function makeValidator(fields, readFields) {
  const allFields = [...COMMON_FIELDS, ...fields];
  return function validate(input, options = {}) {
    const strict = options.strict === true;
    if (!isPlainRecord(input)) {
      return { ok: false, value: null, errors: { _record: { key: 'notRecord', params: {} } } };
    }
    const errors = {};
    const value = copyUnknownFields(input, allFields);
    const r = new FieldReader(input, value, errors);
    for (const field of ['id', 'by']) {
      if (Object.hasOwn(input, field)) {
        const v = input[field];
        if (typeof v !== 'string' || (field === 'id' && v === '')) r.fail(field, field === 'id' ? 'idInvalid' : 'fieldShape');
        r.set(field, v);
      }
    }
    for (const field of ['created', 'updated']) {
      if (Object.hasOwn(input, field)) r.integer(field);
    }
    readFields(r, options);
    if (strict) {
      for (const field of allFields) {
        if (!Object.hasOwn(input, field)) r.fail(field, 'fieldMissing');
        else if (!sameValue(input[field], value[field])) r.fail(field, 'fieldShape');
      }
    }
    return { ok: Object.keys(errors).length === 0, value, errors };
  };
}

function readPhones(r) {
  const v = r.raw('phones');
  if (v !== undefined && v !== null && typeof v !== 'string' && typeof v !== 'number' && !Array.isArray(v)) {
    r.fail('phones', 'fieldShape');
    return r.set('phones', []);
  }
  const phones = [];
  for (const p of splitPhones(v)) {
    const digits = normalisePhone(p);
    if (digits === null) r.fail('phones', 'phoneInvalid', { phone: typeof p === 'string' ? p.trim() : String(p) });
    else if (!phones.includes(digits)) phones.push(digits);
  }
  return r.set('phones', phones);
}

// Checks an owner {name, phones, address, lineId, creditSatang, note}.
export const validateOwner = makeValidator(
  ['name', 'phones', 'address', 'lineId', 'creditSatang', 'note'],
  (r) => {
    r.requiredText('name', 'nameRequired');
    readPhones(r);
    r.text('address');
    r.text('lineId');
    // A balance may run either way once payments and refunds meet; only its form is checked here.
    r.integer('creditSatang', { min: Number.MIN_SAFE_INTEGER, key: 'moneyInvalid' });
    r.text('note');
  },
);

function readPhotos(r) {
  const names = r.list('photos');
  const out = [];
  for (const name of names) {
    // The names become paths below the pet's photo folder: no separators, no "..".
    if (typeof name !== 'string' || !PHOTO_NAME_PATTERN.test(name) || name.includes('..')) {
      r.fail('photos', 'photoNameInvalid');
    } else {
      out.push(name);
    }
  }
  return r.set('photos', out);
}

/* Checks a pet; options.today (a date) refuses a birth date after today. An
   empty hn is accepted outside strict mode: the store gives the next one. */
export const validatePet = makeValidator(
  ['ownerId', 'name', 'species', 'breed', 'sex', 'birthDate', 'ageMode', 'colour', 'microchip', 'hn',
    'weightKg', 'allergies', 'chronic', 'caution', 'temper', 'photos', 'deceased'],
  (r, options) => {
    r.requiredText('ownerId', 'refRequired');
    r.requiredText('name', 'nameRequired');
    r.choice('species', SPECIES, undefined, 'speciesRequired');
    r.text('breed');
    r.choice('sex', SEXES, 'unknown');
    const birthDate = r.date('birthDate');
    if (birthDate !== '' && isValidDate(options.today) && birthDate > options.today) r.fail('birthDate', 'birthDateFuture');
    r.choice('ageMode', AGE_MODES, 'birth');
    r.text('colour');
    r.set('microchip', r.textOf('microchip').replace(/[\s-]/g, ''));
    const hn = r.text('hn');
    if ((hn !== '' || options.strict === true) && !isStoredHn(hn)) r.fail('hn', 'hnInvalid');
    r.measure('weightKg', WEIGHT_RANGE_KG, 'weightNotNumber', 'weightRange');
    r.text('allergies');
    r.text('chronic');
    r.text('caution');
    r.choice('temper', TEMPERS, '');
    readPhotos(r);
    r.bool('deceased', false);
  },
);

const MED_FIELDS = ['name', 'dose', 'qty', 'unit', 'note'];
const LAB_FIELDS = ['test', 'value', 'unit', 'flag'];

function readItems(r, field, known, readItem) {
  const items = r.list(field);
  const out = [];
  items.forEach((item, index) => {
    if (!isPlainRecord(item)) {
      r.fail(field, 'fieldShape');
      return;
    }
    const value = copyUnknownFields(item, known);
    const itemErrors = {};
    readItem(new FieldReader(item, value, itemErrors));
    const first = Object.values(itemErrors)[0];
    if (first) r.fail(field, first.key, { row: index + 1, ...first.params });
    out.push(value);
  });
  return r.set(field, out);
}

function readMeds(r) {
  return readItems(r, 'meds', MED_FIELDS, (m) => {
    m.requiredText('name', 'medNameRequired');
    m.text('dose');
    m.measure('qty', { min: 0, max: Number.MAX_SAFE_INTEGER }, 'medQtyInvalid', 'medQtyInvalid');
    m.text('unit');
    m.text('note');
  });
}

function readLabs(r) {
  return readItems(r, 'labs', LAB_FIELDS, (l) => {
    l.requiredText('test', 'labTestRequired');
    l.text('value');
    l.text('unit');
    const flag = l.textOf('flag');
    if (!LAB_FLAGS.includes(flag)) l.fail('flag', 'labFlagInvalid');
    l.set('flag', flag);
  });
}

/* Checks a visit; at least one of symptoms, diagnosis, treatment, weight,
   temperature, medicines or lab results must be given. */
export const validateVisit = makeValidator(
  ['petId', 'ownerId', 'date', 'at', 'weightKg', 'tempC', 'symptoms', 'diagnosis', 'treatment',
    'vetId', 'vetName', 'meds', 'labs'],
  (r) => {
    r.requiredText('petId', 'refRequired');
    r.requiredText('ownerId', 'refRequired');
    r.date('date', { required: true });
    r.integer('at');
    const weight = r.measure('weightKg', WEIGHT_RANGE_KG, 'weightNotNumber', 'weightRange');
    const temp = r.measure('tempC', TEMPERATURE_RANGE_C, 'temperatureNotNumber', 'temperatureRange');
    const texts = ['symptoms', 'diagnosis', 'treatment'].map((f) => r.text(f));
    r.text('vetId');
    r.text('vetName');
    const meds = readMeds(r);
    const labs = readLabs(r);
    const anything = texts.some((t) => t !== '') || weight !== null || temp !== null || meds.length > 0 || labs.length > 0;
    if (!anything) r.fail('symptoms', 'visitEmpty');
  },
);

// Checks a vaccination or deworming; nextDue may be empty but not before the date given.
export const validateVaccine = makeValidator(
  ['petId', 'ownerId', 'kind', 'product', 'date', 'nextDue', 'lot', 'vetId', 'vetName'],
  (r) => {
    r.requiredText('petId', 'refRequired');
    r.requiredText('ownerId', 'refRequired');
    r.choice('kind', VACCINE_KINDS, 'vaccine');
    r.requiredText('product', 'productRequired');
    const date = r.date('date', { required: true });
    const nextDue = r.date('nextDue');
    if (isValidDate(date) && isValidDate(nextDue) && nextDue < date) r.fail('nextDue', 'nextDueBeforeDate');
    r.text('lot');
    r.text('vetId');
    r.text('vetName');
  },
);

// Checks an appointment {petId, ownerId, date, time ("HH:MM" or ""), reason, status}.
export const validateAppointment = makeValidator(
  ['petId', 'ownerId', 'date', 'time', 'reason', 'status'],
  (r) => {
    r.requiredText('petId', 'refRequired');
    r.requiredText('ownerId', 'refRequired');
    r.date('date', { required: true });
    r.time('time');
    r.text('reason');
    r.choice('status', APPOINTMENT_STATUSES, 'booked');
  },
);

function readPinRecord(r) {
  const pin = r.raw('pin');
  if (pin === undefined || pin === null) return r.set('pin', null);
  const ok = isPlainRecord(pin) &&
    typeof pin.salt === 'string' && pin.salt !== '' &&
    typeof pin.digest === 'string' && pin.digest !== '' &&
    Number.isSafeInteger(pin.iterations) && pin.iterations >= 1 && pin.iterations <= MAX_PIN_ITERATIONS;
  if (!ok) r.fail('pin', 'pinRecordInvalid');
  return r.set('pin', ok ? { salt: pin.salt, iterations: pin.iterations, digest: pin.digest } : null);
}

/* Checks a user; pin is the digest record {salt, iterations, digest} or null
   (the PIN itself is checked with validatePinEntry and never stored). */
export const validateUser = makeValidator(
  ['name', 'role', 'pin', 'failedPins', 'lockedUntil', 'active'],
  (r) => {
    r.requiredText('name', 'nameRequired');
    r.choice('role', ROLES, undefined, 'roleRequired');
    readPinRecord(r);
    r.integer('failedPins');
    r.integer('lockedUntil');
    r.bool('active', true);
  },
);

// Checks a new PIN and its repetition: {ok, errors: {pin?, pinConfirm?}}.
export function validatePinEntry(pin, pinConfirm) {
  const errors = {};
  if (!isValidPin(pin)) errors.pin = { key: 'pinFormat', params: {} };
  else if (pin !== pinConfirm) errors.pinConfirm = { key: 'pinMismatch', params: {} };
  return { ok: Object.keys(errors).length === 0, errors };
}

// Checks a queue entry {date, no, petId, ownerId, reason, status, arrivedAt, calledAt, doneAt}.
export const validateQueueEntry = makeValidator(
  ['date', 'no', 'petId', 'ownerId', 'reason', 'status', 'arrivedAt', 'calledAt', 'doneAt'],
  (r) => {
    r.date('date', { required: true });
    r.integer('no', { min: 1, fallback: null, key: 'queueNoInvalid' });
    if (r.value.no === null) r.fail('no', 'queueNoInvalid');
    // A walk-in may have no pet record yet.
    r.text('petId');
    r.text('ownerId');
    r.text('reason');
    r.choice('status', QUEUE_STATUSES, 'waiting');
    r.integer('arrivedAt');
    r.integer('calledAt');
    r.integer('doneAt');
  },
);

/* Checks a meta record {id, value}; its value is the program's own (clinic
   details, counters ...) and is kept as it is. */
export function validateMeta(input, options = {}) {
  if (!isPlainRecord(input)) return { ok: false, value: null, errors: { _record: { key: 'notRecord', params: {} } } };
  const errors = {};
  if (typeof input.id !== 'string' || input.id === '') errors.id = { key: 'idInvalid', params: {} };
  if (options.strict === true && !Object.hasOwn(input, 'value')) errors.value = { key: 'fieldMissing', params: {} };
  return { ok: Object.keys(errors).length === 0, value: copyUnknownFields(input, []), errors };
}

// In-patient care, client reminders and the vaccine fridge.
export const ADMISSION_STATUSES = ['in', 'out'];
export const FRIDGE_SLOTS = ['am', 'pm'];
export const FRIDGE_READING_RANGE_C = { min: -30, max: 40 };

// Checks a cage {name, order, active}.
export const validateCage = makeValidator(['name', 'order', 'active'], (r) => {
  r.requiredText('name', 'nameRequired');
  r.integer('order');
  r.bool('active', true);
});

// Checks an admission {petId, ownerId, cageId, status, admittedAt, reason, diagnosis, vetId, vetName, expectedDays, dischargedAt}.
export const validateAdmission = makeValidator(
  ['petId', 'ownerId', 'cageId', 'status', 'admittedAt', 'reason', 'diagnosis', 'vetId', 'vetName', 'expectedDays', 'dischargedAt'],
  (r) => {
    r.requiredText('petId', 'refRequired');
    r.text('ownerId');
    r.requiredText('cageId', 'refRequired');
    r.choice('status', ADMISSION_STATUSES, 'in');
    r.integer('admittedAt');
    r.text('reason');
    r.text('diagnosis');
    r.text('vetId');
    r.text('vetName');
    r.integer('expectedDays');
    r.integer('dischargedAt');
  },
);

// An instant or null (an order without an end); a missing one reads as null.
function instantOrNull(r, field) {
  const v = r.raw(field);
  if (v === undefined || v === null) return r.set(field, null);
  if (!Number.isSafeInteger(v) || v < 0) r.fail(field, 'numberInvalid');
  return r.set(field, v);
}

/* Checks a treatment order: what to give, dose and route, planned at times
   of day (["08:00", ...]) or every N hours from its start, until its end. */
export const validateOrder = makeValidator(
  ['admissionId', 'what', 'dose', 'route', 'times', 'everyHours', 'start', 'end', 'days', 'note', 'byName'],
  (r) => {
    r.requiredText('admissionId', 'refRequired');
    r.requiredText('what', 'productRequired');
    r.text('dose');
    r.text('route');
    const times = r.raw('times');
    if (times === undefined || times === null) r.set('times', null);
    else if (!Array.isArray(times) || times.some((x) => !isValidTime(x))) r.fail('times', 'timeInvalid');
    else r.set('times', [...times]);
    const every = r.raw('everyHours');
    if (every === undefined || every === null) r.set('everyHours', null);
    else if (!Number.isSafeInteger(every) || every < 1) r.fail('everyHours', 'numberInvalid');
    else r.set('everyHours', every);
    r.integer('start');
    instantOrNull(r, 'end');
    r.integer('days');
    r.text('note');
    r.text('byName');
  },
);

// Checks a dose given or skipped {admissionId, orderId, key, due, skip, note, at, byName}.
export const validateAdministration = makeValidator(
  ['admissionId', 'orderId', 'key', 'due', 'skip', 'note', 'at', 'byName'],
  (r) => {
    r.requiredText('admissionId', 'refRequired');
    r.requiredText('orderId', 'refRequired');
    r.requiredText('key', 'fieldShape');
    r.integer('due');
    r.bool('skip', false);
    r.text('note');
    r.integer('at');
    r.text('byName');
  },
);

// Checks the done mark of a client reminder {doneAt}.
export const validateReminderMark = makeValidator(['doneAt'], (r) => {
  r.integer('doneAt');
});

// Checks a fridge reading {date, slot ("am" | "pm"), celsius}.
export const validateFridgeReading = makeValidator(['date', 'slot', 'celsius'], (r) => {
  r.date('date', { required: true });
  r.choice('slot', FRIDGE_SLOTS, undefined);
  r.measure('celsius', FRIDGE_READING_RANGE_C, 'temperatureNotNumber', 'temperatureRange');
  if (r.value.celsius === null) r.fail('celsius', 'temperatureNotNumber');
});

// The point of sale and the stock. Money is integer satang, quantities
// numbers with at most three decimals.
export const PRODUCT_TYPES = ['good', 'service', 'package'];
export const PRODUCT_CATEGORIES = ['household', 'dangerous', 'controlled', 'supplement', 'cosmetic', 'supplies'];
export const DRUG_REGISTERS = ['', 'dangerous', 'controlled'];
export const BILL_STATUSES = ['paid', 'due', 'void'];

const isQuantity = (q) => typeof q === 'number' && Number.isFinite(q) && Math.abs(Math.round(q * 1000) - q * 1000) < 1e-6;
const isSatang = (v, min = 0) => Number.isSafeInteger(v) && v >= min;
const isText = (v) => typeof v === 'string';

// A field that must hold a value passing `ok` (kept as it is); `fallback` when missing.
function exact(r, field, ok, fallback, key = 'fieldShape') {
  const v = r.raw(field);
  if (v === undefined && fallback !== undefined) return r.set(field, fallback);
  if (!ok(v)) r.fail(field, key);
  return r.set(field, v);
}

function listOf(r, field, okItem) {
  const v = r.raw(field);
  if (v === undefined) return r.set(field, []);
  if (!Array.isArray(v) || !v.every(okItem)) r.fail(field, 'fieldShape');
  return r.set(field, v);
}

const isPlainOrNull = (v) => v === null || isPlainRecord(v);
const isDiscount = (d) => d === null || (isPlainRecord(d) && ((d.kind === 'amount' && isSatang(d.satang))
  || (d.kind === 'percent' && typeof d.percent === 'number' && d.percent >= 0 && d.percent <= 100)));
const isIdText = (v) => isText(v) && v !== '';
const isIdOrNull = (v) => v === null || isIdText(v);

// Checks a product or service {name, category, unit, priceSatang, type, barcodes, reorderLevel, drug, register, items, retired}.
export const validateProduct = makeValidator(
  ['name', 'category', 'unit', 'priceSatang', 'type', 'barcodes', 'reorderLevel', 'drug', 'register', 'items', 'retired'],
  (r) => {
    r.requiredText('name', 'nameRequired');
    r.choice('category', PRODUCT_CATEGORIES, undefined);
    r.text('unit');
    exact(r, 'priceSatang', (v) => isSatang(v), undefined, 'moneyInvalid');
    r.choice('type', PRODUCT_TYPES, 'good');
    listOf(r, 'barcodes', (b) => isIdText(b) && b.trim() === b);
    exact(r, 'reorderLevel', (v) => isQuantity(v) && v >= 0, 0, 'numberInvalid');
    exact(r, 'drug', isPlainOrNull, null);
    r.choice('register', DRUG_REGISTERS, '');
    listOf(r, 'items', (i) => isPlainRecord(i) && isIdText(i.productId) && isQuantity(i.qty) && i.qty > 0);
    r.bool('retired', false);
  },
);

// Checks a lot {productId, lotNo, expiry ('' when none), costSatang}.
export const validateLot = makeValidator(['productId', 'lotNo', 'expiry', 'costSatang'], (r) => {
  r.requiredText('productId', 'refRequired');
  r.text('lotNo');
  r.date('expiry');
  exact(r, 'costSatang', (v) => isSatang(v), 0, 'moneyInvalid');
});

// Checks a stock movement {productId, lotId, type, qty, reason, billId, date, at}.
export const validateMovement = makeValidator(['productId', 'lotId', 'type', 'qty', 'reason', 'billId', 'date', 'at'], (r) => {
  r.requiredText('productId', 'refRequired');
  exact(r, 'lotId', isIdOrNull, null);
  r.choice('type', MOVEMENT_TYPES, undefined);
  exact(r, 'qty', (q) => isQuantity(q) && q !== 0, undefined, 'numberInvalid');
  r.text('reason');
  // The sign each type carries, and the reason of an adjustment.
  const problem = movementProblem(r.value);
  if (problem === 'qty') r.fail('qty', 'numberInvalid');
  if (problem === 'reason') r.fail('reason', 'fieldShape');
  exact(r, 'billId', isIdOrNull, null);
  r.date('date', { required: true });
  r.integer('at');
});

const isBillLine = (l) => isPlainRecord(l) && isIdText(l.productId) && isText(l.name) && isText(l.unit ?? '')
  && isQuantity(l.qty) && l.qty > 0 && isSatang(l.unitSatang) && isDiscount(l.discount ?? null)
  && isSatang(l.amountSatang) && isIdOrNull(l.petId ?? null)
  && Array.isArray(l.lots ?? []) && (l.lots ?? []).every((t) => isPlainRecord(t) && isIdText(t.lotId) && isQuantity(t.qty) && t.qty > 0);

/* Checks a bill. Its lines add up to its total, and what was paid and what
   is still due add up to it too: a bill never shows figures that do not. */
export const validateBill = makeValidator(
  ['no', 'date', 'at', 'ownerId', 'vetId', 'lines', 'discount', 'totalSatang', 'paidSatang', 'dueSatang', 'status', 'voided',
    'overStock', 'productIds'],
  (r) => {
    exact(r, 'no', (v) => Number.isSafeInteger(v) && v > 0, undefined, 'numberInvalid');
    r.date('date', { required: true });
    r.integer('at');
    exact(r, 'ownerId', isIdOrNull, null);
    r.text('vetId');
    listOf(r, 'lines', isBillLine);
    if (r.value.lines.length === 0) r.fail('lines', 'fieldShape');
    exact(r, 'discount', isDiscount, null);
    for (const f of ['totalSatang', 'paidSatang', 'dueSatang']) exact(r, f, (v) => isSatang(v), undefined, 'moneyInvalid');
    r.choice('status', BILL_STATUSES, undefined);
    exact(r, 'voided', (v) => v === null || (isPlainRecord(v) && Number.isSafeInteger(v.at)), null);
    listOf(r, 'overStock', (o) => isPlainRecord(o) && isIdText(o.productId) && isQuantity(o.qty) && o.qty > 0);
    listOf(r, 'productIds', isIdText);
    const { lines, totalSatang, paidSatang, dueSatang } = r.value;
    if (Array.isArray(lines) && lines.every(isBillLine) && lines.reduce((a, l) => a + l.amountSatang, 0) !== totalSatang) {
      r.fail('totalSatang', 'moneyInvalid');
    }
    if (isSatang(paidSatang) && isSatang(dueSatang) && paidSatang + dueSatang !== totalSatang) r.fail('dueSatang', 'moneyInvalid');
  },
);

/* Checks a payment {billId, method, amountSatang, tenderSatang, changeSatang,
   date, at}. A refund (`refund` true: a stay's deposit above its charges
   given back) is the one payment of a negative amount. */
export const validatePayment = makeValidator(['billId', 'method', 'amountSatang', 'tenderSatang', 'changeSatang', 'date', 'at'], (r) => {
  r.requiredText('billId', 'refRequired');
  r.choice('method', PAYMENT_METHODS, undefined);
  const refund = r.raw('refund') === true;
  exact(r, 'amountSatang', (v) => (refund ? Number.isSafeInteger(v) && v <= -1 : isSatang(v, 1)), undefined, 'moneyInvalid');
  exact(r, 'tenderSatang', (v) => isSatang(v), 0, 'moneyInvalid');
  exact(r, 'changeSatang', (v) => isSatang(v), 0, 'moneyInvalid');
  r.date('date', { required: true });
  r.integer('at');
});

// Checks a cart put on hold {label, cart, at}.
export const validateHeldCart = makeValidator(['label', 'cart', 'at'], (r) => {
  r.text('label');
  exact(r, 'cart', isPlainRecord, undefined);
  r.integer('at');
});

// Checks the day's close {counts, expectedSatang, countedSatang, differenceSatang, at}; its id is the date.
export const validateDayClose = makeValidator(['counts', 'expectedSatang', 'countedSatang', 'differenceSatang', 'at'], (r) => {
  exact(r, 'counts', isPlainRecord, {});
  for (const f of ['expectedSatang', 'countedSatang']) exact(r, f, (v) => isSatang(v), 0, 'moneyInvalid');
  exact(r, 'differenceSatang', Number.isSafeInteger, 0, 'moneyInvalid');
  r.integer('at');
});

// Validator of each store's records, by store name.
export const recordValidators = Object.freeze({
  meta: validateMeta,
  users: validateUser,
  owners: validateOwner,
  pets: validatePet,
  visits: validateVisit,
  vaccines: validateVaccine,
  appointments: validateAppointment,
  queue: validateQueueEntry,
  cages: validateCage,
  admissions: validateAdmission,
  orders: validateOrder,
  administrations: validateAdministration,
  reminderMarks: validateReminderMark,
  fridge: validateFridgeReading,
  products: validateProduct,
  lots: validateLot,
  movements: validateMovement,
  bills: validateBill,
  payments: validatePayment,
  heldCarts: validateHeldCart,
  dayCloses: validateDayClose,
});
