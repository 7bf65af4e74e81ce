import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  guessColumnMapping, mapRows, dateFromCell, ageFromCell, sexFromCell, speciesFromCell, IMPORT_FIELDS,
} from '../../frontend/app/rules/importing.js';

const mapped = (mapping) => Object.fromEntries(Object.entries(mapping).filter(([, c]) => c >= 0));

test('column mapping from Thai and English headers', () => {
  assert.deepEqual(mapped(guessColumnMapping(['ชื่อเจ้าของ', 'เบอร์โทร', 'ชื่อสัตว์', 'ชนิด', 'พันธุ์', 'เพศ', 'วันเกิด', 'น้ำหนัก (กก.)', 'แพ้ยา'])), {
    ownerName: 0, phone: 1, petName: 2, species: 3, breed: 4, sex: 5, birthDate: 6, weight: 7, allergies: 8,
  });
  assert.deepEqual(mapped(guessColumnMapping(["Owner's Name", 'Tel.', 'Pet Name', 'Species', 'Breed', 'Gender', 'Date of Birth', 'Colour', 'Microchip No.', 'LINE ID', 'Age'])), {
    ownerName: 0, phone: 1, petName: 2, species: 3, breed: 4, sex: 5, birthDate: 6, colour: 7, microchip: 8, lineId: 9, age: 10,
  });
  const all = guessColumnMapping([]);
  assert.deepEqual(Object.keys(all), IMPORT_FIELDS);
  assert.ok(Object.values(all).every((c) => c === -1));
});

test('column mapping: exact words win, each column and field once, odd headers ignored', () => {
  const m = guessColumnMapping(['เบอร์โทรศัพท์มือถือ', 'ชื่อเจ้าของ (นามสกุล)', 'เบอร์โทร', '__proto__', 'constructor', null, 42, 'ชื่อ', 'เบอร์']);
  assert.equal(m.phone, 2);
  assert.equal(m.ownerName, 1);
  assert.equal(Object.getPrototypeOf(m), Object.prototype);
  assert.deepEqual(mapped(m), { phone: 2, ownerName: 1 });
});

test('cell readers: dates, ages, sexes, species', () => {
  const dates = [
    ['2024-02-29', '2024-02-29'], ['29/02/2567', '2024-02-29'], ['5/1/2026', '2026-01-05'], ['17.12.2569', '2026-12-17'],
    [46373, '2026-12-17'], [61, '1900-03-01'], ['', ''], [null, ''],
    ['29/02/2025', null], ['12/31/2026', null], ['17 ธ.ค. 2569', null], [60, null], [46373.5, null],
  ];
  for (const [cell, date] of dates) assert.equal(dateFromCell(cell), date, String(cell));

  const ages = [
    [3, { years: 3, months: 0 }], [1.5, { years: 1, months: 6 }], ['2', { years: 2, months: 0 }],
    ['3 ปี 2 เดือน', { years: 3, months: 2 }], ['8 เดือน', { years: 0, months: 8 }], ['2 years', { years: 2, months: 0 }],
    ['3y 4m', { years: 3, months: 4 }], ['3ปี', { years: 3, months: 0 }],
    ['แก่แล้ว', null], ['', null], [-1, null],
  ];
  for (const [cell, age] of ages) assert.deepEqual(ageFromCell(cell), age, String(cell));

  const sexes = [
    ['ผู้', 'male'], ['ตัวเมีย', 'female'], ['M', 'male'], ['Female', 'female'], ['ผู้ (ทำหมัน)', 'male-neutered'],
    ['ตัวเมีย ทำหมันแล้ว', 'female-spayed'], ['spayed', 'female-spayed'], ['', 'unknown'], [null, 'unknown'], ['ไม่ทราบ', 'unknown'],
    ['x', null], ['ผู้หญิง', null],
  ];
  for (const [cell, sex] of sexes) assert.equal(sexFromCell(cell), sex, String(cell));

  const species = [['สุนัข', 'dog'], ['หมา', 'dog'], ['Cat', 'cat'], ['กระต่าย', 'rabbit'], ['นก', 'bird'], ['หนูแฮมสเตอร์', 'other'], ['', 'other']];
  for (const [cell, code] of species) assert.equal(speciesFromCell(cell), code, String(cell));
});

const HEADER = ['ชื่อเจ้าของ', 'เบอร์โทร', 'ชื่อสัตว์', 'ชนิด', 'เพศ', 'วันเกิด', 'อายุ', 'น้ำหนัก'];

