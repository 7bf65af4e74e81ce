// The point of sale in headless Chromium, on the built page with the
// stand-in for the shell's interface object (which records print_silent and
// open_cash_drawer): the catalogue seeded at the first start, a sale with
// discounts and a part payment, the receipt printed, the drawer opened and a
// printer failure shown as the program gave it, a held cart, the balance
// paid later and a void that puts the stock back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, allRecords, assertNoErrors, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();

const stockOf = (page, productId) => page.evaluate(async (id) => (await window.QelApp.store().stockOnHand([id])).products[id], productId);
const calls = (page, name) => page.evaluate((n) => window.__qelNative.calls.filter((c) => c.name === `core.invoke:${n}`).map((c) => c.args), name);
const card = (page, id) => page.click(`.drugcard[data-product="${id}"]`);

test('a sale with discounts and a part payment, its receipt and drawer, a held cart, the balance paid later and a void', async () => {
  const rec = await clinicApp.openSignedIn({ native: { defaultPrinter: 'Office', printers: ['Office', 'Receipt 80'] } }, { clinic: 'คลินิกขายดี' });
  const { page } = rec;
  // The starter catalogue was seeded at the first start, once.
  await page.waitForFunction(async () => (await window.QelApp.store().count('products')) === window.SEED_CATALOG.length);
  assert.equal(await stockOf(page, 'seed-M001'), 200);
  const { owner } = await addPet(page, { owner: 'คุณสมหญิง', pet: 'มะลิ' });
  await page.evaluate(async () => {
    const S = window.QelApp.store();
    const p = await S.get('products', 'seed-M001');
    await S.commit([
      { op: 'patch', kind: 'products', id: p.id, base: p.rev, set: { barcodes: ['8850001112223'],
        drug: { dose: '1', doseUnit: 'เม็ด', frequency: '1', meal: 'after', timing: { m: true }, warnings: 'ให้ครั้งเดียว' } } },
      { op: 'put', kind: 'meta', record: { id: 'printers', value: { receipt: 'Receipt 80' } } },
    ]);
  });

  await page.evaluate(() => { location.hash = '#/pos'; });
  await page.waitForSelector('.pos .drugcard');
  // The customer and the pet the lines are for.
  await page.fill('#posCustomer', 'มะลิ');
  await page.click('.cust-opt:has-text("มะลิ")');
  await page.waitForSelector('.pos-pet.on');
  // A scanned barcode adds its product; two more clicks make three.
  await page.fill('#posSearch', '8850001112223');
  await page.press('#posSearch', 'Enter');
  await page.waitForSelector('.citem');
  await page.fill('#posSearch', '');
  await card(page, 'seed-M001');
  await card(page, 'seed-M001');
  await card(page, 'seed-S001');
  assert.equal(await page.locator('.citem').count(), 2);
  assert.equal(await page.locator('.citem').first().locator('.qn').inputValue(), '3');
  // 10 % off the examination, 10 baht off the bill: 90 + 180 - 10.
  await page.locator('.citem').nth(1).locator('.disc-inp').fill('10%');
  await page.locator('.citem').nth(1).locator('.disc-inp').dispatchEvent('change');
  await page.fill('#posBillDiscount', '10');
  await page.dispatchEvent('#posBillDiscount', 'change');
  await page.waitForFunction(() => document.querySelector('#posTotal')?.textContent === '260.00');

  // Cash: 200 of it paid, 500 handed over; 60 left on the owner's account.
  await page.click('#posPay');
  await page.fill('#payAmount', '200');
  await page.fill('#payTendered', '500');
  assert.equal(await page.textContent('#payChange'), '300.00');
  await page.waitForSelector('#payLeft:has-text("60.00")');
  await page.click('#payConfirm');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const [bill] = await allRecords(page, 'bills');
  assert.deepEqual([bill.no, bill.totalSatang, bill.paidSatang, bill.dueSatang, bill.status], [1, 26000, 20000, 6000, 'due']);
  assert.deepEqual(bill.lines.map((l) => [l.productId, l.qty, l.amountSatang, l.petId !== null]), [['seed-M001', 3, 8667, true], ['seed-S001', 1, 17333, true]]);
  assert.equal(await stockOf(page, 'seed-M001'), 197);
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 6000);
  // The drawer opened on the receipt printer; the receipt goes there at 80 mm, as high as it is.
  assert.deepEqual(await calls(page, 'open_cash_drawer'), [{ printer: 'Receipt 80' }]);
  const printed = await page.evaluate(() => document.querySelector('#print-area .prcp')?.innerText ?? '');
  for (const text of ['คลินิกขายดี', 'ยาถ่ายพยาธิ', '260.00', '60.00', '000001']) assert.ok(printed.includes(text), `${text} in ${printed}`);
  const job = await page.evaluate(() => window.__qelNative.settlePrint(false, 'ไม่พบเครื่องพิมพ์ "Receipt 80" ในเครื่องนี้'));
  assert.equal(job.args.printer, 'Receipt 80');
  assert.equal(job.args.widthMm, 80);
  assert.ok(job.args.heightMm > 40 && job.args.heightMm < 300, `height ${job.args.heightMm}`);
  // The program's failure text shown as it came; the bill stays saved.
  await page.waitForSelector('.modal .rc-detail:has-text("ไม่พบเครื่องพิมพ์ \\"Receipt 80\\" ในเครื่องนี้")');
  assert.equal((await allRecords(page, 'bills')).length, 1);
  // Saved as a PDF below Documents.
  await page.click('#receiptPdf');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const pdfJob = await page.evaluate(() => window.__qelNative.settlePrint(true));
  assert.equal(pdfJob.args.pdf, '/home/clinic/Documents/Quelvane/receipts/receipt-000001.pdf');
  await page.waitForSelector('.modal .rc-detail:has-text("receipt-000001.pdf")');
  // The drug labels of the bill: its medicine line only, the examination has none.
  await page.click('#receiptLabels');
  await page.waitForSelector('.label-preview .plabel');
  assert.equal(await page.locator('.label-preview .plabel').count(), 1);
  assert.ok((await page.textContent('.label-preview .plabel')).includes('ให้ครั้งเดียว'));
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.label-preview'));
  await page.waitForSelector('.modal .receipt');
  await page.keyboard.press('Escape');

  // A held cart: put away and taken back, on the same screen.
  await page.waitForFunction(() => document.querySelectorAll('.citem').length === 0);
  await card(page, 'seed-V001');
  await page.click('#posHold');
  await page.waitForSelector('.v17-hold [data-held]');
  assert.equal(await page.locator('.citem').count(), 0);
  assert.equal((await allRecords(page, 'heldCarts')).length, 1);
  await page.click('.v17-hold [data-held]');
  await page.waitForSelector('.citem');
  assert.equal((await allRecords(page, 'heldCarts')).length, 0);
  await page.click('#posClear');
  await page.click('#posClearConfirm');

  // The day's list: the bill with its balance due, the day's total.
  await page.evaluate(() => { location.hash = '#/bills'; });
  await page.waitForSelector(`tr[data-bill="${bill.id}"] .due-chip:has-text("60.00")`);
  assert.equal(await page.textContent('.totrow.grand span:last-child'), '260.00');

  // The balance paid later, by transfer: the PromptPay code for the amount (no id set: told so).
  await page.evaluate((id) => { location.hash = `#/bills/${id}`; }, bill.id);
  await page.click('#payBalance');
  await page.click('[data-method="transfer"]');
  await page.waitForSelector('.modal :text("ยังไม่ได้ตั้งหมายเลขพร้อมเพย์")');
  // Enter in the amount pays nothing either.
  await page.press('#payAmount', 'Enter');
  await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 500); }));
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('bills', id), bill.id)).status, 'due');
  await page.click('#payBalanceConfirm');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('bills', id)).status === 'paid', bill.id);
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id)).creditSatang, 0);

  // Void: the bill stays, marked void, and the stock goes back.
  await page.waitForSelector('#billVoid');
  await page.click('#billVoid');
  await page.click('#voidConfirm');
  await page.waitForSelector('.modal [role=alert]:has-text("เหตุผล")');
  await page.fill('#voidReason', 'ลูกค้าเปลี่ยนใจ');
  // Enter in the reason voids nothing: only the button does.
  await page.press('#voidReason', 'Enter');
  await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 500); }));
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('bills', id), bill.id)).status, 'paid');
  assert.equal(await page.isVisible('#voidConfirm'), true, 'the void dialog stays open');
  await page.click('#voidConfirm');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('bills', id)).status === 'void', bill.id);
  assert.equal(await stockOf(page, 'seed-M001'), 200);
  assert.equal((await allRecords(page, 'payments')).length, 2);
  // The day's list shows the bill as it is now: voided, out of the day's total.
  await page.click('a[href="#/bills"]');
  await page.waitForSelector(`tr[data-bill="${bill.id}"] .v17-tchip.bad`);
  assert.equal(await page.locator(`tr[data-bill="${bill.id}"] .due-chip`).count(), 0);
  assert.equal(await page.textContent('.totrow.grand span:last-child'), '0.00');
  assertNoErrors(rec);
});

