import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dueState, sortVaccineRows, DUE_SOON_DAYS } from '../../frontend/app/rules/due.js';

test('due state: late before today, soon within 14 days inclusive, else plain', () => {
  const today = '2026-12-17';
  assert.equal(DUE_SOON_DAYS, 14);
  const cases = [
    ['2026-12-16', 'late'], ['2025-01-01', 'late'],
    ['2026-12-17', 'soon'], ['2026-12-18', 'soon'], ['2026-12-31', 'soon'],
    ['2027-01-01', ''], ['2027-12-17', ''],
    ['', ''], ['2026-02-30', ''], [undefined, ''], [null, ''],
  ];
  for (const [nextDue, state] of cases) assert.equal(dueState(nextDue, today), state, String(nextDue));
  // Across a year end and a leap day.
  assert.equal(dueState('2025-01-14', '2024-12-31'), 'soon');
  assert.equal(dueState('2025-01-15', '2024-12-31'), '');
  assert.equal(dueState('2024-03-14', '2024-02-29'), 'soon');
  assert.equal(dueState('2024-03-15', '2024-02-29'), '');
});

test('vaccine rows sort newest first and deterministically', () => {
  const rows = [
    { id: 'a', product: 'ถ่ายพยาธิ', date: '2026-01-10', created: 1 },
    { id: 'b', product: 'วัคซีนรวม', date: '2026-06-01', created: 5 },
    { id: 'c', product: 'วัคซีนพิษสุนัขบ้า', date: '2026-06-01', created: 9 },
    { id: 'e', product: 'วัคซีนรวม', date: '2025-12-31', created: 3 },
    { id: 'd', product: 'วัคซีนรวม', date: '2025-12-31', created: 3 },
  ];
  const input = [...rows];
  assert.deepEqual(sortVaccineRows(rows).map((r) => r.id), ['c', 'b', 'a', 'd', 'e']);
  assert.deepEqual(rows, input);
  assert.deepEqual(sortVaccineRows([...rows].reverse()).map((r) => r.id), ['c', 'b', 'a', 'd', 'e']);
  assert.deepEqual(sortVaccineRows([{ name: 'B', date: '2026-01-01' }, { name: 'A', date: '2026-01-01' }]).map((r) => r.name), ['A', 'B']);
});
