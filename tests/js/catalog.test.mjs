// Starter catalogue: row shape and the invariants the clinic application relies on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const catalogPath = new URL('../../frontend/catalog.js', import.meta.url);
const catalogText = fs.readFileSync(catalogPath, 'utf8');

// Runs the file as a page would, with a window object of the test's own.
function loadInPage(globals = {}) {
  const window = {};
  const context = vm.createContext({ window, ...globals });
  vm.runInContext(catalogText, context, { filename: 'catalog.js' });
  return { window, context };
}
// Plain objects of this realm, so deep comparisons see no foreign prototypes.
const SEED_CATALOG = JSON.parse(JSON.stringify(loadInPage().window.SEED_CATALOG));

const FIELDS = ['id', 'name', 'generic', 'category', 'unit', 'cost', 'price', 'stock', 'reorder', 'barcode', 'lot', 'expiry'];
const TEXT_FIELDS = ['id', 'name', 'generic', 'category', 'unit', 'barcode', 'lot', 'expiry'];
const NUMBER_FIELDS = ['cost', 'price', 'stock', 'reorder'];

// category key -> id letter and number of rows
const CATEGORIES = {
  household: { letter: 'S', rows: 11 },
  dangerous: { letter: 'V', rows: 5 },
  controlled: { letter: 'M', rows: 7 },
  supplement: { letter: 'F', rows: 5 },
  cosmetic: { letter: 'P', rows: 6 },
  supplies: { letter: 'G', rows: 5 },
};
const ALWAYS_SELLABLE = new Set(['household', 'supplies']);

test('39 rows, every one with exactly the twelve fields in order and of the right type', () => {
  assert.ok(Array.isArray(SEED_CATALOG));
  assert.equal(SEED_CATALOG.length, 39);
  for (const row of SEED_CATALOG) {
    assert.deepEqual(Object.keys(row), FIELDS, `field order of ${row.id}`);
    for (const f of TEXT_FIELDS) assert.equal(typeof row[f], 'string', `${row.id}.${f}`);
    for (const f of NUMBER_FIELDS) assert.ok(Number.isInteger(row[f]) && row[f] >= 0, `${row.id}.${f} = ${row[f]}`);
    for (const f of ['barcode', 'lot', 'expiry']) assert.equal(row[f], '', `${row.id}.${f}`);
    assert.ok(row.name.length > 0 && row.generic.length > 0 && row.unit.length > 0, row.id);
  }
});

test('ids are unique, carry their category letter and count from 001 within each category, in table order', () => {
  const ids = SEED_CATALOG.map((r) => r.id);
  assert.equal(new Set(ids).size, ids.length);
  const seen = {};
  for (const row of SEED_CATALOG) {
    const cat = CATEGORIES[row.category];
    assert.ok(cat, `unknown category ${row.category} in ${row.id}`);
    seen[row.category] = (seen[row.category] || 0) + 1;
    assert.equal(row.id, cat.letter + String(seen[row.category]).padStart(3, '0'));
  }
  for (const [key, cat] of Object.entries(CATEGORIES)) assert.equal(seen[key], cat.rows, key);
  // categories come in blocks: S, V, M, F, P, G
  const letters = ids.map((id) => id[0]).filter((l, i, a) => i === 0 || a[i - 1] !== l);
  assert.deepEqual(letters, ['S', 'V', 'M', 'F', 'P', 'G']);
});

test('stock rule: services and grooming can always be sold; goods cost less than they sell for', () => {
  let sellable = 0;
  let goods = 0;
  for (const row of SEED_CATALOG) {
    if (ALWAYS_SELLABLE.has(row.category)) {
      sellable++;
      assert.deepEqual([row.cost, row.stock, row.reorder], [0, 99999, 0], row.id);
      assert.ok(row.price > 0, row.id);
    } else {
      goods++;
      assert.ok(row.cost < row.price, `${row.id}: cost ${row.cost} < price ${row.price}`);
      assert.ok(row.reorder < row.stock, `${row.id}: reorder ${row.reorder} < stock ${row.stock}`);
      assert.ok(row.stock >= 8 && row.stock <= 500, `${row.id}: stock ${row.stock}`);
    }
  }
  assert.equal(sellable, 16);
  assert.equal(goods, 23);
  const goodsStock = SEED_CATALOG.filter((r) => !ALWAYS_SELLABLE.has(r.category)).map((r) => r.stock);
  assert.equal(Math.min(...goodsStock), 8);
  assert.equal(Math.max(...goodsStock), 500);
});

