import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatHn, parseHn, nextHn, isStoredHn } from '../../frontend/app/rules/hn.js';

test('formatHn pads to six digits and grows past 999999', () => {
  const cases = [[1, 'HN000001'], [123, 'HN000123'], [999999, 'HN999999'], [1000000, 'HN1000000'], [12345678, 'HN12345678']];
  for (const [n, text] of cases) {
    assert.equal(formatHn(n), text);
    assert.equal(parseHn(text), n);
  }
  for (const bad of [0, -1, 1.5, NaN, '12']) assert.throws(() => formatHn(bad), RangeError, String(bad));
});

test('parseHn reads stored and typed forms, refuses others', () => {
  const cases = [
    ['HN000123', 123], ['hn000123', 123], [' HN 123 ', 123], ['H.N. 123', 123], ['H.N.000045', 45],
    ['123', null], ['HN', null], ['HN000000', null], ['HN-12', null], ['XN000123', null], ['HN12a', null],
    ['', null], [null, null], [123, null],
  ];
  for (const [input, expected] of cases) assert.equal(parseHn(input), expected, String(input));
  assert.equal(isStoredHn('HN000123'), true);
  assert.equal(isStoredHn('HN123'), false);
  assert.equal(isStoredHn('hn000123'), false);
  assert.equal(isStoredHn('HN0001234'), false);
  assert.equal(isStoredHn('HN1000000'), true);
});

test('nextHn runs the sequence without changing its input', () => {
  let counters = {};
  const given = [];
  for (let i = 0; i < 3; i++) {
    const before = structuredClone(counters);
    const r = nextHn(counters);
    assert.deepEqual(counters, before);
    given.push(r.hn);
    counters = r.counters;
  }
  assert.deepEqual(given, ['HN000001', 'HN000002', 'HN000003']);
  assert.deepEqual(nextHn(undefined), { hn: 'HN000001', counters: { hn: 1 } });
  assert.deepEqual(nextHn({ hn: 999999, other: 7 }), { hn: 'HN1000000', counters: { hn: 1000000, other: 7 } });
});

test('a damaged counter stops the sequence instead of reusing numbers', () => {
  for (const hn of [-1, 1.5, '12', null, NaN]) assert.throws(() => nextHn({ hn }), RangeError, String(hn));
});
