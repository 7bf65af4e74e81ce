// Import through the store: under the importing user's rights, remembered
// by the file's digest and row so that a second run, or a run after a crash
// half-way, adds nothing twice, every sheet of a workbook its own, and an
// owner whose phone number is stored already is offered for merging instead
// of being added again, with the pets that owner already has merged too.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guessColumnMapping, importChanges, importSource, mapRows, planImport, runImport } from '../../frontend/app/rules/importing.js';
import { ROLE_USERS, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';

const SHEET = [
  ['ชื่อเจ้าของ', 'เบอร์โทร', 'ชื่อสัตว์', 'ชนิด', 'แพ้ยา'],
  ['มานะ ใจดี', '0811111111', 'ข้าวตู', 'สุนัข', ''],
  ['มานะ ใจดี', '0811111111', 'ข้าวปั้น', 'แมว', ''],
  ['ปิติ ยินดี', '0822222222', 'โมจิ', 'แมว', ''],
  ['ชูใจ รักเรียน', '0833333333', 'ถั่วแดง', 'สุนัข', ''],
  ['วีระ กล้าหาญ', '0844444444', 'ส้มโอ', 'สุนัข', ''],
];
const DIGEST = 'f'.repeat(64);
const records = (rows = SHEET) => mapRows(rows.slice(1), guessColumnMapping(rows[0]), { today: '2026-01-01' }).records;
let n = 0;
const newId = () => `imported-${++n}`;
const counts = async (s) => [await s.count('owners'), await s.count('pets')];

test('the same file imported twice, and a run that stopped half-way run again, adds every row once', async () => {
  const s = await open();
  const first = await runImport(s, await planImport(s, records(), DIGEST), DIGEST, { newId });
  assert.deepEqual([first.owners, first.pets, first.skipped], [4, 5, 0]);
  const again = await runImport(s, await planImport(s, records(), DIGEST), DIGEST, { newId });
  assert.deepEqual([again.owners, again.pets, again.skipped], [0, 0, 4]);
  assert.deepEqual(await counts(s), [4, 5]);

  // a crash after two owners: the change sets saved carry their marks, the rest is imported on the next run
  const other = 'e'.repeat(64);
  const s2 = await open();
  let saved = 0;
  const crashing = { ...s2, commit: async (changes) => {
    if (saved === 2) throw new Error('the page was closed');
    saved++;
    return s2.commit(changes);
  } };
  await runImport(crashing, await planImport(s2, records(), other), other, { newId });
  assert.deepEqual(await counts(s2), [2, 3]);
  const resumed = await runImport(s2, await planImport(s2, records(), other), other, { newId });
  assert.deepEqual([resumed.owners, resumed.skipped], [2, 2]);
  assert.deepEqual(await counts(s2), [4, 5]);
  assert.deepEqual((await s2.query('pets', 'hn', null)).map((p) => p.hn), ['HN000001', 'HN000002', 'HN000003', 'HN000004', 'HN000005']);

  // two runs at once still import each row once
  const s3 = await open();
  const plans = await Promise.all([planImport(s3, records(), DIGEST), planImport(s3, records(), DIGEST)]);
  await Promise.all(plans.map((plan) => runImport(s3, plan, DIGEST, { newId })));
  assert.deepEqual(await counts(s3), [4, 5]);
  for (const store of [s, s2, s3]) await store.close();
});

test('an owner with a stored phone number is offered for merging: merged pets join that owner, unmerged ones come apart', async () => {
  const s = await open();
  const { saved: [stored] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'คุณปิติ', phones: ['0222222222', '0822222222'] }) }]);
  const plan = await planImport(s, records(), DIGEST);
  assert.deepEqual(plan.map((e) => e.match?.id ?? null), [null, stored.id, null, null]);
  const result = await runImport(s, plan, DIGEST, { newId, merge: (e) => e.group.owner.name === 'ปิติ ยินดี' });
  assert.deepEqual([result.owners, result.merged, result.pets], [3, 1, 5]);
  assert.deepEqual((await s.query('pets', 'ownerId', { eq: stored.id })).map((p) => p.name), ['โมจิ']);
  assert.equal(await s.count('owners'), 4, 'the merged owner is not added again');
  await s.close();
});

test('a nurse\'s import cannot fill allergies: those rows are refused with the store\'s message, the others imported', async () => {
  const s = await open();
  const rows = SHEET.map((r, i) => (i === 3 ? [...r.slice(0, 4), 'เพนิซิลลิน'] : r));
  const nurse = s.as({ userId: ROLE_USERS.nurse });
  const result = await runImport(nurse, await planImport(nurse, records(rows), DIGEST), DIGEST, { newId });
  assert.deepEqual(result.failures.map((f) => f.row), [4]);
  assert.equal(result.failures[0].message, 'คุณไม่มีสิทธิ์ทำรายการนี้');
  assert.deepEqual((await s.query('pets', 'name', null)).map((p) => [p.name, p.allergies]).sort(),
    [['ข้าวตู', ''], ['ข้าวปั้น', ''], ['ถั่วแดง', ''], ['ส้มโอ', '']].sort());
  // a veterinarian may import the refused row afterwards
  const vet = s.as({ userId: ROLE_USERS.vet });
  const later = await runImport(vet, await planImport(vet, records(rows), DIGEST), DIGEST, { newId });
  assert.deepEqual([later.owners, later.skipped], [1, 3]);
  assert.equal((await s.query('pets', 'name', { eq: 'โมจิ' }))[0].allergies, 'เพนิซิลลิน');
  await s.close();
});

