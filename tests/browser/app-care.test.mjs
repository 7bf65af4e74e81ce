// The clinic's care screens in headless Chromium, on the built page with the
// stand-in for the shell's interface object: the vaccine fridge's log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { allRecords, assertNoErrors, errorOf, today, useClinicApp } from './lib/clinic-app.mjs';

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
