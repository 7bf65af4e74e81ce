// Rules shared by the medical screens: next dose offered, queue numbers,
// the newest visit, appointment order, blank form rows, and pet photo files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  compareAppointments, dropBlankRows, imageKindOf, isNewestVisit, mimeOfPhotoName, nextQueueNumber, offeredNextDue,
  photoFileName, photoFolderParts,
} from '../../frontend/app/rules/clinical.js';
import { validatePet } from '../../frontend/app/rules/validate.js';

test('next dose offered a year after a vaccination, none for a deworming or a date that does not exist', () => {
  const cases = [
    ['vaccine', '2025-03-01', '2026-03-01'],
    ['vaccine', '2024-02-29', '2025-02-28'], // 365 days, not "the same day next year"
    ['vaccine', '2023-03-01', '2024-02-29'],
    ['deworm', '2025-03-01', ''],
    ['vaccine', '2025-02-30', ''],
    ['vaccine', '', ''],
  ];
  for (const [kind, date, expected] of cases) assert.equal(offeredNextDue(kind, date), expected, `${kind} ${date}`);
});

test('queue numbers start at 1 each day and follow the highest so far', () => {
  assert.equal(nextQueueNumber(null), 1);
  assert.equal(nextQueueNumber({ no: 7 }), 8);
  for (const broken of [{ no: 0 }, { no: -3 }, { no: 2.5 }, { no: '4' }, {}]) assert.equal(nextQueueNumber(broken), 1, JSON.stringify(broken));
});

test('a visit sets the last weight only when it is the newest', () => {
  const latest = { id: 'b', date: '2025-05-10', at: 2000 };
  const cases = [
    [{ id: 'a', date: '2025-05-11', at: 1 }, latest, true],
    [{ id: 'a', date: '2025-05-09', at: 9999 }, latest, false],
    [{ id: 'a', date: '2025-05-10', at: 2001 }, latest, true],
    [{ id: 'a', date: '2025-05-10', at: 1999 }, latest, false],
    [{ id: 'b', date: '2025-01-01', at: 1 }, latest, true], // the newest one edited
    [{ id: 'a', date: '2020-01-01', at: 1 }, null, true], // the first visit
  ];
  for (const [visit, last, expected] of cases) assert.equal(isNewestVisit(visit, last), expected, JSON.stringify(visit));
});

test('appointments by date and time, untimed ones after the timed ones of their day', () => {
  const rows = [
    { id: '1', date: '2025-05-11', time: '08:00', created: 1 },
    { id: '2', date: '2025-05-10', time: '', created: 1 },
    { id: '3', date: '2025-05-10', time: '14:00', created: 1 },
    { id: '4', date: '2025-05-10', time: '09:15', created: 5 },
    { id: '5', date: '2025-05-10', time: '09:15', created: 2 },
  ];
  assert.deepEqual([...rows].sort(compareAppointments).map((r) => r.id), ['5', '4', '3', '2', '1']);
});

test('form rows left entirely blank are dropped, a row with anything in it is kept', () => {
  const rows = [{ name: '', dose: ' ' }, { name: '', dose: '5 mg' }, { name: 'Amoxicillin', dose: '' }, { name: null }];
  assert.deepEqual(dropBlankRows(rows, ['name', 'dose']), [rows[1], rows[2]]);
});

test('photos: kinds known by their bytes, names made by the program, folders only from safe ids', () => {
  const bytes = (...b) => Uint8Array.from([...b, ...new Array(16).fill(0)]);
  const kinds = [
    [bytes(0xff, 0xd8, 0xff, 0xe0), 'jpg'],
    [bytes(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a), 'png'],
    [bytes(0x47, 0x49, 0x46, 0x38, 0x39, 0x61), 'gif'],
    [bytes(0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x45, 0x42, 0x50), 'webp'],
    [new TextEncoder().encode('<svg onload=alert(1)></svg>'), null],
    [bytes(0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x41, 0x56, 0x45), null], // a RIFF sound file
    [Uint8Array.from([0xff, 0xd8, 0xff]), null], // too short to be a picture
  ];
  for (const [b, ext] of kinds) assert.equal(imageKindOf(b)?.ext ?? null, ext, String(ext));

  const name = photoFileName(1765950000000, '3fa9c2d1aa55bb66', 'png');
  assert.equal(name, '1765950000000-3fa9c2d1aa55bb66.png');
  assert.equal(mimeOfPhotoName(name), 'image/png');
  assert.equal(mimeOfPhotoName('x.exe'), '');
  // the record checks accept every name the program makes
  const pet = { ownerId: 'o', name: 'P', species: 'dog', photos: [name, photoFileName(0, 'abcdef01', 'jpg')] };
  assert.equal(validatePet(pet).ok, true);
  for (const [now, hex, ext] of [[-1, 'abcdef01', 'png'], [1, '../etc', 'png'], [1, 'ABCDEF01', 'png'], [1, 'abcdef01', 'svg'], [1.5, 'abcdef01', 'png']]) {
    assert.throws(() => photoFileName(now, hex, ext), RangeError, `${now} ${hex} ${ext}`);
  }

  assert.deepEqual(photoFolderParts('0b7c1a52-6a3e-4d43-9a51-2f1c0d7e9b10'), ['Quelvane', 'photos', '0b7c1a52-6a3e-4d43-9a51-2f1c0d7e9b10']);
  for (const bad of ['', '..', '../x', 'a/b', 'a\\b', '.hidden', 'a b', 'x'.repeat(65), 7, null]) {
    assert.equal(photoFolderParts(bad), null, String(bad));
  }
});
