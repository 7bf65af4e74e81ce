import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  validateOwner, validatePet, validateVisit, validateVaccine, validateAppointment, validateUser,
  validateQueueEntry, validateMeta, validatePinEntry, errorText, errorTexts, messages, normalisePhone, formatPhone,
} from '../../frontend/app/rules/validate.js';

const keysOf = (result) => Object.fromEntries(Object.entries(result.errors).map(([f, e]) => [f, e.key]));
const stamp = { id: 'r1', created: 1000, updated: 2000, by: 'u1' };

test('the two message tables have the same keys and no empty text', () => {
  assert.deepEqual(Object.keys(messages.th).sort(), Object.keys(messages.en).sort());
  for (const lang of ['th', 'en']) for (const [k, t] of Object.entries(messages[lang])) assert.ok(t.trim(), `${lang}.${k}`);
  assert.equal(errorText({ key: 'nameRequired' }), 'กรุณากรอกชื่อ');
  assert.equal(errorText({ key: 'weightRange', params: { min: 0.01, max: 1000 } }, 'en'), 'The weight must be between 0.01 and 1000 kg');
  assert.equal(errorText({ key: 'phoneInvalid', params: { phone: '{max}' } }), 'เบอร์โทรไม่ถูกต้อง: {max}');
  assert.equal(errorText({ key: 'NO_SUCH_KEY' }), 'NO_SUCH_KEY');
});

test('owner: name required, texts trimmed, phones kept as digits', () => {
  const r = validateOwner({ name: '  สมชาย ใจดี ', phones: '081-234-5678, +66 2 123 4567 / 081 234 5678', address: ' กทม ' });
  assert.equal(r.ok, true);
  assert.deepEqual(r.value, {
    name: 'สมชาย ใจดี', phones: ['0812345678', '021234567'], address: 'กทม', lineId: '', creditSatang: 0, note: '',
  });
  const missing = validateOwner({ name: '   ', phones: ['08x'] });
  assert.equal(missing.ok, false);
  assert.deepEqual(keysOf(missing), { name: 'nameRequired', phones: 'phoneInvalid' });
  assert.deepEqual(errorTexts(missing.errors), { name: 'กรุณากรอกชื่อ', phones: 'เบอร์โทรไม่ถูกต้อง: 08x' });
  assert.deepEqual(errorTexts(missing.errors, 'en'), { name: 'Please enter the name', phones: 'Phone number not valid: 08x' });
  assert.deepEqual(keysOf(validateOwner({ name: 'A', creditSatang: 12.5 })), { creditSatang: 'moneyInvalid' });
  assert.deepEqual(keysOf(validateOwner('not a record')), { _record: 'notRecord' });
});

test('phone numbers: Thai forms become digits, formatted for display', () => {
  const cases = [
    ['081-234-5678', '0812345678'], ['+66 81 234 5678', '0812345678'], ['(02) 123.4567', '021234567'],
    ['+44 20 7946 0958', '442079460958'], [812345678, '812345678'],
    ['1234', null], ['081-234-567a', null], ['', null], [null, null],
  ];
  for (const [input, digits] of cases) assert.equal(normalisePhone(input), digits, String(input));
  assert.equal(formatPhone('0812345678'), '081-234-5678');
  assert.equal(formatPhone('021234567'), '02-123-4567');
  assert.equal(formatPhone('442079460958'), '442079460958');
});

test('pet: numbers parsed, choices defaulted, bad values named by field', () => {
  const ok = validatePet({
    ownerId: 'o1', name: ' ถุงทอง ', species: 'cat', weightKg: ' 4.50 ', birthDate: '2024-02-29',
    microchip: '985 112-003', photos: ['a1.jpg'],
  }, { today: '2026-12-17' });
  assert.equal(ok.ok, true, JSON.stringify(ok.errors));
  assert.equal(ok.value.weightKg, 4.5);
  assert.equal(ok.value.sex, 'unknown');
  assert.equal(ok.value.ageMode, 'birth');
  assert.equal(ok.value.temper, '');
  assert.equal(ok.value.deceased, false);
  assert.equal(ok.value.microchip, '985112003');
  assert.equal(ok.value.hn, '');

  const cases = [
    [{ name: '' }, { name: 'nameRequired' }],
    [{ ownerId: '' }, { ownerId: 'refRequired' }],
    [{ species: '' }, { species: 'speciesRequired' }],
    [{ species: 'hamster' }, { species: 'choiceInvalid' }],
    [{ sex: 'boy' }, { sex: 'choiceInvalid' }],
    [{ weightKg: 'สี่กิโล' }, { weightKg: 'weightNotNumber' }],
    [{ weightKg: '4,5' }, { weightKg: 'weightNotNumber' }],
    [{ weightKg: '-3' }, { weightKg: 'weightNotNumber' }],
    [{ weightKg: 0 }, { weightKg: 'weightRange' }],
    [{ weightKg: '4500' }, { weightKg: 'weightRange' }],
    [{ weightKg: NaN }, { weightKg: 'weightNotNumber' }],
    [{ birthDate: '2025-02-29' }, { birthDate: 'dateInvalid' }],
    [{ birthDate: '2026-12-18' }, { birthDate: 'birthDateFuture' }],
    [{ hn: 'HN12' }, { hn: 'hnInvalid' }],
    [{ temper: 'angry' }, { temper: 'choiceInvalid' }],
    [{ photos: ['../../secret.jpg'] }, { photos: 'photoNameInvalid' }],
    [{ photos: ['a/b.jpg'] }, { photos: 'photoNameInvalid' }],
    [{ photos: ['..jpg'] }, { photos: 'photoNameInvalid' }],
    [{ photos: 'a.jpg' }, { photos: 'fieldShape' }],
    [{ deceased: 'yes' }, { deceased: 'fieldShape' }],
    [{ breed: { toString: () => 'x' } }, { breed: 'fieldShape' }],
  ];
  const base = { ownerId: 'o1', name: 'ถุงทอง', species: 'cat' };
  for (const [change, expected] of cases) {
    const r = validatePet({ ...base, ...change }, { today: '2026-12-17' });
    assert.equal(r.ok, false, JSON.stringify(change));
    assert.deepEqual(keysOf(r), expected, JSON.stringify(change));
  }
});

