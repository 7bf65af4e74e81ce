// The clinic's care screens in headless Chromium, on the built page with the
// stand-in for the shell's interface object: the vaccine fridge's log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { addPet, allRecords, assertNoErrors, errorOf, today, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();

// The hosts the desktop program may open, as the build lists them.
function buildLinkHosts() {
  const cmake = fs.readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
  const list = /set\(QEL_ALLOWED_LINK_HOSTS "([^"]*)"/.exec(cmake)[1];
  const maker = /set\(QEL_MAKER_WEB_HOST "([^"]*)"/.exec(cmake)?.[1] ?? 'maker.example';
  return list.split(';').map((h) => h.replace('\\${QEL_MAKER_WEB_HOST}', maker));
}
const openApp = (options) => clinicApp.openSignedIn(options, { clinic: 'คลินิกทดสอบ' });

test('fridge log: readings saved and changed in place, out of range marked and alarmed, a bad reading refused, the month printed', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'A4', printers: ['A4'] } });
  const { page } = rec;
  await page.evaluate(() => { location.hash = '#/fridge'; });
  await page.waitForSelector('#fridge-am');

  await page.fill('#fridge-am', 'สี่');
  await page.click('.content button[type=submit]');
  assert.equal(await errorOf(page, 'fridge-am'), 'ใส่อุณหภูมิเป็นตัวเลข ทศนิยมไม่เกิน 1 ตำแหน่ง เช่น 4.5');
  assert.equal(await allRecords(page, 'fridge').then((r) => r.length), 0, 'nothing written on bad input');

  await page.fill('#fridge-am', '4,5');
  await page.fill('#fridge-pm', '8.1');
  await page.click('.content button[type=submit]');
  await page.waitForSelector('.alert-banner:has-text("นอกช่วง 2–8 °C")');
  const day = await today(page);
  let rows = await allRecords(page, 'fridge');
  assert.deepEqual(rows.map((r) => [r.id, r.celsius]).sort(), [[`${day}|am`, 4.5], [`${day}|pm`, 8.1]]);
  assert.equal(await page.locator('.v17-tchip.bad').count() > 0, true);
  // The alarm waits on the start screen too, until someone acknowledges it.
  await page.evaluate(() => { location.hash = '#/dashboard'; });
  await page.waitForSelector('#dashFridgeAlarm:has-text("8.1 °C")');
  await page.click('#dashFridgeAck');
  await page.waitForFunction(() => !document.querySelector('#dashFridgeAlarm'));
  assert.ok((await allRecords(page, 'fridge')).find((r) => r.slot === 'pm').ackAt > 0);
  await page.evaluate(() => { location.hash = '#/fridge'; });
  await page.waitForSelector('#fridge-am');

  // The evening reading taken again: the same record changes, the alarm goes.
  await page.fill('#fridge-pm', '8.0');
  await page.click('.content button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('.content .alert-banner'));
  rows = await allRecords(page, 'fridge');
  assert.deepEqual(rows.map((r) => r.celsius).sort(), [4.5, 8]);

  await page.click('button:has-text("พิมพ์บันทึกเดือนนี้")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const printed = await page.evaluate(() => ({
    rows: document.querySelectorAll('#print-area .v17-tp tbody tr').length,
    bad: document.querySelectorAll('#print-area .v17-tp td.bad').length,
  }));
  const [y, m] = day.split('-').map(Number);
  assert.equal(printed.rows, new Date(Date.UTC(y, m, 0)).getUTCDate());
  assert.equal(printed.bad, 0);
  const job = await page.evaluate(() => window.__qelNative.settlePrint(true));
  assert.deepEqual(job.args, { printer: 'A4', widthMm: 210, heightMm: 297 });
  assertNoErrors(rec);
});

