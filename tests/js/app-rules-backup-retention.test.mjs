// When automatic backups are due, and which backups are kept: the newest of
// each of the last 24 hours, 7 days, 4 weeks (Monday to Sunday) and 12
// months that hold a backup, and always the newest one made before a restore.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addDays } from '../../frontend/app/rules/dates.js';
import { automaticBackupDue, backupFileName, closingBackupDue, backupsToRemove, parseBackupFileName } from '../../frontend/app/rules/backup.js';

test('a backup is due on the first start of a day, and once in each later hour in which records changed', () => {
  const log = { lastDate: '2026-12-17', lastHour: '2026-12-17 09' };
  const cases = [
    ['never backed up', { today: '2026-12-17', hour: '09:05', log: null, changed: false }, 'daily'],
    ['first start of a new day', { today: '2026-12-18', hour: '08:00', log, changed: false }, 'daily'],
    ['a clock moved back a day', { today: '2026-12-16', hour: '10:00', log, changed: false }, 'daily'],
    ['same hour, records changed', { today: '2026-12-17', hour: '09:59', log, changed: true }, null],
    ['next hour, records changed', { today: '2026-12-17', hour: '10:00', log, changed: true }, 'hourly'],
    ['next hour, nothing changed', { today: '2026-12-17', hour: '10:00', log, changed: false }, null],
    ['hours later, records changed', { today: '2026-12-17', hour: '15:30', log, changed: true }, 'hourly'],
  ];
  for (const [what, input, due] of cases) assert.equal(automaticBackupDue(input), due, what);
});

test('a normal close backs up when records changed since the last backup, even in its hour, or when today has none', () => {
  const log = { lastDate: '2026-12-17', lastHour: '2026-12-17 18' };
  const cases = [
    ['never backed up', { today: '2026-12-17', log: null, changed: false }, true],
    ['changed in the hour of the last backup', { today: '2026-12-17', log, changed: true }, true],
    ['nothing changed since today\'s backup', { today: '2026-12-17', log, changed: false }, false],
    ['open past midnight, nothing changed', { today: '2026-12-18', log, changed: false }, true],
  ];
  for (const [what, input, due] of cases) assert.equal(closingBackupDue(input), due, what);
});

const named = (name) => ({ name, ...parseBackupFileName(name) });
const file = (date, time, options) => named(backupFileName(date, time, 1, options).split('/').pop());

test('after 40 days of backups each hour of work, the kept backups are the newest of each period and the last one before a restore', () => {
  // Monday 2026-11-09 to Friday 2026-12-18: a backup at the first start
  // (08:00), one each hour 09:00 to 17:00, and one at closing (18:30).
  const times = ['08:00', '09:00', '10:00', '11:00', '12:00', '13:00', '14:00', '15:00', '16:00', '17:00', '18:30'];
  let folder = [];
  const write = (f) => {
    folder.push(f);
    const removed = backupsToRemove(folder);
    assert.ok(!removed.includes(f.name), `${f.name}, just written, is kept`);
    folder = folder.filter((x) => !removed.includes(x.name));
  };
  for (let day = 0; day < 40; day++) {
    const date = addDays('2026-11-09', day);
    for (const time of times) {
      write(file(date, time));
      // two restores: each writes the records it replaces away first
      if ((date === '2026-11-11' || date === '2026-11-12') && time === '10:00') write(file(date, '10:15', { beforeRestore: true }));
    }
  }
  const kept = folder.map((f) => f.name).sort();
  const expected = [
    ...times.map((t) => ['2026-12-18', t]), // the last 24 hours ...
    ...times.map((t) => ['2026-12-17', t]),
    ['2026-12-16', '17:00'], ['2026-12-16', '18:30'],
    ['2026-12-15', '18:30'], ['2026-12-14', '18:30'], ['2026-12-13', '18:30'], ['2026-12-12', '18:30'], // ... 7 days
    ['2026-12-06', '18:30'], ['2026-11-29', '18:30'], // ... 4 weeks (the Sundays; 13 Dec already kept)
    ['2026-11-30', '18:30'], // ... 12 months (November's last)
  ].map(([d, t]) => file(d, t).name);
  expected.push(file('2026-11-12', '10:15', { beforeRestore: true }).name); // the last before a restore, not the one before it
  assert.deepEqual(kept, expected.sort());
});

test('sparse backups: the hours that hold one count, however far apart they are', () => {
  // one backup a month for 30 months (July 2024 to December 2026): the 24
  // newest are the newest 24 hours holding a backup, so the 6 oldest go
  const monthly = Array.from({ length: 30 }, (_, i) => file(`${2024 + Math.floor((i + 6) / 12)}-${String(((i + 6) % 12) + 1).padStart(2, '0')}-15`, '12:00'));
  assert.deepEqual(backupsToRemove(monthly), monthly.slice(0, 6).map((f) => f.name));
  assert.deepEqual(backupsToRemove(monthly, { hours: 1, days: 1, weeks: 1, months: 12 }), monthly.slice(0, 18).map((f) => f.name));
  assert.deepEqual(backupsToRemove([]), []);
  // two files of one hour and day: only the newer is the hour's and the day's
  const same = [file('2026-12-17', '09:00'), file('2026-12-17', '09:30')];
  assert.deepEqual(backupsToRemove(same), [same[0].name]);
});