test('a transfer shows the PromptPay code of the clinic\'s id and the amount; selling beyond the stock asks first', async () => {
  const rec = await clinicApp.openSignedIn({ native: { defaultPrinter: 'Office', printers: ['Office'] } }, { clinic: 'คลินิก' });
  const { page } = rec;
  await page.waitForFunction(async () => (await window.QelApp.store().count('products')) > 0);
  await page.evaluate(() => window.QelApp.store().commit([
    { op: 'put', kind: 'meta', record: { id: 'sale', value: { drawerOnCash: false, promptPayId: '0812345678' } } },
    { op: 'put', kind: 'products', record: { id: 'pkg-1', name: 'ชุดถ่ายพยาธิ', category: 'controlled', unit: 'ชุด', priceSatang: 5000, type: 'package',
      barcodes: [], reorderLevel: 0, drug: null, register: '', items: [{ productId: 'seed-M001', qty: 2 }], retired: false } },
  ]));
  await page.evaluate(() => { location.hash = '#/pos'; });
  await page.waitForSelector('.pos .drugcard');
  // A package: one line at its price, what it holds shown with it, its items' stock taken.
  await page.click('.pkg-btn[data-product="pkg-1"]');
  assert.match(await page.textContent('.citem .pkg-card'), /ยาถ่ายพยาธิ.*\s*× 2/);
  await card(page, 'seed-V005'); // 15 in stock
  await page.locator('.citem .qn').nth(1).fill('16');
  await page.locator('.citem .qn').nth(1).dispatchEvent('change');
  await page.click('#posPay');
  await page.click('[data-method="transfer"]');
  const payload = await page.getAttribute('.modal .pp-qr', 'data-payload');
  assert.match(payload, /^000201010212.*0066812345678.*5802TH5407\d*7250\.00/);
  await page.click('#payConfirm');
  await page.waitForSelector('#payConfirmOver');
  assert.equal((await allRecords(page, 'bills')).length, 0, 'nothing saved before the confirmation');
  await page.click('#payConfirmOver');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const [bill] = await allRecords(page, 'bills');
  assert.deepEqual(bill.overStock, [{ productId: 'seed-V005', qty: 1 }]);
  assert.equal(await stockOf(page, 'seed-V005'), -1);
  assert.equal(await stockOf(page, 'seed-M001'), 198);
  // No cash, and the drawer setting is off: the drawer stays shut.
  assert.deepEqual(await calls(page, 'open_cash_drawer'), []);
  await page.evaluate(() => window.__qelNative.settlePrint(true));
  await page.waitForSelector('.modal [data-tone="ok"]');
  assertNoErrors(rec);
});