test('reminders: due and overdue doses and tomorrow\'s appointments, filters, done, the count, the LINE button copying within the click and opening the clinic\'s LINE account', async () => {
  const rec = await openApp({ native: { linkHosts: buildLinkHosts() } });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณมานี', pet: 'ส้มโอ' });
  const day = await today(page);
  await page.evaluate(async ({ pet, day }) => {
    const add = (n, d) => {
      const [y, m, dd] = d.split('-').map(Number);
      return new Date(Date.UTC(y, m - 1, dd + n)).toISOString().slice(0, 10);
    };
    const vac = (product, date, nextDue, kind = 'vaccine') => ({ op: 'put', kind: 'vaccines', record: {
      petId: pet.id, ownerId: pet.ownerId, kind, product, date, nextDue, lot: '', vetId: '', vetName: '' } });
    await window.QelApp.store().commit([
      vac('วัคซีนรวม', add(-365, day), add(-3, day)),
      vac('พิษสุนัขบ้า', add(-360, day), add(5, day)),
      vac('ถ่ายพยาธิ', add(-90, day), add(2, day), 'deworm'),
      vac('ไข้หวัดแมว', add(-300, day), add(60, day)),
      { op: 'put', kind: 'appointments', record: { petId: pet.id, ownerId: pet.ownerId, date: add(1, day), time: '10:30', reason: 'ตัดไหม', status: 'booked' } },
    ]);
  }, { pet, day });
  await page.evaluate(() => { location.hash = '#/reminders'; });
  await page.waitForSelector('.v13-row');
  assert.equal(await page.locator('.v13-row').count(), 4);
  assert.equal(await page.locator('.v13-row.late').count(), 1);
  await page.waitForFunction(() => document.querySelector('.navi .v13-count')?.textContent === '4');

  await page.click('.v13-chip:has-text("นัดพรุ่งนี้")');
  await page.waitForSelector('.v13-chip.on:has-text("นัดพรุ่งนี้")'); // its rows loaded with their pets and owners
  assert.equal(await page.locator('.v13-row').count(), 1);
  // The clipboard as the engine allows it: written only while the click is
  // being answered (between the click's capture on the window and its
  // bubbling back there), refused otherwise.
  await page.evaluate(() => {
    window.__copied = [];
    let inClick = false;
    addEventListener('click', () => { inClick = true; }, true);
    addEventListener('click', () => { inClick = false; });
    navigator.clipboard.writeText = async (text) => {
      if (!inClick) throw new DOMException('Document is not focused.', 'NotAllowedError');
      window.__copied.push(text);
    };
  });
  await page.click('.v13-row .v13-line');
  await page.waitForFunction(() => window.__copied.length === 1);
  const message = await page.evaluate(() => window.__copied[0]);
  assert.match(message, /คุณมานี/);
  assert.match(message, /ส้มโอ/);
  assert.match(message, /10:30/);
  assert.match(message, /ตัดไหม/);
  // No LINE account link set: copied, and told where to paste; nothing opened.
  await page.waitForSelector('.notice:has-text("วางในแชตของเจ้าของสัตว์")');
  // The long notice stays inside the content area, clear of the navigation.
  const [noticeLeft, sidebarRight] = await page.evaluate(() => [
    document.querySelector('.notice').getBoundingClientRect().left, document.querySelector('.sidebar').getBoundingClientRect().right]);
  assert.ok(noticeLeft >= sidebarRight, `notice at ${noticeLeft}, navigation to ${sidebarRight}`);
  const opened = () => page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'core.invoke:open_url').map((c) => c.args.url));
  assert.deepEqual(await opened(), []);
  // The clinic's LINE official account set in the settings: opened after the copy.
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.fill('#lineOa', 'https://line.me/R/ti/p/@clinic');
  await page.click('#settingsSave');
  assert.equal(await errorOf(page, 'lineOa'), 'ใส่ลิงก์สั้นของ LINE Official Account เช่น https://lin.ee/AbCd123');
  await page.fill('#lineOa', 'lin.ee/AbCd123');
  await page.click('#settingsSave');
  await page.waitForSelector('.notice:has-text("บันทึกแล้ว")');
  await page.evaluate(() => { location.hash = '#/reminders'; });
  await page.click('.v13-chip:has-text("นัดพรุ่งนี้")');
  await page.waitForSelector('.v13-chip.on:has-text("นัดพรุ่งนี้")');
  await page.click('.v13-row .v13-line');
  await page.waitForFunction(() => window.__copied.length === 2);
  await page.waitForSelector('.notice:has-text("กำลังเปิด LINE ของคลินิก")');
  assert.deepEqual(await opened(), ['https://lin.ee/AbCd123']);
  // Copying refused (as for a window not in front): said in Thai, the
  // message shown to copy by hand, LINE not opened.
  await page.evaluate(() => { navigator.clipboard.writeText = async () => { throw new DOMException('Document is not focused.', 'NotAllowedError'); }; });
  await page.click('.v13-row .v13-line');
  await page.waitForSelector('#modal-root .alert-banner:has-text("เครื่องไม่อนุญาตให้โปรแกรมคัดลอกข้อความ")');
  assert.equal(await page.locator('.v13-copytext').inputValue(), message);
  assert.deepEqual(await opened(), ['https://lin.ee/AbCd123']);
  await page.keyboard.press('Escape');

  await page.click('.v13-row button:has-text("เตือนแล้ว")');
  await page.waitForFunction(() => document.querySelector('.navi .v13-count')?.textContent === '3');
  assert.equal(await page.locator('.v13-row').count(), 0);
  await page.click('.v13-chip:has-text("เตือนแล้ว")');
  await page.waitForSelector('.v13-chip.on:has-text("เตือนแล้ว")');
  assert.equal(await page.locator('.v13-row.done').count(), 1);
  assertNoErrors(rec);
});

test('reminders: a long list draws a page with "more", while the chips and the navigation count every reminder', async () => {
  const rec = await openApp({ native: {} });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณมากมาย', pet: 'ขนมปัง' });
  const day = await today(page);
  await page.evaluate(async ({ pet, day }) => {
    const [y, m, d] = day.split('-').map(Number);
    const due = new Date(Date.UTC(y, m - 1, d + 3)).toISOString().slice(0, 10);
    const given = new Date(Date.UTC(y - 1, m - 1, d)).toISOString().slice(0, 10);
    await window.QelApp.store().commit(Array.from({ length: 57 }, (_, n) => ({ op: 'put', kind: 'vaccines', record: {
      petId: pet.id, ownerId: pet.ownerId, kind: 'vaccine', product: `วัคซีน ${n}`, date: given, nextDue: due, lot: '', vetId: '', vetName: '' } })));
  }, { pet, day });
  await page.evaluate(() => { location.hash = '#/reminders'; });
  await page.waitForSelector('.v13-row');
  await page.waitForFunction(() => document.querySelector('.navi .v13-count')?.textContent === '57');
  assert.equal(await page.locator('.v13-row').count(), 50);
  assert.match(await page.locator('.v13-chip.on').textContent(), /\(57\)/);
  assert.match(await page.locator('.v13-more').textContent(), /7/);
  await page.click('.v13-more');
  await page.waitForFunction(() => document.querySelectorAll('.v13-row').length === 57);
  assert.equal(await page.locator('.v13-more').count(), 0);
  assertNoErrors(rec);
});

// 10:00 in Bangkok today: the round's doses of the next hours fall on the
// same clinic day whatever the time the test runs.
const bangkokMorning = () => new Date(`${new Date(Date.now() + 7 * 3600000).toISOString().slice(0, 10)}T10:00:00+07:00`);

