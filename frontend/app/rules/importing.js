/*
 * Import of owners and pets from spreadsheet rows (arrays of cells: text,
 * number, boolean or null, as the spreadsheet reader gives them).
 *
 * Header texts and cells are outside input: they are only ever compared and
 * copied as values, never used as object keys (the lookups are Maps), so a
 * header such as "__proto__" is just an unknown column.
 *
 * A row either becomes a whole owner (and pet) or is listed as a failure
 * with its errors; nothing of a failing row is imported.
 */

import { makeDate, isValidDate, addDays } from './dates.js';
import { birthDateFromAge } from './age.js';
import { validateOwner, validatePet, normalisePhone } from './validate.js';
import { nameKey } from './text-fold.js';

// Fields a column can be mapped to, in the order the mapping screen lists them.
export const IMPORT_FIELDS = [
  'ownerName', 'phone', 'address', 'lineId', 'petName', 'species', 'breed', 'sex',
  'birthDate', 'age', 'colour', 'microchip', 'weight', 'allergies', 'chronic', 'caution',
];

// Header words of each field, Thai and English, compared after headerKey().
const HEADER_WORDS = [
  ['ownerName', ['ชื่อเจ้าของ', 'เจ้าของ', 'ชื่อลูกค้า', 'ลูกค้า', 'ชื่อผู้เลี้ยง', 'owner', 'ownername', 'ownersname', 'client', 'clientname', 'customer', 'customername']],
  ['phone', ['เบอร์โทร', 'เบอร์โทรศัพท์', 'โทรศัพท์', 'เบอร์', 'มือถือ', 'เบอร์มือถือ', 'โทร', 'phone', 'phonenumber', 'tel', 'telephone', 'mobile', 'mobilephone']],
  ['address', ['ที่อยู่', 'address']],
  ['lineId', ['ไลน์', 'ไอดีไลน์', 'line', 'lineid']],
  ['petName', ['ชื่อสัตว์', 'ชื่อสัตว์เลี้ยง', 'สัตว์เลี้ยง', 'ชื่อน้อง', 'pet', 'petname', 'petsname', 'animal', 'animalname', 'patient', 'patientname']],
  ['species', ['ชนิด', 'ชนิดสัตว์', 'ประเภท', 'ประเภทสัตว์', 'species', 'type', 'kind', 'animaltype']],
  ['breed', ['พันธุ์', 'สายพันธุ์', 'breed']],
  ['sex', ['เพศ', 'sex', 'gender']],
  ['birthDate', ['วันเกิด', 'วันเดือนปีเกิด', 'วันที่เกิด', 'birthdate', 'birthday', 'dateofbirth', 'dob', 'born']],
  ['age', ['อายุ', 'age']],
  ['colour', ['สี', 'สีขน', 'colour', 'color']],
  ['microchip', ['ไมโครชิป', 'ไมโครชิพ', 'เลขไมโครชิป', 'microchip', 'chip', 'microchipno', 'microchipnumber']],
  ['weight', ['น้ำหนัก', 'น้ำหนักกก', 'weight', 'weightkg']],
  ['allergies', ['แพ้ยา', 'ประวัติแพ้ยา', 'การแพ้ยา', 'ยาที่แพ้', 'allergy', 'allergies', 'drugallergy', 'drugallergies']],
  ['chronic', ['โรคประจำตัว', 'chronic', 'chronicdisease', 'chronicdiseases']],
  ['caution', ['ข้อควรระวัง', 'คำเตือน', 'caution', 'cautions', 'warning']],
];

/* A column guesser for a set of fields and their header words: an exact
   header word wins over a header that only starts with one (longest words
   first, so "ชื่อสัตว์เลี้ยง..." is not taken for a shorter word's field); each
   column and each field is used at most once. The guesser gives {field:
   column index, or -1 when no column fits}. */