test('every sheet of a workbook is imported, each once: the mark names the sheet', async () => {
  const s = await open();
  const second = [SHEET[0], ['สมหญิง ศรีสุข', '0855555555', 'ขนมปัง', 'แมว', ''], ['ประยุทธ มั่นคง', '0866666666', 'บัวลอย', 'สุนัข', '']];
  // [sheet name, rows, owners added, pets added, skipped]
  const runs = [
    ['ลูกค้าเก่า', SHEET, 4, 5, 0],
    ['ลูกค้าใหม่', second, 2, 2, 0],
    ['ลูกค้าเก่า', SHEET, 0, 0, 4],
    ['ลูกค้าใหม่', second, 0, 0, 2],
    ['a:2', second, 0, 0, 0], // a name that could be read as part of a row number is a sheet of its own
  ];
  for (const [sheet, rows, owners, pets, skipped] of runs) {
    const source = importSource(DIGEST, sheet);
    const result = await runImport(s, await planImport(s, records(rows), source), source, { newId, merge: () => sheet !== 'a:2' });
    const label = `sheet ${sheet}`;
    if (sheet === 'a:2') assert.deepEqual([result.owners, result.skipped], [2, 0], label);
    else assert.deepEqual([result.owners, result.pets, result.skipped], [owners, pets, skipped], label);
  }
  assert.notEqual(importSource(DIGEST, 'a:2'), importSource(`${DIGEST}:a`, '2'));
  await s.close();
});

test('a re-saved copy of the same rows merges the owners and their pets: no pet is added twice', async () => {
  const s = await open();
  const first = await runImport(s, await planImport(s, records(), DIGEST), DIGEST, { newId });
  assert.deepEqual([first.owners, first.pets], [4, 5]);
  // another digest (other line ends); the names as another program wrote them:
  // case, spaces around, another Unicode composition; and one pet really new
  const copy = SHEET.map((r, i) => (i === 2 ? [r[0], r[1], ' ข้าวปั้น ', r[3], ''] : r));
  copy.push(['มานะ ใจดี', '0811111111', 'ลูกใหม่', 'สุนัข', '']);
  const again = await runImport(s, await planImport(s, records(copy), 'c'.repeat(64)), 'c'.repeat(64), { newId });
  assert.deepEqual([again.owners, again.merged, again.pets, again.petsMerged], [0, 4, 1, 5]);
  assert.deepEqual(await counts(s), [4, 6]);

  // names that differ only as the search does not tell them apart
  const { saved: [o] } = await s.commit([{ op: 'put', kind: 'owners', record: owner({ name: 'Anna', phones: ['0877777777'] }) }]);
  await s.commit([{ op: 'put', kind: 'pets', record: pet(o.id, { name: 'Café' }) }]);
  const latinRows = [SHEET[0], ['Anna', '0877777777', 'CAFE\u0301', 'แมว', ''], ['Anna', '0877777777', 'café ', 'แมว', ''], ['Anna', '0877777777', 'Cafe', 'แมว', '']];
  const merged = await runImport(s, await planImport(s, records(latinRows), 'd'.repeat(64)), 'd'.repeat(64), { newId });
  assert.deepEqual([merged.merged, merged.pets, merged.petsMerged], [1, 1, 2], 'Café is the stored pet; Cafe is another name');
  assert.deepEqual((await s.query('pets', 'ownerId', { eq: o.id })).map((p) => p.name).sort(), ['Cafe', 'Café']);
  await s.close();
});

test('a row imported under a mark of the older shape (digest and row only) is not imported again from that file', async () => {
  const s = await open();
  // what the older import wrote: the mark named the file's digest and the row
  for (const group of records()) await s.commit(importChanges(group, DIGEST, { ownerId: newId() }));
  const source = importSource(DIGEST, 'Sheet1');
  const plan = await planImport(s, records(), source, { legacySource: DIGEST });
  assert.deepEqual(plan.map((e) => e.done), [true, true, true, true]);
  // another sheet whose rows sit where the first one's did: its owners are not the marked ones
  const other = [SHEET[0], ['สมหญิง ศรีสุข', '0855555555', 'ขนมปัง', 'แมว', '']];
  const otherPlan = await planImport(s, records(other), importSource(DIGEST, 'Sheet2'), { legacySource: DIGEST });
  assert.deepEqual(otherPlan.map((e) => e.done), [false]);
  await s.close();
});