test('in-patients: cages, admit through the picker, an order\'s round, a dose given and one skipped, a second mark refused, discharge', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'A4', printers: ['A4'] }, clockAt: bangkokMorning() });
  const { page } = rec;
  await addPet(page, { owner: 'คุณจิ๋ว', pet: 'โกโก้', extra: { allergies: 'ยาซัลฟา' } });
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-stats');
  for (const name of ['กรง 1', 'กรง 2']) {
    await page.click('button:has-text("เพิ่มกรง")');
    await page.fill('#name', name);
    await page.press('#name', 'Enter');
    await page.waitForSelector(`.v14-cage[data-cage="${name}"]`);
  }
  await page.click('.v14-cage[data-cage="กรง 2"] button:has-text("รับเข้าพัก")');
  await page.fill('#admitFind', 'โกโก้');
  await page.waitForSelector('.cust-drop .cust-opt');
  await page.press('#admitFind', 'Enter');
  await page.waitForSelector('#modal-root .alert-banner:has-text("ยาซัลฟา")');
  await page.press('#reason', 'Enter');
  assert.equal(await errorOf(page, 'reason'), 'กรุณากรอกเหตุที่รับเข้าพัก');
  await page.fill('#reason', 'ท้องเสียรุนแรง');
  await page.fill('#diagnosis', 'ลำไส้อักเสบ');
  await page.press('#diagnosis', 'Enter');
  await page.waitForSelector('button:has-text("เพิ่มคำสั่งการรักษา")');
  const [admission] = await allRecords(page, 'admissions');
  assert.equal(admission.status, 'in');

  // Every hour from 20 minutes ago: that dose is late, the next ones are tasks.
  await page.click('button:has-text("เพิ่มคำสั่งการรักษา")');
  await page.fill('#what', 'Metronidazole');
  await page.fill('#dose', '50 mg');
  await page.selectOption('#mode', 'every');
  await page.fill('#everyHours', '1');
  const firstAt = await page.evaluate(() => {
    const d = new Date(Date.now() - 20 * 60000);
    return new Intl.DateTimeFormat('en-GB', { timeZone: 'Asia/Bangkok', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(d);
  });
  await page.fill('#firstAt', firstAt);
  await page.fill('#days', 'ห้า');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'days'), 'จำนวนวันต้องเป็นเลขจำนวนเต็ม 0 ถึง 90');
  await page.fill('#days', '3');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('.v14-tchip');

  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-task');
  const tasksBefore = await page.locator('.v14-task').count();
  assert.ok(tasksBefore >= 2, `tasks: ${tasksBefore}`);
  await page.click('.v14-task >> nth=0 >> button:has-text("ให้แล้ว")');
  await page.waitForFunction((n) => document.querySelectorAll('.v14-task').length === n - 1, tasksBefore);
  await page.click('.v14-task >> nth=0 >> button:has-text("ข้าม")');
  await page.fill('#reason', 'อาเจียนหลังให้ยา');
  await page.press('#reason', 'Enter');
  await page.waitForFunction((n) => document.querySelectorAll('.v14-task').length === n - 2, tasksBefore);
  const marks = await allRecords(page, 'administrations');
  assert.deepEqual(marks.map((m) => m.skip).sort(), [false, true]);
  assert.equal(marks.find((m) => m.skip).note, 'อาเจียนหลังให้ยา');

  // The same dose marked again (a second PC, a double tap) is refused by the store.
  const again = await page.evaluate(async (m) => {
    const { rev, created, updated, by, ...record } = m;
    try { await window.QelApp.store().commit([{ op: 'put', kind: 'administrations', record: { ...record, skip: true } }]); return 'saved'; } catch (e) { return e.code; }
  }, marks.find((m) => !m.skip));
  assert.equal(again, 'CONFLICT');

  await page.click('.v14-cage[data-cage="กรง 2"] button.link');
  await page.waitForSelector('.v14-tchip.ok');
  assert.equal(await page.locator('.v14-tchip.skip').count(), 1);
  await page.click('button:has-text("พิมพ์ใบรอบยาวันนี้")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const sheet = await page.evaluate(() => document.querySelector('#print-area .v14-tbl')?.innerText ?? '');
  assert.match(sheet, /Metronidazole/);
  assert.match(sheet, /อาเจียนหลังให้ยา/);
  await page.evaluate(() => window.__qelNative.settlePrint(true));

  // The dose skipped was given after all: its record stays, a correction with its reason says so, and the chip shows it.
  const patched = await page.evaluate(async (m) => {
    try { await window.QelApp.store().commit([{ op: 'patch', kind: 'administrations', id: m.id, set: { skip: false } }]); return 'saved'; } catch (e) { return e.code; }
  }, marks.find((m) => m.skip));
  assert.equal(patched, 'FORBIDDEN');
  await page.click('.v14-tchip.skip');
  await page.waitForSelector('#modal-root #reason');
  assert.equal(await page.inputValue('#state'), 'given');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'reason'), 'กรุณาบอกเหตุผลที่แก้ไข');
  await page.fill('#reason', 'ให้ยาซ้ำหลังอาเจียนแล้ว');
  await page.click('#modal-root button[type=submit]');
  await page.waitForFunction(() => document.querySelectorAll('.v14-tchip.ok').length === 2);
  assert.equal(await page.locator('.v14-tchip.skip').count(), 0);
  const fixed = page.locator('.v14-tchip:has-text("*")');
  assert.match(await fixed.getAttribute('title'), /แก้ไข: ให้ยาซ้ำหลังอาเจียนแล้ว/);
  const afterFix = await allRecords(page, 'administrations');
  assert.equal(afterFix.length, 3);
  const correction = afterFix.find((m) => m.corrects);
  assert.deepEqual([correction.corrects, correction.skip, correction.reason], [marks.find((m) => m.skip).id, false, 'ให้ยาซ้ำหลังอาเจียนแล้ว']);
  assert.equal(afterFix.find((m) => m.id === correction.corrects).skip, true, 'the first record as it was written');

  // Nothing of this stay is priced (no daily rate, no order naming a product): discharged without a bill.
  await page.click('button:has-text("จำหน่ายกลับบ้าน")');
  await page.waitForSelector('#modal-root :text("ไม่มีค่าใช้จ่ายที่ต้องออกบิล")');
  assert.match(await page.textContent('#stayUncharged'), /Metronidazole/);
  await page.click('#dischargeConfirm');
  await page.waitForSelector('.v14-cage.free[data-cage="กรง 2"]');
  assert.equal((await allRecords(page, 'admissions'))[0].status, 'out');
  assert.equal((await allRecords(page, 'bills')).length, 0);
  assertNoErrors(rec);
});

