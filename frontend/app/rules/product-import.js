/*
 * Import of catalogue products from spreadsheet rows, with the column
 * guessing and the import marks of the owners' import: a row becomes one
 * product, or is listed as a failure with its reasons. Each product is saved
 * with the mark of its row (meta "import:<file digest>:<row>"), so the same
 * file imported again adds nothing twice.
 */

import { cellText, columnGuesser, importMarkId } from './importing.js';
import { readBaht } from './money.js';
import { readQuantity } from './sale.js';

export const PRODUCT_CATEGORIES = Object.freeze(['household', 'dangerous', 'controlled', 'supplement', 'cosmetic', 'supplies']);
// The Thai group of each category key, as the starter catalogue names them.
const CATEGORY_LABELS = [['household', 'บริการ/หัตถการ'], ['dangerous', 'วัคซีน'], ['controlled', 'ยา'],
  ['supplement', 'อาหารสัตว์'], ['cosmetic', 'อุปกรณ์/เวชภัณฑ์'], ['supplies', 'กรูมมิ่ง']];

export const PRODUCT_IMPORT_FIELDS = ['name', 'category', 'unit', 'price', 'barcode', 'reorder', 'type'];

export const guessProductColumns = columnGuesser(PRODUCT_IMPORT_FIELDS, [
  ['name', ['ชื่อสินค้า', 'ชื่อรายการ', 'รายการ', 'สินค้า', 'ชื่อ', 'name', 'item', 'product', 'productname']],
  ['category', ['หมวด', 'หมวดหมู่', 'ประเภทสินค้า', 'category', 'group']],
  ['unit', ['หน่วย', 'หน่วยขาย', 'unit']],
  ['price', ['ราคา', 'ราคาขาย', 'price', 'sellingprice']],
  ['barcode', ['บาร์โค้ด', 'รหัสบาร์โค้ด', 'barcode', 'ean', 'sku']],
  ['reorder', ['จุดสั่งซื้อ', 'จุดสั่งซื้อขั้นต่ำ', 'reorder', 'reorderlevel', 'minstock']],
  ['type', ['ชนิด', 'type', 'kind']],
]);

// A category key from a cell: the key itself or its Thai group; '' when not known.
export function categoryFromCell(cell) {
  const text = cellText(cell);
  const found = CATEGORY_LABELS.find(([key, label]) => text === key || text === label);
  return found ? found[0] : '';
}

const TYPE_WORDS = new Map([['good', 'good'], ['สินค้า', 'good'], ['service', 'service'], ['บริการ', 'service']]);

/* rows (below a header row: sheet row firstRowNumber for rows[0]) ->
   {records: [{product, row}], failures: [{row, errors: {field: key}}]}.
   A product without a category cell goes under `defaultCategory`. */
export function productRows(rows, mapping, { firstRowNumber = 2, defaultCategory = 'controlled' } = {}) {
  const records = [];
  const failures = [];
  const cell = (row, field) => (mapping[field] >= 0 ? row[mapping[field]] : null);
  (Array.isArray(rows) ? rows : []).forEach((row, index) => {
    if (!Array.isArray(row) || row.every((c) => cellText(c) === '')) return;
    const errors = {};
    const name = cellText(cell(row, 'name'));
    if (!name) errors.name = 'nameRequired';
    const categoryText = cellText(cell(row, 'category'));
    const category = categoryText === '' ? defaultCategory : categoryFromCell(categoryText);
    if (!category) errors.category = 'categoryUnknown';
    const price = readBaht(typeof cell(row, 'price') === 'number' ? cell(row, 'price') : cellText(cell(row, 'price')) || '0');
    if (!price.ok) errors.price = 'priceInvalid';
    const reorderText = cellText(cell(row, 'reorder'));
    const reorder = reorderText === '' || reorderText === '0' ? 0 : readQuantity(reorderText);
    if (reorder === null) errors.reorder = 'qtyInvalid';
    const typeText = cellText(cell(row, 'type')).toLowerCase();
    const type = typeText === '' ? (category === 'household' || category === 'supplies' ? 'service' : 'good') : TYPE_WORDS.get(typeText);
    if (!type) errors.type = 'typeUnknown';
    const rowNumber = index + firstRowNumber;
    if (Object.keys(errors).length) {
      failures.push({ row: rowNumber, errors });
      return;
    }
    const barcode = cellText(cell(row, 'barcode'));
    records.push({ row: rowNumber, product: { name, category, unit: cellText(cell(row, 'unit')), priceSatang: price.satang, type,
      barcodes: barcode ? [barcode] : [], reorderLevel: type === 'good' ? reorder : 0, drug: null, register: '', items: [], retired: false } });
  });
  return { records, failures };
}

// The change set that imports one product row with its mark.
export function productImportChanges(record, fileDigest) {
  return [
    { op: 'put', kind: 'products', record: record.product },
    { op: 'put', kind: 'meta', record: { id: importMarkId(fileDigest, record.row), value: { rows: [record.row] } } },
  ];
}