test('rows that stand out keep their values', () => {
  const byId = Object.fromEntries(SEED_CATALOG.map((r) => [r.id, r]));
  const cases = [
    { id: 'S001', name: 'ตรวจร่างกายทั่วไป', generic: 'Physical exam', unit: 'ครั้ง', price: 200 },
    { id: 'S008', name: 'X-ray', generic: 'Radiograph', unit: 'ครั้ง', price: 500 },
    { id: 'S011', name: 'ฝากเลี้ยง/พักรักษา (ต่อวัน)', generic: 'Hospitalization/day', unit: 'วัน', price: 400 },
    { id: 'V001', name: 'วัคซีนรวมสุนัข (5 โรค)', generic: 'DHPPiL', unit: 'เข็ม', cost: 120, price: 350, stock: 30, reorder: 10 },
    { id: 'M003', name: 'ยาปฏิชีวนะ Amoxicillin', generic: 'Amoxicillin', unit: 'เม็ด', cost: 3, price: 10, stock: 300, reorder: 80 },
    { id: 'P001', name: 'เข็ม/ไซริงค์', generic: 'Syringe', unit: 'ชิ้น', cost: 2, price: 5, stock: 500, reorder: 100 },
    { id: 'P005', name: 'กรงหิ้ว', generic: 'Pet carrier', unit: 'ใบ', cost: 250, price: 450, stock: 8, reorder: 3 },
    { id: 'G005', name: 'เช็ดหู/บีบต่อมข้างก้น', generic: 'Ear clean/gland', unit: 'ครั้ง', price: 120 },
  ];
  for (const { id, ...expected } of cases) {
    for (const [field, value] of Object.entries(expected)) assert.equal(byId[id][field], value, `${id}.${field}`);
  }
  // every service and grooming row except the per-day stay is sold per occasion
  for (const row of SEED_CATALOG.filter((r) => ALWAYS_SELLABLE.has(r.category) && r.id !== 'S011')) {
    assert.equal(row.unit, 'ครั้ง', row.id);
  }
});

test('file form: UTF-8 without BOM, LF only, one JSON row per line', () => {
  const bytes = fs.readFileSync(catalogPath);
  assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const text = bytes.toString('utf8');
  assert.ok(!text.includes('\r'));
  assert.ok(text.startsWith('/*'), 'starts with its header comment');
  const rowLines = text.split('\n').filter((l) => l.startsWith('{'));
  assert.equal(rowLines.length, 39);
  rowLines.forEach((line, i) => {
    const json = i < rowLines.length - 1 ? line.replace(/,$/, '') : line;
    assert.ok(i === rowLines.length - 1 ? !line.endsWith(',') : line.endsWith(','), `comma after row ${i + 1}`);
    assert.deepEqual(JSON.parse(json), SEED_CATALOG[i]);
  });
});

test('in a page it sets window.SEED_CATALOG and nothing else, even when the page has a global named module', () => {
  for (const globals of [{}, { module: { exports: {} } }]) {
    const window = {};
    const context = vm.createContext({ window, ...globals });
    const before = new Set(Object.getOwnPropertyNames(context));
    vm.runInContext(catalogText, context, { filename: 'catalog.js' });
    assert.deepEqual(Object.keys(window), ['SEED_CATALOG']);
    assert.equal(window.SEED_CATALOG.length, 39);
    assert.deepEqual(Object.getOwnPropertyNames(context).filter((n) => !before.has(n)), []);
    if (globals.module) assert.deepEqual(globals.module.exports, {}, 'a page global named module is left alone');
  }
});