test('a discharge another PC made first while the dialog was open is told as such, and nothing is billed', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'A4', printers: ['A4'] }, clockAt: bangkokMorning() });
  const { page } = rec;
  await addPet(page, { owner: 'คุณต้น', pet: 'มะลิ' });
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-stats');
  await page.click('button:has-text("เพิ่มกรง")');
  await page.fill('#name', 'กรง 1');
  await page.press('#name', 'Enter');
  await page.click('.v14-cage[data-cage="กรง 1"] button:has-text("รับเข้าพัก")');
  await page.fill('#admitFind', 'มะลิ');
  await page.waitForSelector('.cust-drop .cust-opt');
  await page.press('#admitFind', 'Enter');
  await page.fill('#reason', 'ซึม');
  await page.press('#reason', 'Enter');
  await page.waitForSelector('button:has-text("จำหน่ายกลับบ้าน")');
  await page.click('button:has-text("จำหน่ายกลับบ้าน")');
  await page.waitForSelector('#dischargeConfirm');
  const [admission] = await allRecords(page, 'admissions');
  await page.evaluate((a) => window.QelApp.store().commit([{ op: 'patch', kind: 'admissions', id: a.id, set: { status: 'out', dischargedAt: Date.now() }, was: { status: 'in' } }]), admission);
  await page.click('#dischargeConfirm');
  await page.waitForSelector('#modal-root .alert-banner:has-text("สัตว์ตัวนี้จำหน่ายไปแล้ว")');
  assert.equal(await page.isDisabled('#dischargeConfirm'), false, 'the dialog stays, ready to be closed');
  assert.equal((await allRecords(page, 'bills')).length, 0);
  assertNoErrors(rec);
});

