// Backups in headless Chromium on the built page, with the stand-in for the
// shell's file commands: a backup streamed into a file only its user can
// read, with its progress and a total, then restored in one step; damaged,
// foreign and oversized files refused with nothing changed; the automatic
// backup of the first start of each day; and backups and restore as the
// clinic owner's alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gunzipSync } from 'node:zlib';
import { assertNoErrors, nav, seedClinic, signIn, useClinicApp } from './lib/clinic-app.mjs';

const { openSignedIn } = useClinicApp();
// The files below Documents outlive a reload, as on the computer.
const lasting = { native: { keepFiles: true } };

const BACKUPS = '/home/clinic/Documents/Quelvane/backups';
const MAGIC = 'QUELVANE-BACKUP/2\n';
const TRAILER = 8 + 64 + 1;

// Waits until the automatic backup has settled and returns its state.
async function autoBackupState(page) {
  await nav(page, 'สำรองข้อมูล');
  await page.waitForFunction(() => ['done', 'notNeeded', 'failed'].includes(document.querySelector('#autoBackupState')?.dataset.state));
  const state = await page.getAttribute('#autoBackupState', 'data-state');
  // a failure carries its reason, so that an assertion shows it
  return state === 'failed' ? `failed: ${await page.textContent('#autoBackupState')}` : state;
}


const fileBytes = async (page, path) => Buffer.from(await page.evaluate((p) => Array.from(window.__qelNative.files.get(p)), path));
const opened = (page) => page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'fs.open' && c.args.opts.createNew).map((c) => c.args));

// Every record the screens can reach, in a form that compares.
const snapshot = (page) => page.evaluate(async () => {
  const canonical = (v) => (Array.isArray(v) ? v.map(canonical) : v && typeof v === 'object'
    ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, canonical(v[k])])) : v);
  const all = async (k) => (await window.QelApp.store().query(k, null, null, { limit: 1000 })).map((r) => JSON.stringify(canonical(r))).sort();
  return { owners: await all('owners'), pets: await all('pets'), visits: await all('visits'), credit: await window.QelApp.store().creditTotal() };
});

test('a backup on demand streams into a file only its user reads, shows its progress with a total, and restores in one step', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  assert.equal(await autoBackupState(page), 'done');
  const ids = await seedClinic(page);
  // every text the progress bar shows, from before the click
  await page.evaluate(() => {
    window.__progress = [];
    new MutationObserver(() => {
      const text = document.querySelector('#backupProgress .bar-lab')?.textContent;
      if (text && text !== window.__progress.at(-1)) window.__progress.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await page.click('#backupNow');
  await page.waitForFunction(() => window.__qelNative.calls.filter((c) => c.name === 'fs.rename').length === 2);
  await page.waitForSelector('[role=status]:has-text("สำรองข้อมูลแล้ว")');
  const progress = await page.evaluate(() => window.__progress);
  const counted = progress.map((p) => /กำลังสำรองข้อมูล \((\d+) \/ (\d+)\) (\d+)%/.exec(p)).filter(Boolean);
  assert.ok(counted.length >= 2, JSON.stringify(progress));
  const total = Number(counted[0][2]);
  assert.ok(counted.every((m) => Number(m[2]) === total && Number(m[1]) <= total), 'one total throughout');
  assert.equal(Number(counted.at(-1)[1]), total);
  assert.ok(progress.some((p) => p.startsWith('กำลังตรวจไฟล์สำรอง')), 'the written file is read back and checked');

  const renamed = await page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'fs.rename').map((c) => c.args));
  const paths = renamed.map((r) => r.b);
  for (const p of paths) assert.match(p, /^\/home\/clinic\/Documents\/Quelvane\/backups\/quelvane-\d{4}-\d{2}-\d{2}-\d{4}(-\d+)?\.qvb$/);
  assert.notEqual(paths[0], paths[1], 'a second backup in the same minute gets a name of its own');
  const created = await opened(page);
  assert.deepEqual(created.map((c) => c.opts.mode), [0o600, 0o600]);
  assert.deepEqual(created.map((c) => c.p), renamed.map((r) => r.a), 'written under a partial name ...');
  assert.deepEqual(renamed.map((r) => r.a), paths.map((p) => p + '.part'), '... and renamed once checked');
  assert.equal(await page.evaluate((p) => window.__qelNative.modes.get(p), paths[1]), 0o600);
  paths.reverse(); // newest first, as listed
  assert.equal(await page.locator('.bk-row .bk-path').first().textContent(), paths[0]);
  const mkdir = await page.evaluate(() => window.__qelNative.calls.find((c) => c.name === 'fs.mkdir').args.opts);
  assert.equal(mkdir.mode, 0o700);
  const bytes = await fileBytes(page, paths[0]);
  assert.equal(bytes.subarray(0, MAGIC.length).toString(), MAGIC);
  const lines = gunzipSync(bytes.subarray(MAGIC.length, bytes.length - TRAILER)).toString().trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines[0].formatVersion, 2);
  assert.equal(lines[0].counts.owners, 2);
  assert.equal(Object.values(lines[0].counts).reduce((a, b) => a + b, 0), total);
  assert.ok(!lines.some((l) => l.kind === 'meta' && l.records.some((r) => r.id.startsWith('searchIndex'))), 'the search index is not in the file');

  const before = await snapshot(page);
  await page.evaluate(async ({ ownerA, pet }) => {
    const S = window.QelApp.store();
    const a = await S.get('owners', ownerA);
    // the pet has visits, so one of those is what is deleted (a pet others refer to stays)
    const [visit] = await S.query('visits', 'petId', { eq: pet }, { limit: 1 });
    await S.commit([{ op: 'put', kind: 'owners', record: { ...a, name: 'ชื่อใหม่', creditSatang: 1 }, base: a.rev }, { op: 'delete', kind: 'visits', id: visit.id }]);
    await S.commit([{ op: 'put', kind: 'owners', record: { name: 'NEWCOMER', phones: [], address: '', lineId: '', creditSatang: 0, note: '' } }]);
  }, ids);
  assert.notDeepEqual(await snapshot(page), before);

  await page.locator(`.bk-row:has-text("${paths[0]}")`).locator('button:has-text("กู้คืน")').click();
  await page.waitForSelector('#modal-root .modal:has-text("ยืนยันการกู้คืนข้อมูล")');
  assert.match(await page.textContent('#modal-root .modal'), /เจ้าของสัตว์\s*2/);
  await page.click('#restoreConfirm');
  await page.waitForSelector('[role=status]:has-text("กู้คืนข้อมูลเรียบร้อยแล้ว")');
  assert.deepEqual(await snapshot(page), before);
  const found = await page.evaluate(async () => [await window.QelApp.store().search('NEWCOMER'), await window.QelApp.store().search('ทองดี')]);
  assert.deepEqual(found[0].owners, []);
  assert.equal(found[1].pets.length, 1);
  // what was there before the restore was backed up first, and says so
  await page.waitForSelector('.bk-row:has-text("before-restore")');
  assert.match(await page.textContent('.bk-row:has-text("before-restore")'), /สำรองไว้ก่อนกู้คืน/);
  assert.equal(await page.locator('.app .sidebar').count(), 1, 'the signed-in owner is still known');
  // the replaced records' database goes; the clinic's records are one database
  await page.waitForFunction(async () => (await indexedDB.databases()).filter((d) => d.name.startsWith('quelvane-clinic')).length === 1);
  assertNoErrors(rec);
});

