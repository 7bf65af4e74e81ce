/*
 * The starter catalogue (SEED_CATALOG of catalog.js) as the change set that
 * seeds a new clinic's products and services once. Its category keys stand
 * for the Thai groups of the file's header (household: services and
 * procedures, dangerous: vaccines, controlled: medicines, supplement: pet
 * food, cosmetic: equipment and medical supplies, supplies: grooming), not
 * for what the English words suggest. Services and grooming carry no stock;
 * every other row is a good whose opening stock is received into one lot.
 */

import { bahtToSatang } from './money.js';
import { isValidDate } from './dates.js';

// The meta record that marks the catalogue as seeded (put without a base,
// so a second seeding, from another PC at the same moment, is refused whole).
export const SEED_MARK = 'catalogSeeded';

export const SERVICE_CATEGORIES = Object.freeze(['household', 'supplies']);

// Thai group of each category key, as the catalogue's header gives them.
export const CATEGORY_GROUPS = Object.freeze({
  household: 'บริการ/หัตถการ',
  dangerous: 'วัคซีน',
  controlled: 'ยา',
  supplement: 'อาหารสัตว์',
  cosmetic: 'อุปกรณ์/เวชภัณฑ์',
  supplies: 'กรูมมิ่ง',
});

const satangOf = (baht) => {
  const s = bahtToSatang(Number(baht));
  return Number.isSafeInteger(s) && s >= 0 ? s : 0;
};

/* The change set that seeds `rows` (SEED_CATALOG): a product per row, and
   for goods with stock a lot and its 'received' movement; ends with the
   seed mark. `date` the clinic's day, `at` the instant. */
export function seedChanges(rows, { date, at }) {
  const changes = [];
  for (const row of rows) {
    if (!row || typeof row.id !== 'string' || !Object.hasOwn(CATEGORY_GROUPS, row.category)) continue;
    const isService = SERVICE_CATEGORIES.includes(row.category);
    const productId = `seed-${row.id}`;
    changes.push({ op: 'put', kind: 'products', record: {
      id: productId, name: String(row.name), generic: String(row.generic ?? ''), category: row.category, unit: String(row.unit ?? ''),
      priceSatang: satangOf(row.price), type: isService ? 'service' : 'good', barcodes: row.barcode ? [String(row.barcode).trim()] : [],
      reorderLevel: isService ? 0 : Math.max(0, Number(row.reorder) || 0), drug: null, register: '', items: [], retired: false,
    } });
    const stock = Number(row.stock);
    if (isService || !(stock > 0)) continue;
    const lotId = `seed-lot-${row.id}`;
    changes.push({ op: 'put', kind: 'lots', record: {
      id: lotId, productId, lotNo: String(row.lot ?? ''), expiry: isValidDate(row.expiry) ? row.expiry : '', costSatang: satangOf(row.cost),
    } });
    changes.push({ op: 'put', kind: 'movements', record: {
      productId, lotId, type: 'received', qty: stock, reason: '', billId: null, date, at,
    } });
  }
  changes.push({ op: 'put', kind: 'meta', record: { id: SEED_MARK, value: { at, rows: rows.length } } });
  return changes;
}