test('a stay at the point of sale: the cage\'s daily rate, a deposit at admission, doses given, the discharge bills the stay against the deposit', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'Receipt', printers: ['Receipt'] }, clockAt: bangkokMorning() });
  const { page } = rec;
  await page.waitForFunction(async () => (await window.QelApp.store().count('products')) === window.SEED_CATALOG.length);
  // The receipt printer chosen: the drawer opens on cash taken.
  await page.evaluate(() => window.QelApp.store().commit([{ op: 'put', kind: 'meta', record: { id: 'printers', value: { receipt: 'Receipt' } } }]));
  const { owner } = await addPet(page, { owner: 'คุณแดง', pet: 'ข้าวตู' });
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-stats');
  // The cage charges the catalogue's daily stay (400 baht a day).
  await page.click('button:has-text("เพิ่มกรง")');
  await page.fill('#name', 'ICU 1');
  await page.selectOption('#rateProductId', 'seed-S011');
  await page.press('#name', 'Enter');
  await page.waitForSelector('.v14-cage[data-cage="ICU 1"]');

  await page.click('.v14-cage[data-cage="ICU 1"] button:has-text("รับเข้าพัก")');
  await page.fill('#admitFind', 'ข้าวตู');
  await page.waitForSelector('.cust-drop .cust-opt');
  // The result row shows whole inside the dialog, not cut off by it.
  const [row, dialog] = await page.evaluate(() => [document.querySelector('.cust-drop .cust-opt'), document.querySelector('#modal-root .modal')]
    .map((el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; }));
  assert.ok(row.top >= dialog.top && row.bottom <= dialog.bottom, `row ${JSON.stringify(row)} in dialog ${JSON.stringify(dialog)}`);
  assert.equal(await page.evaluate(() => { const m = document.querySelector('#modal-root .modal'); return m.scrollHeight <= m.clientHeight; }), true, 'no scrolling to see it');
  await page.press('#admitFind', 'Enter');
  await page.waitForSelector('#payAmount');
  assert.equal(await page.inputValue('#rateProductId'), 'seed-S011');
  await page.fill('#reason', 'ปอดอักเสบ');
  // A deposit that cannot be read refuses the whole admission.
  await page.fill('#payAmount', 'สามร้อย');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .alert-banner:has-text("ยอดเงิน")');
  assert.equal((await allRecords(page, 'admissions')).length, 0);
  // 300 baht in cash, 500 handed over.
  await page.fill('#payAmount', '300');
  await page.fill('#payTendered', '500');
  assert.equal(await page.textContent('#payChange'), '200.00');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('button:has-text("เพิ่มคำสั่งการรักษา")');
  const [admission] = await allRecords(page, 'admissions');
  const [deposit] = await allRecords(page, 'payments');
  assert.equal(admission.rateProductId, 'seed-S011');
  assert.deepEqual([deposit.billId, deposit.amountSatang, deposit.changeSatang, deposit.method, deposit.deposit],
    [`stay-${admission.id}`, 30000, 20000, 'cash', true]);
  await page.waitForFunction(() => window.__qelNative.calls.some((c) => c.name === 'core.invoke:open_cash_drawer'));
  // The deposit's slip goes to the receipt printer, as a receipt does.
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const slip = await page.evaluate(() => document.querySelector('#print-area .stay-slip')?.innerText ?? '');
  for (const text of ['ใบรับเงินมัดจำค่าพักรักษา', 'ข้าวตู', 'คุณแดง', '300.00', '500.00', '200.00']) assert.ok(slip.includes(text), `${text} in ${slip}`);
  const slipJob = await page.evaluate(() => window.__qelNative.settlePrint(true));
  assert.equal(slipJob.args.printer, 'Receipt');
  assert.equal(slipJob.args.widthMm, 80);
  await page.waitForSelector('#stayMoney:has-text("มัดจำที่รับแล้ว ฿300.00")');

  // An order naming a catalogue medicine (10 baht a tablet), every hour from 20 minutes ago; two doses given.
  await page.click('button:has-text("เพิ่มคำสั่งการรักษา")');
  await page.waitForSelector('#what');
  assert.equal(await page.locator('#ipdProducts option[value="ยาปฏิชีวนะ Amoxicillin"]').count(), 1, 'the catalogue offered for the order');
  await page.fill('#what', 'ยาปฏิชีวนะ Amoxicillin');
  await page.selectOption('#mode', 'every');
  await page.fill('#everyHours', '1');
  const firstAt = await page.evaluate(() => new Intl.DateTimeFormat('en-GB', { timeZone: 'Asia/Bangkok', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
    .format(new Date(Date.now() - 20 * 60000)));
  await page.fill('#firstAt', firstAt);
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('.v14-tchip');
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-task');
  const tasks = await page.locator('.v14-task').count();
  for (let given = 1; given <= 2; given++) {
    await page.click('.v14-task >> nth=0 >> button:has-text("ให้แล้ว")');
    await page.waitForFunction((n) => document.querySelectorAll('.v14-task').length === n, tasks - given);
  }

  // Discharge: one night at the rate and the two tablets, less the deposit.
  await page.click('.v14-cage[data-cage="ICU 1"] button.link');
  await page.click('button:has-text("จำหน่ายกลับบ้าน")');
  await page.waitForSelector('.stay-charges tr[data-product="seed-M003"]');
  assert.deepEqual(await page.$$eval('.stay-charges tbody tr', (rows) => rows.map((r) => r.dataset.product)), ['seed-S011', 'seed-M003']);
  assert.deepEqual([await page.textContent('#stayTotal'), await page.textContent('#stayDeposit'), await page.textContent('#stayDue')],
    ['420.00', '300.00', '120.00']);
  await page.click('#dischargeConfirm');
  // The stay's bill is opened for the cashier to take what is left.
  await page.waitForSelector('#payBalance');
  assert.equal(await page.evaluate(() => location.hash), `#/bills/stay-${admission.id}`);
  const [bill] = await allRecords(page, 'bills');
  assert.deepEqual(bill.lines.map((l) => [l.productId, l.qty, l.amountSatang, l.petId]),
    [['seed-S011', 1, 40000, admission.petId], ['seed-M003', 2, 2000, admission.petId]]);
  assert.deepEqual([bill.no, bill.totalSatang, bill.paidSatang, bill.dueSatang, bill.status], [1, 42000, 30000, 12000, 'due']);
  assert.equal((await allRecords(page, 'admissions'))[0].status, 'out');
  assert.equal(await page.evaluate(async () => (await window.QelApp.store().stockOnHand(['seed-M003'])).products['seed-M003']), 298);
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 12000);
  const receipt = await page.textContent('.receipt');
  assert.match(receipt, /มัดจำ เงินสด/);
  assert.match(receipt, /300\.00/);

  await page.click('#payBalance');
  await page.click('#payBalanceConfirm');
  await page.waitForFunction(async () => (await window.QelApp.store().query('bills', null, null))[0]?.status === 'paid');
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 0);

  // Admitted again with 1,000 baht by transfer and sent home the same day: 600 of it goes back the way it came.
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.click('.v14-cage[data-cage="ICU 1"] button:has-text("รับเข้าพัก")');
  await page.fill('#admitFind', 'ข้าวตู');
  await page.waitForSelector('.cust-drop .cust-opt');
  await page.press('#admitFind', 'Enter');
  await page.fill('#reason', 'ตรวจติดตาม');
  await page.click('[data-method="transfer"]');
  await page.fill('#payAmount', '1000');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('button:has-text("จำหน่ายกลับบ้าน")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  await page.evaluate(() => window.__qelNative.settlePrint(true));
  await page.click('button:has-text("จำหน่ายกลับบ้าน")');
  await page.waitForSelector('#stayRefund');
  assert.deepEqual([await page.textContent('#stayTotal'), await page.textContent('#stayRefund'), await page.inputValue('#stayRefundMethod')],
    ['400.00', '600.00', 'transfer']);
  await page.click('#dischargeConfirm');
  await page.waitForSelector('#billReceipt');
  const second = (await allRecords(page, 'bills')).find((b) => b.no === 2);
  assert.deepEqual([second.totalSatang, second.paidSatang, second.dueSatang, second.status], [40000, 40000, 0, 'paid']);
  const back = await page.evaluate((id) => window.QelApp.store().query('payments', 'billId', { eq: id }), second.id);
  assert.deepEqual(back.map((p) => [p.method, p.amountSatang]).sort((a, b) => b[1] - a[1]), [['transfer', 100000], ['transfer', -60000]]);
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 0);
  assert.match(await page.textContent('.receipt'), /คืนมัดจำ/);

  // That bill voided, the stay is billed again: the next id and number, the 400 it holds carried over.
  await page.keyboard.press('Escape');
  await page.click('#billVoid');
  await page.fill('#voidReason', 'คิดค่าพักผิดอัตรา');
  await page.click('#voidConfirm');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('bills', id))?.status === 'void', second.id);
  await page.evaluate((id) => { location.hash = `#/inpatient/${id}`; }, second.id.slice('stay-'.length));
  await page.waitForSelector('#stayBillAgain');
  assert.match(await page.textContent('#stayMoney'), /มัดจำที่รับแล้ว ฿1,000\.00/);
  await page.click('#stayBillAgain');
  await page.waitForSelector('#dischargeConfirm');
  assert.deepEqual([await page.textContent('#stayTotal'), await page.textContent('#stayDeposit'), await page.textContent('#stayDue')], ['400.00', '400.00', '0.00']);
  await page.click('#dischargeConfirm');
  await page.waitForSelector('#billReceipt');
  assert.equal(await page.evaluate(() => location.hash), `#/bills/${second.id}-2`);
  const third = (await allRecords(page, 'bills')).find((b) => b.id === `${second.id}-2`);
  assert.deepEqual([third.no, third.totalSatang, third.paidSatang, third.dueSatang, third.status], [3, 40000, 40000, 0, 'paid']);
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 0);
  // The stay's page links the bill that stands.
  await page.evaluate((id) => { location.hash = `#/inpatient/${id}`; }, second.id.slice('stay-'.length));
  await page.waitForSelector('#stayBill:has-text("000003")');
  assertNoErrors(rec);
});