test('rows become owners with their pets; one owner per name and phone', () => {
  const mapping = guessColumnMapping(HEADER);
  const rows = [
    ['สมชาย ใจดี', 812345678, 'ถุงทอง', 'แมว', 'เมีย', '29/02/2567', null, 4.2],
    [null, null, null, null, null, null, null, null],
    ['  สมชาย  ใจดี', '081-234-5678', 'ด่าง', 'หมา', 'ผู้', null, '3 ปี', '12.5'],
    ['มาลี', '02-123-4567', null, null, null, null, null, null],
    ['สมชาย ใจดี', '0899999999', 'มอมแมม', 'สุนัข', '', '', '', ''],
  ];
  const { records, failures } = mapRows(rows, mapping, { today: '2026-12-17' });
  assert.deepEqual(failures, []);
  assert.equal(records.length, 3);
  const [somchai, malee, other] = records;
  assert.equal(somchai.owner.name, 'สมชาย ใจดี');
  assert.deepEqual(somchai.owner.phones, ['0812345678']);
  assert.deepEqual(somchai.rows, [2, 4]);
  assert.deepEqual(somchai.pets.map((p) => [p.name, p.species, p.sex, p.birthDate, p.ageMode, p.weightKg]), [
    ['ถุงทอง', 'cat', 'female', '2024-02-29', 'birth', 4.2],
    ['ด่าง', 'dog', 'male', '2023-12-17', 'estimate', 12.5],
  ]);
  assert.ok(somchai.pets.every((p) => !('ownerId' in p) && p.hn === ''));
  assert.deepEqual(malee, { owner: { name: 'มาลี', phones: ['021234567'], address: '', lineId: '', creditSatang: 0, note: '' }, pets: [], rows: [5] });
  assert.deepEqual(other.owner.phones, ['0899999999']);
  assert.deepEqual(other.rows, [6]);
});

test('failing rows are listed with their errors and nothing of them is imported', () => {
  const mapping = guessColumnMapping(HEADER);
  const rows = [
    ['สมชาย', '0812345678', 'ถุงทอง', 'แมว', 'เมีย', '', '', '4.2'],
    ['สมชาย', '0812345678', 'ด่าง', 'หมา', 'ตัวผู้', '', '', 'สิบกิโล'],
    ['', '0812345678', 'เหมียว', 'แมว', '', '', '', ''],
    ['วิชัย', 'โทรไม่ได้', 'ขาว', 'หมา', '', '', '', ''],
    ['ปรีชา', '0811111111', 'แดง', 'หมา', 'ผ', '31/04/2566', 'นาน', ''],
    ['ปรีชา', '0811111111', 'แดง2', 'หมา', '', '01/01/2570', '', ''],
  ];
  const { records, failures } = mapRows(rows, mapping, { today: '2026-12-17', firstRowNumber: 5 });
  const keys = (f) => Object.fromEntries(Object.entries(f.errors).map(([k, e]) => [k, e.key]));
  assert.deepEqual(failures.map((f) => [f.row, keys(f)]), [
    [6, { weight: 'weightNotNumber' }],
    [7, { ownerName: 'ownerNameRequired' }],
    [8, { phone: 'phoneInvalid' }],
    [9, { sex: 'sexUnknown', birthDate: 'dateUnreadable' }],
    [10, { birthDate: 'birthDateFuture' }],
  ]);
  assert.equal(records.length, 1);
  assert.deepEqual(records[0].pets.map((p) => p.name), ['ถุงทอง']);
  assert.deepEqual(records[0].rows, [5]);
  assert.deepEqual(failures[3].errors.sex.params, { text: 'ผ' });
});

test('hostile header and cell texts stay plain values', () => {
  const mapping = guessColumnMapping(['__proto__', 'ชื่อเจ้าของ', 'constructor', 'ชื่อสัตว์']);
  const rows = [['{"polluted":1}', '__proto__', 'toString', '<img src=x onerror=alert(1)>']];
  const { records, failures } = mapRows(rows, mapping, { today: '2026-12-17' });
  assert.deepEqual(failures, []);
  assert.equal(records[0].owner.name, '__proto__');
  assert.equal(records[0].pets[0].name, '<img src=x onerror=alert(1)>');
  assert.equal({}.polluted, undefined);
  // A mapping handed back by the screen with odd entries reads no cell it should not.
  const odd = JSON.parse('{"ownerName":1,"petName":99,"__proto__":{"species":0}}');
  const r = mapRows([['x', 'เจ้าของ']], odd);
  assert.deepEqual(r.records[0].pets, []);
  assert.equal(r.records[0].owner.name, 'เจ้าของ');
});

test('catalogue rows: columns guessed, categories by key or Thai group, failures listed by row', async () => {
  const { guessProductColumns, productRows } = await import('../../frontend/app/rules/product-import.js');
  const mapping = guessProductColumns(['ชื่อสินค้า', 'หมวด', 'หน่วย', 'ราคาขาย', 'บาร์โค้ด', 'จุดสั่งซื้อ']);
  assert.deepEqual(mapping, { name: 0, category: 1, unit: 2, price: 3, barcode: 4, reorder: 5, type: -1 });
  const { records, failures } = productRows([
    ['ยาหยอดหู', 'ยา', 'ขวด', 180, '8850001112223', 5],
    ['ตัดขน', 'กรูมมิ่ง', 'ครั้ง', '350.50', '', ''],
    [],
    ['', 'ยา', 'เม็ด', 5, '', ''],
    ['ของแปลก', 'ของเล่น', 'ชิ้น', 'สิบ', '', '-1'],
  ], mapping);
  assert.deepEqual(records.map((r) => [r.row, r.product.name, r.product.category, r.product.type, r.product.priceSatang, r.product.reorderLevel, r.product.barcodes]), [
    [2, 'ยาหยอดหู', 'controlled', 'good', 18000, 5, ['8850001112223']],
    [3, 'ตัดขน', 'supplies', 'service', 35050, 0, []],
  ]);
  assert.deepEqual(failures, [
    { row: 5, errors: { name: 'nameRequired' } },
    { row: 6, errors: { category: 'categoryUnknown', price: 'priceInvalid', reorder: 'qtyInvalid' } },
  ]);
});