test('visit: at least one finding, plausible temperature, medicine and lab rows', () => {
  const base = { petId: 'p1', ownerId: 'o1', date: '2026-12-17' };
  assert.deepEqual(keysOf(validateVisit(base)), { symptoms: 'visitEmpty' });
  assert.deepEqual(keysOf(validateVisit({ ...base, symptoms: '   ' })), { symptoms: 'visitEmpty' });
  const good = validateVisit({ ...base, tempC: '38.5', diagnosis: 'หวัด', meds: [{ name: 'Amoxicillin', qty: '14', unit: 'เม็ด' }] });
  assert.equal(good.ok, true, JSON.stringify(good.errors));
  assert.equal(good.value.tempC, 38.5);
  assert.deepEqual(good.value.meds, [{ name: 'Amoxicillin', dose: '', qty: 14, unit: 'เม็ด', note: '' }]);
  assert.deepEqual(good.value.labs, []);
  assert.equal(good.value.weightKg, null);

  const cases = [
    [{ tempC: '385' }, { tempC: 'temperatureRange' }],
    [{ tempC: '3.85' }, { tempC: 'temperatureRange' }],
    [{ tempC: 'ไข้' }, { tempC: 'temperatureNotNumber' }],
    [{ date: '' }, { date: 'dateRequired' }],
    [{ date: '2026-02-30' }, { date: 'dateInvalid' }],
    [{ meds: [{ name: 'A' }, { name: ' ', dose: '1' }] }, { meds: 'medNameRequired' }],
    [{ meds: [{ name: 'A', qty: 'สิบ' }] }, { meds: 'medQtyInvalid' }],
    [{ labs: [{ test: 'BUN', value: 40, flag: 'very high' }] }, { labs: 'labFlagInvalid' }],
    [{ meds: ['Amoxicillin'] }, { meds: 'fieldShape' }],
    [{ at: -1 }, { at: 'numberInvalid' }],
  ];
  for (const [change, expected] of cases) {
    const r = validateVisit({ ...base, diagnosis: 'x', ...change });
    assert.deepEqual(keysOf(r), expected, JSON.stringify(change));
  }
  const row = validateVisit({ ...base, meds: [{ name: 'A' }, { name: '' }] });
  assert.equal(errorText(row.errors.meds), 'กรุณากรอกชื่อยา (แถวที่ 2)');
  assert.equal(validateVisit({ ...base, labs: [{ test: 'BUN', value: 40, flag: 'high' }] }).value.labs[0].value, '40');
});

