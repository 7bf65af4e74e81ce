import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatDateEntry, monthTitle, monthWeeks, parseDateEntry, weekdayNames } from '../../frontend/app/rules/date-entry.js';

const RANGE = { minYear: 1976, maxYear: 2036 };

test('a typed date is day, month and B.E. year, read the same whatever the computer\'s locale', () => {
  // [typed, expected result]
  const cases = [
    ['17/12/2569', { value: '2026-12-17' }],
    ['1/3/2568', { value: '2025-03-01' }],
    [' 01-03-2568 ', { value: '2025-03-01' }],
    ['29.02.2567', { value: '2024-02-29' }],
    ['5 1 2570', { value: '2027-01-05' }],
    ['๑๗/๑๒/๒๕๖๙', { value: '2026-12-17' }],
    ['', { value: '' }],
    ['   ', { value: '' }],
    // impossible days
    ['29/02/2568', { error: { key: 'noSuchDay', params: {} } }],
    ['31/04/2569', { error: { key: 'noSuchDay', params: {} } }],
    ['01/13/2569', { error: { key: 'noSuchDay', params: {} } }],
    ['00/01/2569', { error: { key: 'noSuchDay', params: {} } }],
    // a Christian year typed by habit is far outside the range as a B.E. year
    ['17/12/2026', { error: { key: 'yearRange', params: { from: 2519, to: 2579 } } }],
    ['17/12/2600', { error: { key: 'yearRange', params: { from: 2519, to: 2579 } } }],
    ['17/12/2518', { error: { key: 'yearRange', params: { from: 2519, to: 2579 } } }],
    // not day/month/year
    ['2026-12-17', { error: { key: 'format', params: {} } }],
    ['17/12/69', { error: { key: 'format', params: {} } }],
    ['17122569', { error: { key: 'format', params: {} } }],
    ['12/17', { error: { key: 'format', params: {} } }],
    ['สิบเจ็ด/12/2569', { error: { key: 'format', params: {} } }],
    [null, { value: '' }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(parseDateEntry(typed, RANGE), expected, String(typed));
  assert.deepEqual(parseDateEntry('01/01/2519', RANGE), { value: '1976-01-01' }, 'the range\'s first year is inside');
  assert.deepEqual(parseDateEntry('31/12/2579', RANGE), { value: '2036-12-31' }, 'the range\'s last year is inside');
});

test('a stored date shows as the field reads it, and reads back to itself', () => {
  const cases = [['2026-12-17', '17/12/2569'], ['2025-03-01', '01/03/2568'], ['2024-02-29', '29/02/2567'],
    ['', ''], ['2025-02-29', ''], ['17/12/2569', ''], [undefined, '']];
  for (const [iso, shown] of cases) {
    assert.equal(formatDateEntry(iso), shown, String(iso));
    if (shown) assert.deepEqual(parseDateEntry(shown, RANGE), { value: iso });
  }
});

test('the calendar\'s month: Sunday first, every day once, B.E. heading in both languages', () => {
  const weeks = monthWeeks(2026, 12); // 1 December 2026 is a Tuesday
  assert.deepEqual(weeks[0], ['', '', '2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05']);
  assert.equal(weeks.flat().filter(Boolean).length, 31);
  assert.ok(weeks.every((w) => w.length === 7));
  assert.equal(monthWeeks(2024, 2).flat().filter(Boolean).at(-1), '2024-02-29');
  assert.equal(monthTitle(2026, 12, 'th'), 'ธันวาคม 2569');
  assert.equal(monthTitle(2026, 12, 'en'), 'December 2569 B.E.');
  assert.equal(weekdayNames('th')[0], 'อา');
  assert.equal(weekdayNames('en')[0], 'Sun');
});
