// The clinic application's desk screens in headless Chromium, on the built
// page with the stand-in for the shell's interface object: the dashboard's
// figures and chart, the clinic's details on the printed
// pet card, the about screen with notices and the update check, and the
// spreadsheet import. Each test serves the page from its own origin, so each
// starts with an empty clinic database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, assertNoErrors, nav, openPet, seedClinic, today, useClinicApp } from './lib/clinic-app.mjs';

const { openSignedIn } = useClinicApp();

const DOCS = '/home/clinic/Documents';


test('the dashboard is the start screen: tiles from counts and the running balance total, a v16g bar chart with ranges, quick actions', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  assert.equal(await page.textContent('.topbar h1'), 'หน้าหลัก');
  await page.waitForSelector('.stat[data-tile=visits]');
  assert.match(await page.textContent('.v16-hero .v16-hi'), /หมอเอ/);
  const tile = (id) => page.textContent(`.stat[data-tile=${id}] .val`);
  assert.deepEqual([await tile('sales'), await tile('visits'), await tile('waiting'), await tile('credit')], ['0.00', '0', '0', '0.00']);

  await seedClinic(page);
  await page.waitForFunction(() => document.querySelector('.stat[data-tile=visits] .val')?.textContent === '3');
  assert.equal(await tile('waiting'), '2');
  assert.equal(await tile('credit'), '170.50');
  assert.equal(await tile('sales'), '0.00', 'no point of sale yet');
  assert.match(await page.textContent('.stat[data-tile=sales] .sub'), /0 บิล/);

  // a balance changed elsewhere moves the total without a recount
  await page.evaluate(async () => {
    const [o] = await window.QelApp.store().query('owners', 'name', { eq: 'มานะ ใจดี' });
    await window.QelApp.store().commit([{ op: 'patch', kind: 'owners', id: o.id, add: { creditSatang: -o.creditSatang } }]);
  });
  await page.waitForFunction(() => document.querySelector('.stat[data-tile=credit] .val')?.textContent === '150.50');

  const bars = () => page.$$eval('.chart rect.bar', (rs) => rs.map((r) => [r.dataset.key, Number(r.dataset.value)]));
  const day = await today(page);
  let shown = await bars();
  assert.equal(shown.length, 7);
  assert.deepEqual(shown.at(-1), [day, 3]);
  assert.equal(shown.reduce((s, [, v]) => s + v, 0), 4, 'today and two days ago');
  assert.equal(await page.$eval('.chart rect.bar', (r) => getComputedStyle(r).fill), 'url("#v16g")');
  for (const [range, count, total] of [['d30', 30, 5], ['m12', 12, 6], ['d7', 7, 4]]) {
    await page.click(`.rbtn[data-range=${range}]`);
    await page.waitForFunction((n) => document.querySelectorAll('.chart rect.bar').length === n, count);
    shown = await bars();
    assert.equal(shown.reduce((s, [, v]) => s + v, 0), total, range);
    assert.equal(await page.getAttribute(`.rbtn[data-range=${range}]`, 'aria-pressed'), 'true');
  }

  // quick actions: only those whose screen exists; each goes where it says
  const acts = await page.$$eval('.v16-act', (bs) => bs.map((b) => b.dataset.act));
  const registered = await page.evaluate(() => ({ queue: window.QelApp.hasScreen('queue'), appointment: window.QelApp.hasScreen('appointments') }));
  assert.deepEqual(acts, ['newOwner', 'search', ...['queue', 'appointment'].filter((a) => registered[a])]);
  await page.click('.v16-act[data-act=search]');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'globalSearch');
  await page.click('.v16-act[data-act=newOwner]');
  await page.waitForSelector('#modal-root .modal #name');
  await page.keyboard.press('Escape');
  if (registered.queue) {
    await page.click('.v16-act[data-act=queue]');
    await page.waitForFunction(() => location.hash === '#/queue');
  }
  assertNoErrors(rec);
});