test('vaccine, appointment, user and queue entry rules', () => {
  const v = { petId: 'p1', ownerId: 'o1', product: 'วัคซีนรวม', date: '2026-12-17' };
  assert.equal(validateVaccine(v).value.kind, 'vaccine');
  assert.equal(validateVaccine({ ...v, nextDue: '2026-12-17' }).ok, true);
  assert.deepEqual(keysOf(validateVaccine({ ...v, nextDue: '2026-12-16' })), { nextDue: 'nextDueBeforeDate' });
  assert.deepEqual(keysOf(validateVaccine({ ...v, product: '' })), { product: 'productRequired' });
  assert.deepEqual(keysOf(validateVaccine({ ...v, kind: 'booster' })), { kind: 'choiceInvalid' });

  const a = { petId: 'p1', ownerId: 'o1', date: '2026-12-24' };
  assert.deepEqual(validateAppointment(a).value, { ...a, time: '', reason: '', status: 'booked' });
  assert.deepEqual(keysOf(validateAppointment({ ...a, time: '25:00' })), { time: 'timeInvalid' });
  assert.deepEqual(keysOf(validateAppointment({ ...a, date: '' })), { date: 'dateRequired' });

  const pin = { salt: 'c2FsdA==', iterations: 210000, digest: 'ZGlnZXN0' };
  const u = validateUser({ name: 'หมอเอ', role: 'vet', pin });
  assert.deepEqual(u.value, { name: 'หมอเอ', role: 'vet', pin, failedPins: 0, lockedUntil: 0, active: true });
  assert.deepEqual(keysOf(validateUser({ name: 'x' })), { role: 'roleRequired' });
  assert.deepEqual(keysOf(validateUser({ name: 'x', role: 'admin' })), { role: 'choiceInvalid' });
  assert.deepEqual(keysOf(validateUser({ name: 'x', role: 'vet', pin: { salt: 'a', iterations: 0, digest: 'b' } })), { pin: 'pinRecordInvalid' });
  assert.deepEqual(keysOf(validateUser({ name: 'x', role: 'vet', pin: '1234' })), { pin: 'pinRecordInvalid' });
  assert.deepEqual(validatePinEntry('1234', '1234'), { ok: true, errors: {} });
  assert.deepEqual(keysOf(validatePinEntry('12', '12')), { pin: 'pinFormat' });
  assert.deepEqual(keysOf(validatePinEntry('1234', '1243')), { pinConfirm: 'pinMismatch' });

  const q = validateQueueEntry({ date: '2026-12-17', no: 3, reason: ' ฉีดวัคซีน ' });
  assert.equal(q.ok, true);
  assert.equal(q.value.status, 'waiting');
  assert.equal(q.value.petId, '');
  assert.deepEqual(keysOf(validateQueueEntry({ date: '2026-12-17' })), { no: 'queueNoInvalid' });
  assert.deepEqual(keysOf(validateQueueEntry({ date: '2026-12-17', no: 0 })), { no: 'queueNoInvalid' });
});

test('fields this version does not know are kept, "__proto__" and names of the prototype as plain fields', () => {
  const input = JSON.parse('{"name":"A","loyaltyTier":"gold","__proto__":{"polluted":true},"toString":"x","hasOwnProperty":1}');
  const r = validateOwner(input);
  assert.equal(r.ok, true);
  assert.equal(r.value.loyaltyTier, 'gold');
  assert.deepEqual([r.value.toString, r.value.hasOwnProperty], ['x', 1]);
  assert.ok(Object.hasOwn(r.value, 'toString') && Object.getOwnPropertyDescriptor(r.value, 'toString').enumerable);
  assert.ok(Object.hasOwn(r.value, '__proto__'));
  assert.equal(Object.getPrototypeOf(r.value), Object.prototype);
  assert.equal({}.polluted, undefined);
  assert.equal(r.value.polluted, undefined);
});

test('strict mode accepts a stored record as is and refuses any other shape', () => {
  const owner = { ...stamp, name: 'A', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '' };
  assert.equal(validateOwner(owner, { strict: true }).ok, true);
  const pet = {
    ...stamp, ownerId: 'o1', name: 'P', species: 'dog', breed: '', sex: 'unknown', birthDate: '', ageMode: 'birth',
    colour: '', microchip: '', hn: 'HN000001', weightKg: null, allergies: '', chronic: '', caution: '', temper: '',
    photos: [], deceased: false,
  };
  assert.equal(validatePet(pet, { strict: true }).ok, true);
  assert.equal(validateMeta({ id: 'counters', value: { hn: 1 } }, { strict: true }).ok, true);

  const cases = [
    [validateOwner, { ...owner, phones: '0812345678' }, { phones: 'fieldShape' }],
    [validateOwner, { ...owner, name: ' A' }, { name: 'fieldShape' }],
    [validateOwner, (({ note, ...rest }) => rest)(owner), { note: 'fieldMissing' }],
    [validateOwner, (({ created, ...rest }) => rest)(owner), { created: 'fieldMissing' }],
    [validateOwner, { ...owner, id: '' }, { id: 'idInvalid' }],
    [validateOwner, { ...owner, updated: '2000' }, { updated: 'numberInvalid' }],
    [validatePet, { ...pet, weightKg: '4.5' }, { weightKg: 'fieldShape' }],
    [validatePet, { ...pet, hn: '' }, { hn: 'hnInvalid' }],
    [validatePet, { ...pet, deceased: 0 }, { deceased: 'fieldShape' }],
    [validateMeta, { id: 'counters' }, { value: 'fieldMissing' }],
  ];
  for (const [validate, record, expected] of cases) {
    assert.deepEqual(keysOf(validate(record, { strict: true })), expected, JSON.stringify(record));
  }
});