test('damaged, foreign and oversized files are refused with a Thai message before anything changes', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  assert.equal(await autoBackupState(page), 'done');
  await seedClinic(page);
  const good = await page.locator('.bk-row .bk-path').first().textContent();
  await page.evaluate(({ good, folder, magic }) => {
    const { files, sizes } = window.__qelNative;
    const damaged = files.get(good).slice();
    damaged[magic + 5] ^= 1; // a byte of the gzip header's time stamp: only the digest notices
    files.set(`${folder}/quelvane-2020-01-01-0800.qvb`, damaged);
    files.set(`${folder}/quelvane-2020-01-02-0800.json`, new TextEncoder().encode('{"format":"something-else","rows":[]}'));
    files.set(`${folder}/quelvane-2020-01-03-0800.qvb`, files.get(good).slice(0, 64));
    sizes.set(`${folder}/quelvane-2020-01-03-0800.qvb`, 3 * 1024 * 1024 * 1024);
  }, { good, folder: BACKUPS, magic: MAGIC.length });
  await nav(page, 'หน้าหลัก');
  await nav(page, 'สำรองข้อมูล');
  await page.waitForSelector('.bk-row:has-text("quelvane-2020-01-03-0800.qvb")');
  await page.evaluate(() => window.QelApp.store().search('x')); // the background search index is in place before the snapshot
  const before = await snapshot(page);
  const databases = () => page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name).sort());
  const dbsBefore = await databases();
  const writes = () => page.evaluate(() => window.__qelNative.calls.filter((c) =>
    ['fs.writeFile', 'fs.writeTextFile', 'fs.handle.write', 'fs.rename', 'fs.remove'].includes(c.name) || (c.name === 'fs.open' && !c.args.opts.read)).length);
  const writesBefore = await writes();

  const cases = [
    ['quelvane-2020-01-01-0800.qvb', 'ไฟล์สำรองนี้เสียหายหรือถูกแก้ไข (ค่าตรวจสอบไม่ตรงกัน) ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง'],
    ['quelvane-2020-01-02-0800.json', 'ไฟล์นี้ไม่ใช่ไฟล์สำรองข้อมูลของ Quelvane ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง'],
    ['quelvane-2020-01-03-0800.qvb', 'ไฟล์นี้ใหญ่เกินกว่าที่โปรแกรมจะกู้คืนได้ (3072 MB เกินขีดจำกัด 1024 MB) ข้อมูลในโปรแกรมไม่ถูกเปลี่ยนแปลง'],
  ];
  for (const [name, message] of cases) {
    await page.click(`.bk-row:has-text("${name}") button:has-text("กู้คืน")`);
    await page.waitForFunction((m) => document.querySelector('#backupError')?.textContent === m, message);
    assert.equal(await page.locator('#modal-root .modal').count(), 0, `${name}: no confirmation is asked`);
  }
  const hugeReads = await page.evaluate((p) => window.__qelNative.calls.filter((c) => c.name === 'fs.handle.read' && c.args.p === p), `${BACKUPS}/quelvane-2020-01-03-0800.qvb`);
  assert.deepEqual(hugeReads, [], 'the oversized file is refused from its size, unread');
  // a file picked from elsewhere goes through the same checks
  await page.setInputFiles('#restoreFile', { name: 'other.json', mimeType: 'application/json', buffer: Buffer.from('[1,2,3]') });
  await page.waitForFunction(() => document.querySelector('#backupError')?.textContent.startsWith('ไฟล์นี้ไม่ใช่ไฟล์สำรองข้อมูล'));
  await page.setInputFiles('#restoreFile', { name: 'cut.json', mimeType: 'application/json', buffer: Buffer.from('{"format":"quelvane-backup",') });
  await page.waitForFunction(() => document.querySelector('#backupError')?.textContent.startsWith('ไฟล์นี้อ่านไม่ได้'));

  assert.deepEqual(await snapshot(page), before);
  assert.deepEqual(await databases(), dbsBefore, 'no staging copy is left');
  assert.equal(await writes(), writesBefore, 'nothing written');
  assertNoErrors(rec);
});

