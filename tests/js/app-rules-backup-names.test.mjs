// Backup file names: a second backup within the same minute takes a
// sequence number instead of overwriting the first (which may be the very
// file being restored), and the list reads both forms.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { backupFileName, parseBackupFileName } from '../../frontend/app/rules/backup.js';

test('a same-minute backup gets a sequence number from 2 to 999, and only such names are read back', () => {
  assert.equal(backupFileName('2026-12-17', '09:30', 1), 'Quelvane/backups/quelvane-2026-12-17-0930.json');
  assert.equal(backupFileName('2026-12-17', '09:30', 2), 'Quelvane/backups/quelvane-2026-12-17-0930-2.json');
  assert.equal(backupFileName('2026-12-17', '09:30', 999), 'Quelvane/backups/quelvane-2026-12-17-0930-999.json');
  for (const seq of [0, 1000, 1.5, '2']) assert.throws(() => backupFileName('2026-12-17', '09:30', seq), RangeError, String(seq));
  for (const seq of [2, 57, 999]) {
    assert.deepEqual(parseBackupFileName(backupFileName('2026-12-17', '09:30', seq)), { date: '2026-12-17', time: '09:30', seq });
  }
  for (const name of ['quelvane-2026-12-17-0930-1.json', 'quelvane-2026-12-17-0930-02.json', 'quelvane-2026-12-17-0930-1000.json',
    'quelvane-2026-12-17-0930-.json', 'quelvane-2026-12-17-0930-2.json.tmp']) {
    assert.equal(parseBackupFileName(name), null, name);
  }
});
