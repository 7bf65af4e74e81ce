// The clinic's care screens in headless Chromium, on the built page with the
// stand-in for the shell's interface object: the vaccine fridge's log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, allRecords, assertNoErrors, errorOf, today, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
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

test('reminders: due and overdue doses and tomorrow\'s appointments, filters, done, the count, the LINE button copying where links may not open', async () => {
  const rec = await openApp({ native: {} });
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
    await window.QelStore.commit([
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
  assert.equal(await page.locator('.v13-row').count(), 1);
  await page.evaluate(() => { window.__copied = []; navigator.clipboard.writeText = async (text) => { window.__copied.push(text); }; });
  // open_url is not among the stand-in's commands: the message is copied instead.
  await page.click('.v13-row .v13-line');
  await page.waitForFunction(() => window.__copied.length === 1);
  const message = await page.evaluate(() => window.__copied[0]);
  assert.match(message, /คุณมานี/);
  assert.match(message, /ส้มโอ/);
  assert.match(message, /10:30/);
  assert.match(message, /ตัดไหม/);
  const calls = await page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'core.invoke:open_url'));
  assert.equal(calls.length, 1);
  assert.equal(new URL(calls[0].args.url).searchParams.get('text'), message);

  await page.click('.v13-row button:has-text("เตือนแล้ว")');
  await page.waitForFunction(() => document.querySelector('.navi .v13-count')?.textContent === '3');
  assert.equal(await page.locator('.v13-row').count(), 0);
  await page.click('.v13-chip:has-text("เตือนแล้ว")');
  assert.equal(await page.locator('.v13-row.done').count(), 1);
  assertNoErrors(rec);
});
