import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ageFromBirthDate, ageText, petAgeText, birthDateFromAge } from '../../frontend/app/rules/age.js';

test('age from birth date in years, months and days', () => {
  const cases = [
    ['2023-10-05', '2026-12-17', { years: 3, months: 2, days: 12 }],
    ['2026-12-17', '2026-12-17', { years: 0, months: 0, days: 0 }],
    ['2026-11-17', '2026-12-17', { years: 0, months: 1, days: 0 }],
    ['2026-11-18', '2026-12-17', { years: 0, months: 0, days: 29 }],
    ['2025-12-18', '2026-12-17', { years: 0, months: 11, days: 29 }],
    // Month ends: a pet born on the 31st completes its month at the end of a shorter month.
    ['2026-01-31', '2026-02-28', { years: 0, months: 1, days: 0 }],
    ['2026-01-31', '2026-02-27', { years: 0, months: 0, days: 27 }],
    ['2026-01-31', '2026-03-30', { years: 0, months: 1, days: 30 }],
    ['2026-01-31', '2026-03-31', { years: 0, months: 2, days: 0 }],
    // Leap day: the birthday of a common year falls on 28 February.
    ['2024-02-29', '2025-02-28', { years: 1, months: 0, days: 0 }],
    ['2024-02-29', '2025-02-27', { years: 0, months: 11, days: 29 }],
    ['2024-02-29', '2028-02-29', { years: 4, months: 0, days: 0 }],
    ['2023-03-01', '2024-02-29', { years: 0, months: 11, days: 28 }],
  ];
  for (const [birth, today, age] of cases) assert.deepEqual(ageFromBirthDate(birth, today), age, `${birth} on ${today}`);
  for (const [birth, today] of [['2026-12-18', '2026-12-17'], ['', '2026-12-17'], ['2025-02-29', '2026-01-01'], ['2020-01-01', 'x']]) {
    assert.equal(ageFromBirthDate(birth, today), null, `${birth} on ${today}`);
  }
});

test('age text in Thai and English', () => {
  const cases = [
    [{ years: 3, months: 2, days: 12 }, '3 ปี 2 เดือน', '3 years 2 months'],
    [{ years: 1, months: 0, days: 5 }, '1 ปี', '1 year'],
    [{ years: 0, months: 2, days: 5 }, '2 เดือน 5 วัน', '2 months 5 days'],
    [{ years: 0, months: 1, days: 0 }, '1 เดือน', '1 month'],
    [{ years: 0, months: 0, days: 1 }, '1 วัน', '1 day'],
    [{ years: 0, months: 0, days: 0 }, '0 วัน', '0 days'],
  ];
  for (const [age, th, en] of cases) {
    assert.equal(ageText(age), th);
    assert.equal(ageText(age, 'en'), en);
  }
  assert.equal(ageText(null), '');
  assert.equal(petAgeText({ birthDate: '2023-10-05', ageMode: 'estimate' }, '2026-12-17'), 'ประมาณ 3 ปี 2 เดือน');
  assert.equal(petAgeText({ birthDate: '2023-10-05', ageMode: 'estimate' }, '2026-12-17', 'en'), 'about 3 years 2 months');
  assert.equal(petAgeText({ birthDate: '2023-10-05', ageMode: 'birth' }, '2026-12-17'), '3 ปี 2 เดือน');
  assert.equal(petAgeText({ birthDate: '', ageMode: 'estimate' }, '2026-12-17'), '');
});

test('birth date estimated from a stated age, and back', () => {
  const cases = [
    [3, 2, '2026-12-17', '2023-10-17'], [0, 0, '2026-12-17', '2026-12-17'], [0, 18, '2026-12-17', '2025-06-17'],
    [1, 0, '2025-02-28', '2024-02-28'], [0, 1, '2026-03-31', '2026-02-28'], [4, 0, '2028-02-29', '2024-02-29'],
    [1, 0, '2029-02-28', '2028-02-28'],
  ];
  for (const [y, m, today, birth] of cases) assert.equal(birthDateFromAge(y, m, today), birth, `${y}y ${m}m on ${today}`);
  for (const [y, m, today] of [[3, 2, '2026-12-17'], [0, 7, '2026-05-15'], [12, 11, '2026-01-01']]) {
    assert.deepEqual(ageFromBirthDate(birthDateFromAge(y, m, today), today), { years: y, months: m, days: 0 });
  }
  for (const [y, m, today] of [[-1, 0, '2026-12-17'], [1.5, 0, '2026-12-17'], [61, 0, '2026-12-17'], ['3', 0, '2026-12-17'], [1, 0, '2026-02-30']]) {
    assert.equal(birthDateFromAge(y, m, today), null, `${y} ${m} ${today}`);
  }
});
