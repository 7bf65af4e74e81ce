// The interface message tables: Thai and English have the same keys and the
// same {placeholders}, and every text the application's sources ask for by a
// literal key exists, so no screen shows a bare key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import th from '../../frontend/app/i18n/th.js';
import englishTable from '../../frontend/app/i18n/en.js';
import { SPECIES, SEXES, TEMPERS } from '../../frontend/app/rules/validate.js';
import { ROLES } from '../../frontend/app/rules/roles.js';
import { PAYMENT_METHODS } from '../../frontend/app/rules/bill.js';
import { PRODUCT_TYPES } from '../../frontend/app/rules/validate.js';

const appDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../frontend/app');
const en = englishTable();
const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test('Thai and English tables have the same keys and placeholders, and no empty text', () => {
  assert.deepEqual(Object.keys(en).sort(), Object.keys(th).sort());
  for (const key of Object.keys(th)) {
    assert.deepEqual(placeholders(en[key]), placeholders(th[key]), key);
    assert.ok(th[key].trim() && en[key].trim(), key);
  }
});

test('every message key the sources name exists, including the keys made from record values', () => {
  const sources = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory() && e.name !== 'rules' && e.name !== 'i18n') walk(full);
      else if (e.isFile() && e.name.endsWith('.js')) sources.push(full);
    }
  };
  walk(appDir);
  const used = new Set();
  for (const file of sources) {
    const text = fs.readFileSync(file, 'utf8');
    for (const m of text.matchAll(/\bt\(\s*'([a-zA-Z0-9.-]+)'\s*[,)]/g)) used.add(m[1]);
    for (const m of text.matchAll(/\b(?:label|title): '([a-z]+\.[a-zA-Z0-9.-]+)'/g)) used.add(m[1]);
  }
  assert.ok(used.size > 50, 'the scan found the sources');
  for (const key of used) assert.ok(Object.hasOwn(th, key), `missing message ${key}`);
  const made = [
    ...SPECIES.map((s) => `species.${s}`), ...SEXES.map((s) => `sex.${s}`),
    ...TEMPERS.map((s) => `temper.${s}`), ...ROLES.map((r) => `role.${r}`), 'lang.th', 'lang.en',
    ...PAYMENT_METHODS.map((m) => `pos.method.${m}`), ...PRODUCT_TYPES.map((p) => `pos.type.${p}`),
    ...['empty', 'owner', 'overpaid', 'tendered', 'method', 'amount', 'quantity', 'price', 'discount', 'product', 'notDue'].map((e) => `pos.error.${e}`),
    ...['print', 'pdf', 'drawer'].flatMap((w) => [`pos.rc.${w}Done`, `pos.rc.${w}Failed`]),
  ];
  for (const key of made) assert.ok(Object.hasOwn(th, key), `missing message ${key}`);
});