test('a further deposit during a stay: taken on the stay\'s page, the drawer opened for cash, its slip printed, the page showing both', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'Office', printers: ['Office', 'Receipt'] } });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณเขียว', pet: 'ถั่วดำ' });
  await page.evaluate(async (pet) => {
    const today = window.QelApp.today();
    await window.QelApp.store().commit([
      { op: 'put', kind: 'meta', record: { id: 'printers', value: { receipt: 'Receipt' } } },
      { op: 'put', kind: 'cages', record: { id: 'c1', name: 'กรง 1', order: 1, active: true } },
      { op: 'put', kind: 'admissions', record: { id: 'A1', petId: pet.id, ownerId: pet.ownerId, cageId: 'c1', status: 'in', admittedAt: Date.now(),
        reason: 'ซึม', diagnosis: '', vetId: '', vetName: '', expectedDays: 0, dischargedAt: 0, rateProductId: '' } },
      { op: 'put', kind: 'payments', record: { billId: 'stay-A1', method: 'transfer', amountSatang: 30000, tenderSatang: 30000, changeSatang: 0,
        date: today, at: Date.now(), deposit: true, admissionId: 'A1' } },
    ]);
  }, pet);
  await page.evaluate(() => { location.hash = '#/inpatient/A1'; });
  await page.waitForSelector('#stayMoney:has-text("มัดจำที่รับแล้ว ฿300.00")');
  await page.click('#stayMoreDeposit');
  await page.fill('#payAmount', 'สองร้อย');
  await page.click('#depositConfirm');
  await page.waitForSelector('#modal-root .field-err, #modal-root .alert-banner');
  assert.equal((await allRecords(page, 'payments')).length, 1, 'nothing written on bad input');
  await page.fill('#payAmount', '200');
  await page.click('#depositConfirm');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  assert.deepEqual(await page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'core.invoke:open_cash_drawer').map((c) => c.args)),
    [{ printer: 'Receipt' }]);
  assert.match(await page.evaluate(() => document.querySelector('#print-area .stay-slip').innerText), /200\.00/);
  await page.evaluate(() => window.__qelNative.settlePrint(true));
  await page.waitForSelector('#stayMoney:has-text("มัดจำที่รับแล้ว ฿500.00")');
  const payments = await allRecords(page, 'payments');
  assert.deepEqual(payments.map((p) => [p.billId, p.method, p.amountSatang, p.deposit]).sort((a, b) => a[2] - b[2]),
    [['stay-A1', 'cash', 20000, true], ['stay-A1', 'transfer', 30000, true]]);
  assertNoErrors(rec);
});

test('a full ward: the stat tiles count every task, the list draws the first ones and the rest when asked, an admission\'s page names the pet\'s present owner', async () => {
  const rec = await openApp({ native: {}, clockAt: bangkokMorning() });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณเก่า', pet: 'ถั่วแดง' });
  // Two stays, an order every hour since 23 hours ago each, one dose given:
  // 24 hours back to 2 hours ahead hold 26 doses per order.
  const stays = await page.evaluate(async (petId) => {
    const store = window.QelApp.store();
    const start = Date.now() - 23 * 3600000 - 60000;
    const changes = [];
    for (const n of [1, 2]) {
      changes.push({ op: 'put', kind: 'cages', record: { id: `c${n}`, name: `กรง ${n}`, order: n, active: true } });
      changes.push({ op: 'put', kind: 'admissions', record: { id: `A${n}`, petId, ownerId: '', cageId: `c${n}`, status: 'in', admittedAt: start,
        reason: 'ซึม', diagnosis: 'ลำไส้อักเสบ', vetId: '', vetName: '', expectedDays: 0, dischargedAt: 0 } });
      changes.push({ op: 'put', kind: 'orders', record: { id: `R${n}`, admissionId: `A${n}`, what: 'สารน้ำ', dose: '', route: 'IV', times: null,
        everyHours: 1, start, end: null, days: 0, note: '', byName: '' } });
    }
    changes.push({ op: 'put', kind: 'administrations', record: { id: `A1|R1|${start}`, admissionId: 'A1', orderId: 'R1', key: String(start),
      due: start, skip: false, note: '', at: start, byName: '' } });
    await store.commit(changes);
    return changes.length;
  }, pet.id);
  assert.equal(stays, 7);
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('.v14-task');
  const tiles = async () => page.$$eval('.v14-stat b', (bs) => bs.map((b) => Number(b.textContent)));
  const [admitted, late, soon] = await tiles();
  assert.equal(admitted, 2);
  assert.equal(late + soon, 2 * 26 - 1);
  assert.equal(await page.locator('.v14-task').count(), 40);
  assert.match(await page.textContent('.v14-more'), /51/);

  await page.click('.v14-more');
  await page.waitForFunction(() => document.querySelectorAll('.v14-task').length === 51);
  assert.equal(await page.locator('.v14-more').count(), 0);
  // A dose given: the list loads again and stays whole.
  await page.click('.v14-task >> nth=0 >> button:has-text("ให้แล้ว")');
  await page.waitForFunction(() => document.querySelectorAll('.v14-task').length === 50);
  assert.deepEqual(await tiles().then(([, l, s]) => l + s), 50);

  // The pet has changed hands since: its page names the owner it has now.
  const { owner: newOwner } = await addPet(page, { owner: 'คุณใหม่', pet: 'ชั่วคราว' });
  await page.evaluate(({ petId, ownerId }) => window.QelApp.store().commit([{ op: 'patch', kind: 'pets', id: petId, set: { ownerId } }]),
    { petId: pet.id, ownerId: newOwner.id });
  await page.click('.v14-cage[data-cage="กรง 1"] button.link');
  await page.waitForSelector('.card-h h3:has-text("คุณใหม่")');
  // Back on the ward, the list draws its first rows again.
  await page.click('button:has-text("กลับ")');
  await page.waitForSelector('.v14-more');
  assert.equal(await page.locator('.v14-task').count(), 40);
  assertNoErrors(rec);
});

