import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readBaht, parseBaht, formatBaht, sumSatang, satangToBaht, bahtToSatang } from '../../frontend/app/rules/money.js';

test('parseBaht reads typed amounts into integer satang', () => {
  const cases = [
    ['1,234.50', 123450], ['1234.5', 123450], ['0.05', 5], ['.5', null], ['99', 9900], ['  12.30 ', 1230],
    ['1,000,000', 100000000], ['007', 700], ['5.', 500], ['0', 0], ['-0', 0],
    [12.5, 1250], [0.29, 29], [1.005, null], [19.99, 1999],
  ];
  for (const [input, expected] of cases) assert.equal(parseBaht(input), expected, JSON.stringify(input));
});

test('readBaht says why an amount is refused', () => {
  const cases = [
    ['', 'empty'], ['   ', 'empty'], ['abc', 'notNumber'], ['NaN', 'notNumber'], ['1e3', 'notNumber'],
    ['12,34', 'notNumber'], ['1,2345', 'notNumber'], ['฿100', 'notNumber'], ['1.234', 'tooManyDecimals'],
    ['-5', 'negative'], [-5, 'negative'], [NaN, 'notNumber'], [Infinity, 'notNumber'], [null, 'notNumber'],
    ['99999999999999', 'tooLarge'], [0.001, 'tooManyDecimals'],
  ];
  for (const [input, error] of cases) assert.deepEqual(readBaht(input), { ok: false, error }, JSON.stringify(input));
  assert.deepEqual(readBaht('-5.25', { allowNegative: true }), { ok: true, satang: -525 });
  assert.deepEqual(readBaht(-0.1, { allowNegative: true }), { ok: true, satang: -10 });
});

test('formatBaht shows satang with thousands commas and two decimals', () => {
  const cases = [
    [123450, '1,234.50'], [0, '0.00'], [5, '0.05'], [100, '1.00'], [99999, '999.99'],
    [100000000, '1,000,000.00'], [-123450, '-1,234.50'], [-5, '-0.05'],
    [Number.MAX_SAFE_INTEGER, '90,071,992,547,409.91'],
  ];
  for (const [satang, expected] of cases) assert.equal(formatBaht(satang), expected, String(satang));
  assert.throws(() => formatBaht(12.5), TypeError);
  assert.throws(() => formatBaht('100'), TypeError);
});

test('sums stay exact where baht floats would drift', () => {
  // 0.1 + 0.2 baht in floats is 0.30000000000000004.
  const amounts = ['0.10', '0.20', '19.99', '0.01'].map((t) => parseBaht(t));
  assert.equal(sumSatang(amounts), 2030);
  assert.equal(sumSatang(Array(1000).fill(parseBaht('0.10'))), 10000);
  assert.equal(sumSatang([]), 0);
  assert.throws(() => sumSatang([100, 0.5]), TypeError);
  assert.throws(() => sumSatang([Number.MAX_SAFE_INTEGER, 1]), RangeError);
});

test('baht numbers for the phone answers convert both ways', () => {
  assert.equal(satangToBaht(123450), 1234.5);
  assert.equal(satangToBaht(1999), 19.99);
  assert.equal(satangToBaht(0), 0);
  assert.equal(bahtToSatang(1234.5), 123450);
  assert.equal(bahtToSatang(19.99), 1999);
  assert.equal(bahtToSatang(0.1 + 0.2), 30);
  assert.equal(bahtToSatang(-0.001), 0);
  assert.equal(bahtToSatang(NaN), null);
  assert.equal(bahtToSatang('12'), null);
  for (const s of [1, 29, 1999, 123456789]) assert.equal(bahtToSatang(satangToBaht(s)), s);
});