export function columnGuesser(fields, headerWords) {
  const wordToField = new Map();
  for (const [field, words] of headerWords) for (const w of words) wordToField.set(w, field);
  const prefixWords = [...wordToField.keys()].filter((w) => w.length >= 3).sort((a, b) => b.length - a.length);
  return (headerRow) => {
    const mapping = {};
    for (const f of fields) mapping[f] = -1;
    const keys = (Array.isArray(headerRow) ? headerRow : []).map(headerKey);
    const taken = new Set();
    const assign = (field, column) => {
      if (mapping[field] === -1 && !taken.has(column)) {
        mapping[field] = column;
        taken.add(column);
      }
    };
    keys.forEach((key, column) => {
      if (wordToField.has(key)) assign(wordToField.get(key), column);
    });
    keys.forEach((key, column) => {
      if (key === '' || taken.has(column)) return;
      const word = prefixWords.find((w) => key.startsWith(w));
      if (word) assign(wordToField.get(word), column);
    });
    return mapping;
  };
}

/* Comparable form of a header text: lower case, without white space and
   punctuation ("Owner's Name:" -> "ownersname", "น้ำหนัก (กก.)" -> "น้ำหนักกก"). */
function headerKey(cell) {
  if (cell === null || cell === undefined) return '';
  return String(cell).toLowerCase().replace(/[\s.,:;'"()[\]{}*#/\\_\-–—]+/g, '');
}

// Column of each owner and pet field guessed from the header row.
export const guessColumnMapping = columnGuesser(IMPORT_FIELDS, HEADER_WORDS);

const SPECIES_WORDS = new Map([
  ...['dog', 'dogs', 'canine', 'สุนัข', 'หมา'].map((w) => [w, 'dog']),
  ...['cat', 'cats', 'feline', 'แมว'].map((w) => [w, 'cat']),
  ...['rabbit', 'rabbits', 'กระต่าย'].map((w) => [w, 'rabbit']),
  ...['bird', 'birds', 'นก'].map((w) => [w, 'bird']),
]);

const SEX_WORDS = new Map([
  ...['male', 'm', 'ผู้', 'ตัวผู้', 'เพศผู้', 'ชาย', 'เมล', 'boy'].map((w) => [w, 'male']),
  ...['female', 'f', 'เมีย', 'ตัวเมีย', 'เพศเมีย', 'หญิง', 'girl'].map((w) => [w, 'female']),
  ...['maleneutered', 'neutered', 'castrated', 'mn', 'ผู้ทำหมัน', 'ตัวผู้ทำหมัน', 'เพศผู้ทำหมัน', 'ผู้ทำหมันแล้ว', 'ตัวผู้ทำหมันแล้ว']
    .map((w) => [w, 'male-neutered']),
  ...['femalespayed', 'spayed', 'fs', 'เมียทำหมัน', 'ตัวเมียทำหมัน', 'เพศเมียทำหมัน', 'เมียทำหมันแล้ว', 'ตัวเมียทำหมันแล้ว']
    .map((w) => [w, 'female-spayed']),
  ...['unknown', 'ไม่ทราบ', 'ไม่ระบุ', '-', '?'].map((w) => [w, 'unknown']),
]);

export function cellText(cell) {
  if (cell === null || cell === undefined) return '';
  if (typeof cell === 'number') return Number.isFinite(cell) ? String(cell) : '';
  return String(cell).trim();
}

function wordKey(text) {
  return text.toLowerCase().replace(/[\s.()\-_/]+/g, '');
}

// The species code of a cell; anything not recognised is "other".
export function speciesFromCell(cell) {
  return SPECIES_WORDS.get(wordKey(cellText(cell))) || 'other';
}

// The sex code of a cell ("unknown" when empty), or null when it cannot be read.
export function sexFromCell(cell) {
  const t = cellText(cell);
  if (t === '') return 'unknown';
  const key = wordKey(t);
  if (key === '') return 'unknown';
  return SEX_WORDS.get(key) || null;
}

// Spreadsheet day serial 60 is the 1900 leap day that never was; days from 61 on count from 1899-12-30.
const EXCEL_EPOCH = '1899-12-30';

/* A calendar date from a cell: a spreadsheet date serial, "YYYY-MM-DD", or
   day/month/year with "/", "-" or "." (the Thai order; a year above 2400 is
   Buddhist era), or "" for an empty cell; null when it cannot be read. */
export function dateFromCell(cell) {
  if (cell === null || cell === undefined || cell === '') return '';
  if (typeof cell === 'number') {
    if (!Number.isInteger(cell) || cell < 61 || cell > 2958465) return null;
    return addDays(EXCEL_EPOCH, cell);
  }
  const t = String(cell).trim();
  if (t === '') return '';
  let m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t);
  let year;
  let month;
  let day;
  if (m) {
    [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  } else {
    m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
    if (!m) return null;
    [day, month, year] = [Number(m[1]), Number(m[2]), Number(m[3])];
  }
  if (year > 2400) year -= 543;
  return makeDate(year, month, day);
}

/* An age from a cell as {years, months}: a number of years (1.5 is 1 year 6
   months), or a text such as "3 ปี 2 เดือน", "8 เดือน", "2 years", "3y 4m";
   null when it cannot be read. */
export function ageFromCell(cell) {
  if (typeof cell === 'number') {
    if (!Number.isFinite(cell) || cell < 0) return null;
    const totalMonths = Math.round(cell * 12);
    return { years: Math.floor(totalMonths / 12), months: totalMonths % 12 };
  }
  const t = cellText(cell).toLowerCase();
  if (/^\d+(\.\d+)?$/.test(t)) return ageFromCell(Number(t));
  const m = /^(?:(\d+)\s*(?:ปี|years?|yrs?|y)\s*)?(?:(\d+)\s*(?:เดือน|months?|mos?|m)\s*)?$/.exec(t);
  if (!m || (m[1] === undefined && m[2] === undefined)) return null;
  return { years: Number(m[1] || 0), months: Number(m[2] || 0) };
}

/* A phone cell: a number loses a Thai number's leading zero in a
   spreadsheet, so a 9-digit mobile number (starting 6, 8 or 9) gets it back. */
function phoneCellTexts(cell) {
  if (typeof cell === 'number') {
    const t = String(cell);
    return [/^[689]\d{8}$/.test(t) ? '0' + t : t];
  }
  return cellText(cell).split(/[,;/\n]+/).map((p) => p.trim()).filter((p) => p !== '');
}

function rowIsBlank(row) {
  return !Array.isArray(row) || row.every((c) => cellText(c) === '');
}

function groupKey(owner) {
  return owner.name.toLowerCase().replace(/\s+/g, ' ') + '|' + (owner.phones[0] || '');
}

const PLACEHOLDER_OWNER_ID = 'import';

/* Reads one row into {owner, pet (or null)} or {errors}; errors use the
   message keys of validate.js, keyed by import field. */
function readRow(row, mapping, today) {
  const cell = (field) => {
    const column = Object.hasOwn(mapping, field) ? mapping[field] : -1;
    return Number.isInteger(column) && column >= 0 && column < row.length ? row[column] : null;
  };
  const errors = {};
  const fail = (field, key, params = {}) => {
    if (!Object.hasOwn(errors, field)) errors[field] = { key, params };
  };

  const phones = [];
  for (const p of phoneCellTexts(cell('phone'))) {
    const digits = normalisePhone(p);
    if (digits === null) fail('phone', 'phoneInvalid', { phone: p });
    else if (!phones.includes(digits)) phones.push(digits);
  }
  const ownerCheck = validateOwner({
    name: cellText(cell('ownerName')),
    phones,
    address: cellText(cell('address')),
    lineId: cellText(cell('lineId')),
  });
  if (!ownerCheck.ok) {
    for (const [f, e] of Object.entries(ownerCheck.errors)) {
      fail(f === 'name' ? 'ownerName' : f === 'phones' ? 'phone' : f, f === 'name' ? 'ownerNameRequired' : e.key, e.params);
    }
  }

  let pet = null;
  const petName = cellText(cell('petName'));
  if (petName !== '') {
    const sex = sexFromCell(cell('sex'));
    if (sex === null) fail('sex', 'sexUnknown', { text: cellText(cell('sex')) });
    let birthDate = dateFromCell(cell('birthDate'));
    let ageMode = 'birth';
    const ageCell = cell('age');
    if (birthDate === null) {
      fail('birthDate', 'dateUnreadable', { text: cellText(cell('birthDate')) });
    } else if (birthDate === '' && cellText(ageCell) !== '') {
      // The age column is read only when no birth date is given.
      const age = ageFromCell(ageCell);
      const estimated = age && isValidDate(today) ? birthDateFromAge(age.years, age.months, today) : null;
      if (estimated === null) fail('age', 'ageUnreadable', { text: cellText(ageCell) });
      else {
        birthDate = estimated;
        ageMode = 'estimate';
      }
    }
    const petCheck = validatePet({
      ownerId: PLACEHOLDER_OWNER_ID,
      name: petName,
      species: speciesFromCell(cell('species')),
      breed: cellText(cell('breed')),
      sex: sex || 'unknown',
      birthDate: birthDate || '',
      ageMode,
      colour: cellText(cell('colour')),
      microchip: cellText(cell('microchip')),
      weightKg: cell('weight'),
      allergies: cellText(cell('allergies')),
      chronic: cellText(cell('chronic')),
      caution: cellText(cell('caution')),
    }, { today });
    if (!petCheck.ok) {
      for (const [f, e] of Object.entries(petCheck.errors)) fail(f === 'weightKg' ? 'weight' : f, e.key, e.params);
    }
    const { ownerId, ...petValue } = petCheck.value;
    pet = petValue;
  }

  if (Object.keys(errors).length > 0) return { errors };
  return { owner: ownerCheck.value, pet };
}

/* Turns data rows (the header row excluded) into
   {records: [{owner, pets, rows}], failures: [{row, errors}]}. Rows of the
   same owner (same name, ignoring case and spacing, and same first phone)
   become one owner with all their pets and phones; a row without a pet name
   adds the owner only; blank rows are skipped. Pets carry no ownerId or H.N.
   yet: the store gives those when it saves. `row` numbers are sheet rows:
   firstRowNumber (default 2, below a header in row 1) for rows[0]. A birth
   date estimated from an age column is counted back from options.today. */
export function mapRows(rows, mapping, { today = '', firstRowNumber = 2 } = {}) {
  const groups = new Map();
  const failures = [];
  (Array.isArray(rows) ? rows : []).forEach((row, index) => {
    if (rowIsBlank(row)) return;
    const rowNumber = index + firstRowNumber;
    const read = readRow(row, mapping || {}, today);
    if (read.errors) {
      failures.push({ row: rowNumber, errors: read.errors });
      return;
    }
    const key = groupKey(read.owner);
    let group = groups.get(key);
    if (!group) {
      group = { owner: read.owner, pets: [], rows: [] };
      groups.set(key, group);
    } else {
      const owner = group.owner;
      for (const p of read.owner.phones) if (!owner.phones.includes(p)) owner.phones.push(p);
      if (owner.address === '') owner.address = read.owner.address;
      if (owner.lineId === '') owner.lineId = read.owner.lineId;
    }
    if (read.pet) group.pets.push(read.pet);
    group.rows.push(rowNumber);
  });
  return { records: [...groups.values()], failures };
}

/* Import that can run twice. Each owner group is saved in one change set
   together with a mark (meta "import:<source>:<first row>") naming what it
   brought in, so running the same sheet again, or again after a crash
   half-way, adds nothing twice. The source names the file's digest and the
   sheet (importSource): every sheet of a workbook is its own. `store` is
   the store's public half acting for the user who imports (their rights
   apply). */

export const importMarkId = (source, row) => `import:${source}:${row}`;

// The source of a sheet's rows: the file's digest and the sheet's name.
export const importSource = (fileDigest, sheetName) => `${fileDigest}:${encodeURIComponent(String(sheetName ?? ''))}`;

/* Whether the group was imported under a mark of the older shape, which
   named the file's digest and row but not the sheet (`legacySource`, the
   digest): only when that mark's owner has the group's owner's name, since
   such a mark may stand for the same row of another sheet. */
async function importedBefore(store, group, legacySource) {
  if (!legacySource) return false;
  const mark = await store.get('meta', importMarkId(legacySource, group.rows[0]));
  const ownerId = mark?.value?.ownerId;
  const owner = typeof ownerId === 'string' && ownerId ? await store.get('owners', ownerId) : null;
  return !!owner && nameKey(owner.name) === nameKey(group.owner.name);
}

/* For each group of mapRows' records: {group, done} when the sheet's rows
   were imported already, else {group, match}: the stored owner one of whose
   phone numbers the group's owner has (offered for merging), or null.
   `legacySource`: the file's digest, to find marks of the older shape. */
export async function planImport(store, records, source, { legacySource = null } = {}) {
  const plan = [];
  for (const group of records) {
    if (await store.get('meta', importMarkId(source, group.rows[0])) || await importedBefore(store, group, legacySource)) {
      plan.push({ group, done: true, match: null });
      continue;
    }
    let match = null;
    for (const phone of group.owner.phones) {
      [match = null] = await store.query('owners', 'phones', { eq: phone }, { limit: 1 });
      if (match) break;
    }
    plan.push({ group, done: false, match });
  }
  return plan;
}

/* The change set that imports one group: its owner (or, with mergeInto,
   the stored owner it is merged into) with its pets, and the mark. */
export function importChanges(group, source, { ownerId, mergeInto = null }) {
  const owner = mergeInto ? mergeInto.id : ownerId;
  const changes = mergeInto ? [] : [{ op: 'put', kind: 'owners', record: { ...group.owner, id: owner } }];
  for (const p of group.pets) changes.push({ op: 'put', kind: 'pets', record: { ...p, ownerId: owner } });
  changes.push({ op: 'put', kind: 'meta', record: { id: importMarkId(source, group.rows[0]), value: { rows: group.rows, ownerId: owner } } });
  return changes;
}

// The most pets of one owner read to compare names with.
const MOST_PETS_OF_AN_OWNER = 1000;

/* The group's pets that the stored owner `ownerId` does not have yet: a pet
   whose name (compared as the search compares texts) one of the owner's
   pets has, or an earlier pet of the group has, is that pet. */
async function petsToAdd(store, ownerId, pets) {
  const stored = await store.query('pets', 'ownerId', { eq: ownerId }, { limit: MOST_PETS_OF_AN_OWNER });
  const names = new Set(stored.map((p) => nameKey(p.name)));
  return pets.filter((p) => {
    const name = nameKey(p.name);
    if (names.has(name)) return false;
    names.add(name);
    return true;
  });
}

/* Imports the planned groups one change set each. merge(entry) says
   whether a group with a matching owner joins that owner; its pets the
   owner has already (by name) are merged, not added again. Resolves to
   {owners, merged, pets, petsMerged, skipped, failures: [{row, message}]};
   a group whose mark another run wrote meanwhile counts as skipped. */
export async function runImport(store, plan, source, { merge = () => true, newId, onProgress = () => {} } = {}) {
  const result = { owners: 0, merged: 0, pets: 0, petsMerged: 0, skipped: 0, failures: [] };
  for (const [i, entry] of plan.entries()) {
    if (entry.done) {
      result.skipped++;
    } else {
      const mergeInto = entry.match && merge(entry) ? entry.match : null;
      try {
        const pets = mergeInto ? await petsToAdd(store, mergeInto.id, entry.group.pets) : entry.group.pets;
        await store.commit(importChanges({ ...entry.group, pets }, source, { ownerId: newId(), mergeInto }));
        if (mergeInto) result.merged++;
        else result.owners++;
        result.pets += pets.length;
        result.petsMerged += entry.group.pets.length - pets.length;
      } catch (err) {
        if (err?.code === 'CONFLICT') result.skipped++;
        else for (const row of entry.group.rows) result.failures.push({ row, message: err?.message || String(err) });
      }
    }
    await onProgress(i + 1, plan.length);
  }
  return result;
}