// At 10:00: the pet's stay A1 in กรง 1 since an hour ago, its order R1 at
// 10:10, 10:40 and 11:30; and free cages of the names given beside it.
const putStayAtTen = (page, petId, freeCages = []) => page.evaluate(async ({ petId, freeCages }) => {
  const start = Date.now() - 3600000;
  await window.QelApp.store().commit([
    ...['กรง 1', ...freeCages].map((name, n) => ({ op: 'put', kind: 'cages', record: { id: `c${n + 1}`, name, order: n + 1, active: true } })),
    { op: 'put', kind: 'admissions', record: { id: 'A1', petId, ownerId: '', cageId: 'c1', status: 'in', admittedAt: start,
      reason: 'ซึม', diagnosis: '', vetId: '', vetName: '', expectedDays: 0, dischargedAt: 0 } },
    { op: 'put', kind: 'orders', record: { id: 'R1', admissionId: 'A1', what: 'ยา', dose: '', route: 'PO', times: ['10:10', '10:40', '11:30'],
      everyHours: null, start, end: null, days: 0, note: '', byName: '' } },
  ]);
}, { petId, freeCages });

// Leaves the ward for the owners' screen.
const away = async (page) => {
  await page.evaluate(() => window.QelApp.go('owners'));
  await page.waitForSelector('#ownerFind');
};

test('the ward opened again unchanged: drawn at once, its tasks following the clock; a screen opened straight after it never shows the ward', async () => {
  const rec = await openApp({ native: {}, clockAt: bangkokMorning() });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณนิด', pet: 'มะปราง' });
  // At 10:00, an order at 10:10, 10:40 and 11:30.
  await putStayAtTen(page, pet.id);
  const tiles = async () => page.$$eval('.v14-stat b', (bs) => bs.map((b) => Number(b.textContent)));
  // Opens the ward, noting whether "loading" showed on the way.
  const openWard = () => page.evaluate(() => new Promise((resolve) => {
    let loadingShown = false;
    const watch = new MutationObserver(() => {
      loadingShown ||= !!document.querySelector('#content .screen-loading');
      if (document.querySelector('#content .v14-stats')) { watch.disconnect(); resolve(loadingShown); }
    });
    watch.observe(document.getElementById('root'), { childList: true, subtree: true });
    window.QelApp.go('inpatient');
  }));
  await page.evaluate(() => window.QelApp.go('inpatient'));
  await page.waitForSelector('.v14-stats');
  assert.deepEqual(await tiles(), [1, 0, 3]);
  await away(page);
  // 10:30: the 10:10 dose is late; the ward has not changed and is drawn without a "loading" step.
  await page.clock.fastForward('30:00');
  assert.equal(await openWard(), false);
  assert.deepEqual(await tiles(), [1, 1, 2]);
  // 12:30, beyond what was worked out at 10:00: every dose late.
  await away(page);
  await page.clock.fastForward('02:00:00');
  assert.equal(await openWard(), false);
  assert.deepEqual(await tiles(), [1, 3, 0]);
  assert.equal(await page.locator('.v14-task.late').count(), 3);
  // A dose given changes the ward: the list drops it.
  await page.click('.v14-task >> nth=0 >> button:has-text("ให้แล้ว")');
  await page.waitForFunction(() => document.querySelectorAll('.v14-task').length === 2);
  await away(page);
  assert.equal(await openWard(), false);
  assert.deepEqual(await tiles(), [1, 2, 0]);

  // Another screen opened straight after the ward was drawn from memory
  // shows its "loading" (or itself), never the ward under its address.
  await away(page);
  const shown = await page.evaluate(async () => {
    window.QelApp.go('inpatient');
    for (let i = 0; i < 1000 && !document.querySelector('#content .v14-stats'); i++) await null;
    const wardDrawn = !!document.querySelector('#content .v14-stats');
    window.QelApp.go('owners');
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { wardDrawn, wardAfter: !!document.querySelector('#content .v14-stats') };
  });
  assert.deepEqual(shown, { wardDrawn: true, wardAfter: false });
  assertNoErrors(rec);
});

