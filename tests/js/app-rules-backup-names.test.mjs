// Backup file names: a second backup within the same minute takes a
// sequence number instead of overwriting the first (which may be the very
// file being restored), the backup made before a restore says so, and the
// list reads the names of both formats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { backupFileName, parseBackupFileName } from '../../frontend/app/rules/backup.js';

test('a same-minute backup gets a sequence number from 2 to 999, and only such names are read back', () => {
  assert.equal(backupFileName('2026-12-17', '09:30', 1), 'Quelvane/backups/quelvane-2026-12-17-0930.qvb');
  assert.equal(backupFileName('2026-12-17', '09:30', 2), 'Quelvane/backups/quelvane-2026-12-17-0930-2.qvb');
  assert.equal(backupFileName('2026-12-17', '09:30', 999), 'Quelvane/backups/quelvane-2026-12-17-0930-999.qvb');
  for (const seq of [0, 1000, 1.5, '2']) assert.throws(() => backupFileName('2026-12-17', '09:30', seq), RangeError, String(seq));
  for (const seq of [2, 57, 999]) {
    assert.deepEqual(parseBackupFileName(backupFileName('2026-12-17', '09:30', seq)), { date: '2026-12-17', time: '09:30', format: 2, seq });
  }
  for (const name of ['quelvane-2026-12-17-0930-1.qvb', 'quelvane-2026-12-17-0930-02.qvb', 'quelvane-2026-12-17-0930-1000.qvb',
    'quelvane-2026-12-17-0930-.qvb', 'quelvane-2026-12-17-0930-2.qvb.tmp', 'quelvane-2026-12-17-0930.json.gz',
    'quelvane-2026-12-17-0930-before-restore-2.qvb']) {
    assert.equal(parseBackupFileName(name), null, name);
  }
});

test('names of both formats and of the backup before a restore read back', () => {
  const cases = [
    ['quelvane-2026-12-17-0930.json', { date: '2026-12-17', time: '09:30', format: 1 }],
    ['quelvane-2026-12-17-0930-3.json', { date: '2026-12-17', time: '09:30', format: 1, seq: 3 }],
    [backupFileName('2026-12-17', '09:30', 1, { beforeRestore: true }), { date: '2026-12-17', time: '09:30', format: 2, beforeRestore: true }],
    [backupFileName('2026-12-17', '09:30', 4, { beforeRestore: true }), { date: '2026-12-17', time: '09:30', format: 2, seq: 4, beforeRestore: true }],
    [backupFileName('2026-12-17', '09:30', 1, { format: 1 }), { date: '2026-12-17', time: '09:30', format: 1 }],
  ];
  for (const [name, parsed] of cases) assert.deepEqual(parseBackupFileName(name), parsed, name);
  assert.throws(() => backupFileName('2026-12-17', '09:30', 1, { format: 3 }), RangeError);
});