test('the automatic backup runs once on the first start of each day, after sign-in, whoever signs in', async () => {
  const rec = await openSignedIn(lasting);
  const { page } = rec;
  assert.equal(await autoBackupState(page), 'done');
  const made = async () => (await opened(page)).length;
  assert.equal(await made(), 1);

  // signing in again the same day, in the same run or after a restart: no second one
  await page.click('.side-foot button:has-text("เปลี่ยนผู้ใช้")');
  await signIn(page);
  assert.equal(await autoBackupState(page), 'done');
  assert.equal(await made(), 1);
  await page.reload({ waitUntil: 'load' });
  await signIn(page);
  assert.equal(await autoBackupState(page), 'notNeeded');
  assert.equal(await made(), 0, 'no file written in this run');

  // the next day (today's backup moved back a day): a nurse signs in first, and it runs
  await page.evaluate(() => window.QelApp.store().commit([{ op: 'put', kind: 'users', record: {
    id: 'nurse-1', name: 'พยาบาลบี', role: 'nurse', active: true, pin: '1357' } }]));
  await page.evaluate((folder) => {
    const { files } = window.__qelNative;
    for (const p of [...files.keys()].filter((k) => k.startsWith(folder + '/'))) {
      files.set(`${folder}/quelvane-2000-01-01-0800.qvb`, files.get(p));
      files.delete(p);
    }
  }, BACKUPS);
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('.usr-pick .usr-btn');
  assert.equal(await made(), 0, 'before sign-in nothing runs');
  await page.evaluate(() => window.QelApp.startSession({ id: 'nurse-1', name: 'พยาบาลบี', role: 'nurse' }));
  await page.waitForFunction(() => window.__qelNative.calls.some((c) => c.name === 'fs.rename'));
  assert.equal(await made(), 1);
  // ... but the screen, the backup on demand and the restore are the owner's
  assert.equal(await page.locator('.navi:has-text("สำรองข้อมูล")').count(), 0);
  await page.evaluate(() => { location.hash = '#/backups'; });
  await page.waitForSelector('.alert-banner[role=alert]');
  assert.equal(await page.locator('#backupNow, #restoreFile').count(), 0);
  const refused = await page.evaluate(async () => {
    const source = { size: 10, read: async () => new Uint8Array(10) };
    const tries = [
      () => window.QelStore.local.loadBackup({ userId: 'nurse-1' }, source),
      () => window.QelStore.local.writeBackup({ userId: 'nurse-1' }, { sink: async () => {}, createdAt: 1, appVersion: '' }),
      () => window.QelStore.local.switchToBackup({ userId: 'nurse-1' }, 'quelvane-clinic-staging-1'),
    ];
    const out = [];
    for (const attempt of tries) out.push(await attempt().then(() => 'done', (e) => e.code));
    return out;
  });
  assert.deepEqual(refused, ['FORBIDDEN', 'FORBIDDEN', 'FORBIDDEN']);
  assertNoErrors(rec);
});