test('the clinic details are checked, saved and printed on the pet card with the logo kept below Documents', async () => {
  const rec = await openSignedIn({ native: { defaultPrinter: 'Card-Printer', printers: ['Card-Printer'] } });
  const { page } = rec;
  await nav(page, 'ตั้งค่าคลินิก');
  await page.fill('#name', '');
  await page.fill('#address', '99 ถนนพหลโยธิน เชียงใหม่');
  await page.fill('#phone', '053-123-456');
  await page.fill('#taxId', '12345');
  await page.click('#settingsSave');
  assert.equal(await page.textContent('#name-err'), 'กรุณากรอกชื่อคลินิก');
  assert.equal(await page.textContent('#taxId-err'), 'เลขประจำตัวผู้เสียภาษีต้องเป็นตัวเลข 13 หลัก');
  assert.equal((await page.evaluate(() => window.QelApp.store().get('meta', 'clinic'))).value.address, '', 'nothing written');

  await page.fill('#name', 'คลินิกสัตว์ดอยสุเทพ');
  await page.fill('#taxId', '0-1055-12345-67-8');
  await page.click('#settingsSave');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  const clinic = (await page.evaluate(() => window.QelApp.store().get('meta', 'clinic'))).value;
  assert.deepEqual(clinic, { name: 'คลินิกสัตว์ดอยสุเทพ', address: '99 ถนนพหลโยธิน เชียงใหม่', phone: '053-123-456', taxId: '0105512345678', logo: '' });
  assert.equal(await page.textContent('.brand-tag'), 'คลินิกสัตว์ดอยสุเทพ');

  // a logo: not an image is refused; a PNG is written below Documents and shown
  await page.setInputFiles('#logoFile', { name: 'logo.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await page.waitForSelector('.alert-banner:has-text("ไฟล์โลโก้ต้องเป็นรูป")');
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  await page.setInputFiles('#logoFile', { name: 'logo.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('#logoPreview');
  const logoName = (await page.evaluate(() => window.QelApp.store().get('meta', 'clinic'))).value.logo;
  assert.match(logoName, /^logo-\d+\.png$/);
  assert.ok(await page.evaluate((p) => window.__qelNative.files.has(p), `${DOCS}/Quelvane/clinic/${logoName}`));

  // the printed pet card carries them
  const card = await addPet(page, { owner: 'CARDOWNER', pet: 'CARDPET', extra: { sex: 'male', weightKg: null } });
  await openPet(page, card.pet.id, '.content .pcard .pcard-logo');
  await page.click('.card-h button:has-text("พิมพ์")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const logoSrc = await page.$eval('#print-area .pcard .pcard-logo', (img) => img.src);
  assert.ok(logoSrc.startsWith('data:image/png;base64,'));
  const job = await page.evaluate(() => window.__qelNative.settlePrint(true));
  for (const text of ['คลินิกสัตว์ดอยสุเทพ', '99 ถนนพหลโยธิน เชียงใหม่', '053-123-456', '0105512345678', 'CARDPET']) {
    assert.ok(job.atCall.printArea.includes(text), text);
  }
  assertNoErrors(rec);
});

test('about shows the version, the notices as text and the update check; installing waits for the user', async () => {
  const rec = await openSignedIn({ native: { update: { version: '0.21.0', date: '2026-12-20', body: 'แก้ไข <b>ข้อผิดพลาด</b>' } } });
  const { page } = rec;
  await nav(page, 'เกี่ยวกับโปรแกรม');
  await page.waitForFunction(() => document.querySelector('#noticeText')?.textContent.includes('SheetJS'));
  assert.equal(await page.textContent('#appVersion'), '0.20.0');
  const notice = await page.textContent('#noticeText');
  for (const part of ['vendor/import/xlsx.js', 'qrcode-generator', 'label-i18n.js']) assert.ok(notice.includes(part), part);

  await page.click('#checkUpdates');
  await page.waitForSelector('#updateOffer');
  assert.match(await page.textContent('#updateOffer'), /มีรุ่นใหม่ 0\.21\.0/);
  assert.ok((await page.textContent('#updateOffer')).includes('แก้ไข <b>ข้อผิดพลาด</b>'), 'release notes shown as text');
  const names = () => page.evaluate(() => window.__qelNative.calls.map((c) => c.name).filter((n) => n.startsWith('updater.')));
  assert.deepEqual(await names(), ['updater.check'], 'nothing downloaded before the user asks');
  await page.click('#updateOffer button:has-text("ดาวน์โหลดและติดตั้ง")');
  await page.waitForSelector('#updateOffer:has-text("ติดตั้งรุ่นใหม่แล้ว")');
  assert.deepEqual(await names(), ['updater.check', 'updater.downloadAndInstall']);
  assertNoErrors(rec);

  // a failing check, and no desktop program at all
  const failing = await openSignedIn({ native: { updateError: 'network down' } });
  await nav(failing.page, 'เกี่ยวกับโปรแกรม');
  await failing.page.click('#checkUpdates');
  await failing.page.waitForSelector('.alert-banner:has-text("ตรวจหารุ่นใหม่ไม่สำเร็จ: network down")');

  const plain = await openSignedIn({ native: null });
  await nav(plain.page, 'เกี่ยวกับโปรแกรม');
  await plain.page.waitForFunction(() => document.querySelector('#appVersion')?.textContent === '0.20.0');
  await plain.page.click('#checkUpdates');
  await plain.page.waitForSelector('.alert-banner:has-text("ต้องใช้โปรแกรม Quelvane บนเครื่องคอมพิวเตอร์")');
  assertNoErrors(plain);
});

test('an import lists its failing row with the reason, imports every other owner with their pets, and the store gives the H.N.s', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  await nav(page, 'นำเข้าข้อมูล');
  assert.equal(await page.textContent('.imp-step span.on'), '1. เลือกไฟล์');
  const csv = [
    'ชื่อเจ้าของ,เบอร์โทร,ชื่อสัตว์,ชนิด,เพศ,วันเกิด,น้ำหนัก',
    'สมชาย ใจดี,0812345678,ถุงทอง,สุนัข,ผู้,2022-02-01,12.5',
    'สมชาย ใจดี,0812345678,มะลิ,แมว,เมีย,,4',
    'สมหญิง ไม่ผ่าน,0899999999,ส้มจี๊ด,แมว,เมีย,,สี่',
    'มานะ <b>ขยัน</b>,0834567890,,,,,',
  ].join('\n');
  await page.setInputFiles('#importFile', { name: 'clinic.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForSelector('.imp-map');
  assert.equal(await page.textContent('.imp-step span.on'), '2. จับคู่คอลัมน์');
  const mapped = await page.$$eval('.imp-map select', (ss) => Object.fromEntries(ss.map((s) => [s.dataset.field, Number(s.value)])));
  assert.deepEqual([mapped.ownerName, mapped.phone, mapped.petName, mapped.species, mapped.sex, mapped.birthDate, mapped.weight, mapped.address],
    [0, 1, 2, 3, 4, 5, 6, -1]);

  await page.click('#importCheck');
  await page.waitForSelector('#importPreview');
  assert.equal(await page.locator('#importPreview tbody tr').count(), 4);
  assert.match(await page.textContent('#importPreview'), /มานะ <b>ขยัน<\/b>/, 'cells shown as text');
  const failure = await page.textContent('#importFailures tr[data-row="4"]');
  assert.match(failure, /น้ำหนัก \(กก\.\): น้ำหนักต้องเป็นตัวเลข/);
  assert.equal(await page.locator('#importFailures tbody tr').count(), 1);

  await page.click('#importRun');
  await page.waitForSelector('#importResult');
  assert.equal(await page.textContent('#importResult'), 'นำเข้าแล้ว: เจ้าของ 2 ราย สัตว์ 2 ตัว');
  assert.equal(await page.locator('#importFailures tbody tr').count(), 1, 'the failing row is still listed');
  const stored = await page.evaluate(async () => {
    const owners = await window.QelApp.store().query('owners', 'name', null);
    const pets = await window.QelApp.store().query('pets', 'hn', null);
    return { owners: owners.map((o) => [o.name, o.phones]), pets: pets.map((p) => [p.hn, p.name, p.species, p.sex, p.birthDate, p.weightKg, owners.find((o) => o.id === p.ownerId)?.name]) };
  });
  assert.deepEqual(stored.owners, [['มานะ <b>ขยัน</b>', ['0834567890']], ['สมชาย ใจดี', ['0812345678']]]);
  assert.deepEqual(stored.pets, [
    ['HN000001', 'ถุงทอง', 'dog', 'male', '2022-02-01', 12.5, 'สมชาย ใจดี'],
    ['HN000002', 'มะลิ', 'cat', 'female', '', 4, 'สมชาย ใจดี'],
  ]);
  assert.deepEqual((await page.evaluate(() => window.QelApp.store().search('สมหญิง'))).owners, [], 'the failing row left nothing behind');
  assertNoErrors(rec);
});
