// Times of day as typed into the application's own time field.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseTimeEntry, parseTimeList } from '../../frontend/app/rules/time-entry.js';

test('typed times read as 24-hour "HH:MM", Thai or Arabic digits; anything else is refused with its reason', () => {
  const cases = [
    ['10:00', '10:00'], ['1000', '10:00'], ['10.00', '10:00'], ['10 00', '10:00'], ['๑๐:๐๐', '10:00'], ['๑๐๐๐', '10:00'],
    ['9', '09:00'], ['09', '09:00'], ['930', '09:30'], ['9:05', '09:05'], ['9.5', { key: 'format' }],
    ['0000', '00:00'], ['2359', '23:59'], ['  14:30  ', '14:30'], ['10.00 น.', '10:00'], ['10:00น', '10:00'],
    ['', ''], ['   ', ''],
    ['2400', { key: 'range' }], ['24:00', { key: 'range' }], ['1060', { key: 'range' }], ['99', { key: 'range' }],
    ['10:0', { key: 'format' }], ['10000', { key: 'format' }], ['10:00:00', { key: 'format' }], ['10am', { key: 'format' }],
    ['-1', { key: 'format' }], ['สิบโมง', { key: 'format' }], ['10:3O', { key: 'format' }],
  ];
  for (const [typed, expected] of cases) {
    const read = parseTimeEntry(typed);
    assert.deepEqual(typeof expected === 'string' ? read.value : read.error, expected, JSON.stringify(typed));
  }
  assert.deepEqual(parseTimeEntry(undefined), { value: '' });
});

test('a list of times: commas, semicolons or blanks between them; the first bad one refuses the list', () => {
  const cases = [
    ['08:00, 20:00', ['08:00', '20:00']],
    ['8.00,2000', ['08:00', '20:00']],
    ['0800 2000', ['08:00', '20:00']],
    ['๘:๐๐; ๒๐:๐๐', ['08:00', '20:00']],
    ['10 30', ['10:30']],
    ['', []],
    ['08:00, 25:00', { key: 'range' }],
    ['08:00, เช้า', { key: 'format' }],
  ];
  for (const [typed, expected] of cases) {
    const read = parseTimeList(typed);
    assert.deepEqual(Array.isArray(expected) ? read.value : read.error, expected, typed);
  }
});
