import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isValidDate, addDays, addMonths, daysBetween, todayIn, timeIn, formatThaiDate, formatEnglishDate,
  formatDateFor, parseTime, isValidTime, makeDate, dayNumber, dateFromDayNumber,
} from '../../frontend/app/rules/dates.js';

test('isValidDate accepts only days that exist, in the exact form', () => {
  const cases = [
    ['2026-12-17', true], ['2024-02-29', true], ['2000-02-29', true], ['0001-01-01', true], ['9999-12-31', true],
    ['2025-02-29', false], ['1900-02-29', false], ['2026-04-31', false], ['2026-13-01', false],
    ['2026-00-10', false], ['2026-01-00', false], ['0000-01-01', false],
    ['2026-1-5', false], ['26-01-05', false], ['2026-01-05T00:00', false], [' 2026-01-05', false],
    ['', false], [null, false], [20260105, false], ['๒๐๒๖-๐๑-๐๕', false],
  ];
  for (const [input, expected] of cases) assert.equal(isValidDate(input), expected, String(input));
});

test('addDays, addMonths and daysBetween cross months, years and leap days', () => {
  const addDayCases = [
    ['2024-02-28', 1, '2024-02-29'], ['2025-02-28', 1, '2025-03-01'], ['2026-12-31', 1, '2027-01-01'],
    ['2027-01-01', -1, '2026-12-31'], ['2026-12-17', 365, '2027-12-17'], ['2024-01-01', 366, '2025-01-01'],
    ['2026-03-29', 0, '2026-03-29'],
  ];
  for (const [d, n, expected] of addDayCases) assert.equal(addDays(d, n), expected, `${d} + ${n}`);

  const addMonthCases = [
    ['2026-01-31', 1, '2026-02-28'], ['2024-01-31', 1, '2024-02-29'], ['2024-02-29', 12, '2025-02-28'],
    ['2026-03-31', -1, '2026-02-28'], ['2026-12-15', 1, '2027-01-15'], ['2026-01-15', -13, '2024-12-15'],
  ];
  for (const [d, n, expected] of addMonthCases) assert.equal(addMonths(d, n), expected, `${d} + ${n} months`);

  assert.equal(daysBetween('2026-12-17', '2026-12-31'), 14);
  assert.equal(daysBetween('2026-12-31', '2026-12-17'), -14);
  assert.equal(daysBetween('2024-02-28', '2024-03-01'), 2);
  assert.equal(dateFromDayNumber(dayNumber('1969-12-31')), '1969-12-31');
  assert.equal(dayNumber('1970-01-01'), 0);
});

test('date arithmetic refuses invalid input instead of guessing', () => {
  assert.throws(() => addDays('2025-02-29', 1), RangeError);
  assert.throws(() => addDays('2025-02-28', 1.5), RangeError);
  assert.throws(() => daysBetween('', '2025-01-01'), RangeError);
  assert.equal(makeDate(2025, 2, 29), null);
  assert.equal(makeDate(2024, 2, 29), '2024-02-29');
});

test('todayIn and timeIn give the clinic calendar, not the host time zone', () => {
  // 2026-12-16 17:30 UTC is already 17 December 00:30 in Bangkok.
  const instant = Date.UTC(2026, 11, 16, 17, 30);
  assert.equal(todayIn(instant), '2026-12-17');
  assert.equal(todayIn(new Date(instant)), '2026-12-17');
  assert.equal(todayIn(instant, 'UTC'), '2026-12-16');
  assert.equal(todayIn(Date.UTC(2026, 11, 16, 16, 59), 'Asia/Bangkok'), '2026-12-16');
  assert.equal(timeIn(instant), '00:30');
  assert.equal(timeIn(Date.UTC(2026, 11, 16, 11, 5)), '18:05');
  assert.throws(() => todayIn(NaN), RangeError);
});

test('todayIn and timeIn agree with the time-zone database minute by minute around offset changes', () => {
  const asked = (zone) => new Intl.DateTimeFormat('en-CA', {
    timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  });
  // Daylight-saving changes (one at midnight), offsets of quarter hours, the extremes of +14 and -12 hours.
  const cases = [
    ['Europe/Berlin', '2026-03-29T01:00:00Z'], ['Europe/Berlin', '2026-10-25T01:00:00Z'],
    ['America/Havana', '2026-03-08T05:00:00Z'], ['Australia/Sydney', '2026-04-04T16:00:00Z'],
    ['Pacific/Chatham', '2026-04-04T14:00:00Z'], ['Asia/Kathmandu', '2026-06-01T00:00:00Z'],
    ['Pacific/Kiritimati', '2026-06-01T00:00:00Z'], ['Etc/GMT+12', '2026-06-01T00:00:00Z'], ['Asia/Bangkok', '2026-12-31T17:00:00Z'],
  ];
  for (const [zone, around] of cases) {
    const f = asked(zone);
    for (let instant = Date.parse(around) - 30 * 3600000; instant <= Date.parse(around) + 30 * 3600000; instant += 7 * 60000) {
      const p = Object.fromEntries(f.formatToParts(instant).map((x) => [x.type, x.value]));
      assert.equal(todayIn(instant, zone), `${p.year}-${p.month}-${p.day}`, `${zone} ${new Date(instant).toISOString()}`);
      assert.equal(timeIn(instant, zone), `${p.hour}:${p.minute}`, `${zone} ${new Date(instant).toISOString()}`);
    }
  }
});

test('Thai dates carry the Buddhist-era year; English dates the Gregorian one', () => {
  assert.equal(formatThaiDate('2026-12-17'), '17 ธ.ค. 2569');
  assert.equal(formatThaiDate('2026-12-17', { long: true }), '17 ธันวาคม 2569');
  assert.equal(formatThaiDate('2024-02-29'), '29 ก.พ. 2567');
  assert.equal(formatThaiDate('2027-01-01'), '1 ม.ค. 2570');
  assert.equal(formatEnglishDate('2026-12-17'), '17 Dec 2026');
  assert.equal(formatEnglishDate('2026-12-17', { long: true }), '17 December 2026');
  assert.equal(formatDateFor('2026-12-17', 'en'), '17 Dec 2026');
  assert.equal(formatDateFor('2026-12-17', 'th'), '17 ธ.ค. 2569');
  assert.equal(formatDateFor('', 'th'), '');
  assert.throws(() => formatThaiDate('2026-02-30'), RangeError);
});

test('parseTime reads strict HH:MM only', () => {
  assert.deepEqual(parseTime('09:30'), { hours: 9, minutes: 30, minuteOfDay: 570 });
  assert.deepEqual(parseTime('00:00'), { hours: 0, minutes: 0, minuteOfDay: 0 });
  assert.deepEqual(parseTime('23:59'), { hours: 23, minutes: 59, minuteOfDay: 1439 });
  for (const bad of ['24:00', '12:60', '9:30', '09:30:00', '0930', '', ' 09:30', null, 930]) {
    assert.equal(parseTime(bad), null, String(bad));
    assert.equal(isValidTime(bad), false, String(bad));
  }
});
