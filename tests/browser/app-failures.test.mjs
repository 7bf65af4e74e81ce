// Failures shown where the user acted, in Thai: the computer's print system
// not running (every print and the drawer), the receipt still saved as PDF,
// the drawer left off until a receipt printer is chosen, and a sale whose
// reads fail (the main PC out of reach) said in the payment dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
const PRINT_SYSTEM_DOWN = 'อ่านรายชื่อเครื่องพิมพ์ไม่ได้: Bad file descriptor (0x00000009)';
const SAID = 'ระบบการพิมพ์ของคอมเครื่องนี้ไม่ทำงาน';

test('no print system running: prints and the printer lists say so in Thai and what to do, a PDF is still written, the drawer waits for a receipt printer', async () => {
  const rec = await clinicApp.openSignedIn({ native: { printersError: PRINT_SYSTEM_DOWN } }, { clinic: 'คลินิกไม่มีเครื่องพิมพ์' });
  const { page } = rec;
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForSelector('#receiptPrinter');
  // The receipt printer's list and the label printer's: the print system named, the engine's words not.
  await page.waitForSelector(`.field-err:has-text("${SAID}")`);
  const texts = await page.evaluate(() => document.querySelector('.content').innerText);
  assert.ok(!texts.includes('Bad file descriptor'), texts);
  assert.match(texts, /บันทึกเป็น PDF/);
  // The drawer is off, and cannot be switched on, until a receipt printer is chosen.
  assert.equal(await page.isDisabled('#drawerOnCash'), true);
  assert.equal(await page.isChecked('#drawerOnCash'), false);
  await page.waitForSelector('#drawerNeedsPrinter');

  // A print (the fridge's month): said beside where it was asked for.
  await page.evaluate(() => { location.hash = '#/fridge'; });
  await page.click('button:has-text("พิมพ์บันทึกเดือนนี้")');
  await page.waitForSelector(`.notice:has-text("${SAID}")`);
  assert.equal(await page.evaluate(() => window.__qelNative.pendingPrints()), 0);

  // A PDF needs no printer: written below Documents with the print system down.
  const asked = page.evaluate(() => window.QelApp.service('print')({ view: () => document.createTextNode('x'), kind: 'receipt',
    widthMm: 80, heightMm: 100, pdf: '/home/clinic/Documents/Quelvane/receipts/receipt-000001.pdf' }));
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const job = await page.evaluate(() => window.__qelNative.settlePrint(true, 'pdf:/home/clinic/Documents/Quelvane/receipts/receipt-000001.pdf'));
  assert.equal(job.args.pdf, '/home/clinic/Documents/Quelvane/receipts/receipt-000001.pdf');
  await asked;
  assertNoErrors(rec);
});

test('a receipt printer chosen: the drawer may be switched on; without one a cash sale opens no drawer', async () => {
  const rec = await clinicApp.openSignedIn({ native: { defaultPrinter: 'Office', printers: ['Office', 'Receipt 80'] } }, { clinic: 'คลินิกลิ้นชัก' });
  const { page } = rec;
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForSelector('#drawerOnCash');
  assert.equal(await page.isDisabled('#drawerOnCash'), true);
  await page.selectOption('#receiptPrinter', 'Receipt 80');
  await page.waitForFunction(() => !document.querySelector('#drawerOnCash').disabled);
  assert.equal(await page.isChecked('#drawerOnCash'), true);
  await page.click('#saleSettingsSave');
  await page.waitForFunction(async () => (await window.QelApp.store().get('meta', 'printers'))?.value?.receipt === 'Receipt 80');
  assertNoErrors(rec);
});

test('a sale whose reads fail (the main PC out of reach) says so beside the pay button and keeps the dialog', async () => {
  const rec = await clinicApp.openSignedIn({ native: { defaultPrinter: 'Office', printers: ['Office'] } }, { clinic: 'คลินิกสาขา' });
  const { page } = rec;
  await page.waitForFunction(async () => (await window.QelApp.store().count('products')) === window.SEED_CATALOG.length);
  await page.evaluate(() => { location.hash = '#/pos'; });
  await page.waitForSelector('.pos .drugcard');
  await page.click('.drugcard[data-product="seed-M001"]');
  await page.click('#posPay');
  await page.waitForSelector('#payConfirm');
  // From here on the records are out of reach, as a second PC's are with its main PC down.
  await page.evaluate(() => {
    const real = window.QelStore;
    const offline = () => Promise.reject(Object.assign(new Error('ติดต่อคอมหลักไม่ได้ — ลองอีกครั้ง'), { code: 'OFFLINE' }));
    window.QelStore = { ...real, as: (p) => ({ ...real.as(p), stockOnHand: offline, getMany: offline, commit: offline }) };
  });
  await page.click('#payConfirm');
  await page.waitForSelector('#modal-root .alert-banner:has-text("ติดต่อคอมหลักไม่ได้")');
  assert.equal(await page.isDisabled('#payConfirm'), false, 'the button is ready for another try');
  assertNoErrors(rec);
});

test('the records out of reach: a form that reads before it opens says so where it was clicked; the fridge\'s save says so beside its button', async () => {
  const rec = await clinicApp.openSignedIn({ native: {} }, { clinic: 'คลินิกสาขา' });
  const { page } = rec;
  await page.evaluate(() => { location.hash = '#/inpatient'; });
  await page.waitForSelector('button:has-text("เพิ่มกรง")');
  await page.evaluate(() => { location.hash = '#/fridge'; });
  await page.waitForSelector('#fridge-am');
  const goOffline = () => page.evaluate(() => {
    const real = window.QelStore;
    const offline = () => Promise.reject(Object.assign(new Error('ติดต่อคอมหลักไม่ได้ — ลองอีกครั้ง'), { code: 'OFFLINE' }));
    window.__realStore = real;
    window.QelStore = { ...real, as: (p) => ({ ...real.as(p), get: offline, getMany: offline, query: offline, commit: offline }) };
  });
  await goOffline();
  await page.fill('#fridge-am', '5');
  await page.click('.content button[type=submit]');
  await page.waitForSelector('.content .alert-banner:has-text("ติดต่อคอมหลักไม่ได้")');
  // Back on line for the screen to load, then off again before the click.
  await page.evaluate(() => { window.QelStore = window.__realStore; location.hash = '#/inpatient'; });
  await page.waitForSelector('button:has-text("เพิ่มกรง")');
  await goOffline();
  await page.click('button:has-text("เพิ่มกรง")');
  await page.waitForSelector('.notice:has-text("ติดต่อคอมหลักไม่ได้")');
  assert.equal(await page.locator('#modal-root .modal').count(), 0);
  assertNoErrors(rec);
});