test('the ward opened again after time elsewhere shows what changed meanwhile, as the one now signed in may act on it', async () => {
  const rec = await openApp({ native: {}, clockAt: bangkokMorning() });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณต้อม', pet: 'ข้าวปั้น' });
  // At 10:00, one stay in กรง 1 with doses at 10:10, 10:40 and 11:30; กรง 2 free.
  await putStayAtTen(page, pet.id, ['กรง 2']);
  const ward = () => page.evaluate(() => {
    const content = document.getElementById('content');
    const texts = (selector) => [...content.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      blocks: [...content.children].map((e) => e.className),
      tiles: texts('.v14-stat b').map(Number),
      tasks: [...content.querySelectorAll('.v14-task')].map((e) => e.dataset.task),
      cages: [...content.querySelectorAll('.v14-cage')].map((e) => `${e.dataset.cage}${e.classList.contains('free') ? ' free' : ''}`),
      buttons: texts('button.btn'),
    };
  });
  await page.evaluate(() => window.QelApp.go('inpatient'));
  await page.waitForSelector('.v14-task');
  const first = await ward();
  assert.deepEqual(first.blocks, ['v14-stats', 'stack']);
  assert.deepEqual(first.tiles, [1, 0, 3]);
  assert.equal(first.tasks.length, 3);
  assert.deepEqual(first.cages, ['กรง 1', 'กรง 2 free']);
  assert.deepEqual(first.buttons.filter((b) => b !== 'ข้าม'), ['ให้แล้ว', 'ให้แล้ว', 'ให้แล้ว', 'เพิ่มกรง', 'รับเข้าพัก']);

  // Elsewhere: the first dose is given, a cage is added, a nurse signs in and the clock moves to 11:00.
  await away(page);
  await page.evaluate(async (doseId) => {
    const key = doseId.split('|')[2];
    const { saved } = await window.QelApp.store().commit([
      { op: 'put', kind: 'administrations', record: { id: doseId, admissionId: 'A1', orderId: 'R1', key, due: Number(key), skip: false,
        note: '', at: Date.now(), byName: '' } },
      { op: 'put', kind: 'cages', record: { id: 'c3', name: 'กรง 3', order: 3, active: true } },
      { op: 'put', kind: 'users', record: { name: 'พยาบาลบี', role: 'nurse', active: true, pin: '1357' } },
    ]);
    await window.QelApp.startSession(saved[2]);
  }, first.tasks[0]);
  await page.clock.fastForward('01:00:00');
  await away(page);
  await page.evaluate(() => window.QelApp.go('inpatient'));
  await page.waitForFunction(() => document.querySelectorAll('#content .v14-cage').length === 3);
  const later = await ward();
  assert.deepEqual(later.blocks, ['v14-stats', 'stack']);
  // 10:40 is late by 11:00; the nurse marks doses but neither admits nor adds cages.
  assert.deepEqual(later.tiles, [1, 1, 1]);
  assert.deepEqual(later.tasks, first.tasks.slice(1));
  assert.equal(await page.locator('.v14-task.late').count(), 1);
  assert.deepEqual(later.cages, ['กรง 1', 'กรง 2 free', 'กรง 3 free']);
  assert.deepEqual(later.buttons.filter((b) => b !== 'ข้าม'), ['ให้แล้ว', 'ให้แล้ว']);
  assertNoErrors(rec);
});

test('an order edited in its dose keeps its times; new times bringing a dose within the interval of one given ask first', async () => {
  const day = new Date(Date.now() + 7 * 3600000).toISOString().slice(0, 10);
  const at = (time) => Date.parse(`${day}T${time}:00+07:00`);
  const rec = await openApp({ native: {}, clockAt: new Date(at('10:40')) });
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณส้ม', pet: 'มะขาม' });
  await page.evaluate(async ({ pet, start }) => {
    await window.QelApp.store().commit([
      { op: 'put', kind: 'cages', record: { id: 'c1', name: 'กรง 1', order: 1, active: true } },
      { op: 'put', kind: 'admissions', record: { id: 'A1', petId: pet.id, ownerId: pet.ownerId, cageId: 'c1', status: 'in', admittedAt: start - 3600000,
        reason: 'ซึม', diagnosis: '', vetId: '', vetName: '', expectedDays: 0, dischargedAt: 0 } },
      { op: 'put', kind: 'orders', record: { id: 'O1', admissionId: 'A1', what: 'Amoxicillin', dose: '1 เม็ด', route: 'PO', times: null,
        everyHours: 8, start, end: null, days: 0, note: '', byName: '' } },
      { op: 'put', kind: 'administrations', record: { id: `A1|O1|${start}`, admissionId: 'A1', orderId: 'O1', key: String(start),
        due: start, skip: false, note: '', at: start + 60000, byName: 'หมอเอ' } },
    ]);
  }, { pet, start: at('10:15') });
  await page.evaluate(() => { location.hash = '#/inpatient/A1'; });
  await page.click('[data-order="O1"] button:has-text("แก้ไข")');
  // The form shows the order's own first time, not the next full hour.
  assert.equal(await page.inputValue('#firstAt'), '10:15');
  await page.fill('#dose', '2 เม็ด');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  const orders = () => page.evaluate(() => window.QelApp.store().query('orders', 'admissionId', { eq: 'A1' }));
  const changed = (await orders()).find((o) => o.replaces === 'O1');
  assert.deepEqual([changed.dose, changed.start], ['2 เม็ด', at('18:15')], 'the next dose stays at 18:15');

  // The first time moved to 11:00 (typed as 1100): 45 minutes after the 10:15 dose given, less than 8 hours.
  await page.click(`[data-order="${changed.id}"] button:has-text("แก้ไข")`);
  assert.equal(await page.inputValue('#firstAt'), '18:15');
  await page.fill('#firstAt', '1100');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .alert-banner:has-text("ยังไม่ได้บันทึก")');
  assert.match(asked, /10:15/);
  assert.match(asked, /11:00/);
  assert.match(asked, /45 นาที/);
  assert.equal((await orders()).length, 2, 'nothing saved');
  page.once('dialog', (d) => d.accept());
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  const moved = (await orders()).find((o) => o.replaces === changed.id);
  assert.equal(moved.start, at('11:00'));
  assertNoErrors(rec);
});
