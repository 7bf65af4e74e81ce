// The point of sale as the front desk meets it, in headless Chromium on the
// built page with the stand-in for the shell's interface object: packages
// that sell their items, the veterinarian on the bill, the pet's bill lines
// on its page, a cart that starts clean, a void that says what goes back,
// and a receipt a crash kept from printing offered at the next sign-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, allRecords, assertNoErrors, openPet, signIn, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
const NATIVE = { native: { defaultPrinter: 'Office', printers: ['Office'] } };

const stockOf = (page, productId) => page.evaluate(async (id) => (await window.QelApp.store().stockOnHand([id])).products[id], productId);
const card = (page, id) => page.click(`.drugcard[data-product="${id}"]`);
const seeded = (page) => page.waitForFunction(async () => (await window.QelApp.store().count('products')) === window.SEED_CATALOG.length);
const openPos = async (page) => {
  await page.evaluate(() => { location.hash = '#/pos'; });
  await page.waitForSelector('.pos .drugcard');
};
const change = async (page, selector, value) => {
  await page.fill(selector, value);
  await page.dispatchEvent(selector, 'change');
};
// Pays the cart in full by `method` and waits for its receipt to be sent to the printer.
async function payInFull(page, method = 'cash') {
  const printsBefore = await page.evaluate(() => window.__qelNative.pendingPrints());
  await page.click('#posPay');
  await page.click(`[data-method="${method}"]`);
  await page.click('#payConfirm');
  await page.waitForFunction((n) => window.__qelNative.pendingPrints() === n + 1, printsBefore);
}
async function closeReceipt(page) {
  await page.evaluate(() => window.__qelNative.settlePrint(true));
  await page.waitForSelector('.modal [data-tone="ok"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
}
// Seed medicine M001 carries a drug label's details: it is a medicine.
const makeMedicine = (page) => page.evaluate(async () => {
  const S = window.QelApp.store();
  const p = await S.get('products', 'seed-M001');
  await S.commit([{ op: 'patch', kind: 'products', id: p.id, base: p.rev, set: {
    drug: { dose: '1', doseUnit: 'เม็ด', frequency: '1', meal: 'after', timing: { m: true }, warnings: '' } } }]);
});

test('a package is made with its items in the product form, sells as one line that moves each item\'s stock, and counts once in the day\'s sales', async () => {
  const rec = await clinicApp.openSignedIn(NATIVE, { clinic: 'คลินิกแพ็กเกจ' });
  const { page } = rec;
  await seeded(page);
  await page.evaluate(() => { location.hash = '#/products'; });
  await page.click('#productNew');
  await page.fill('.modal #name', 'ชุดถ่ายพยาธิพร้อมตรวจ');
  await page.fill('.modal #price', '250');
  await page.selectOption('.modal #type', 'package');
  await page.waitForSelector('.modal .pkg-items');
  // A package without items is refused beside its list.
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('#items-err:has-text("อย่างน้อยหนึ่งรายการ")');
  await page.click('#pkgAddItem');
  await page.click('#pkgAddItem');
  const rows = page.locator('.modal .pkg-item-row');
  await rows.nth(0).locator('select').selectOption('seed-M001');
  await rows.nth(0).locator('input').fill('2');
  await rows.nth(1).locator('select').selectOption('seed-S001');
  // A quantity that cannot be read is refused.
  await rows.nth(1).locator('input').fill('0');
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('#items-err:has-text("จำนวนมากกว่า 0")');
  await rows.nth(1).locator('input').fill('1');
  // No package is offered as an item of a package.
  assert.equal(await rows.nth(0).locator('option[value="seed-M001"]').count(), 1);
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  const pkg = (await allRecords(page, 'products')).find((p) => p.name === 'ชุดถ่ายพยาธิพร้อมตรวจ');
  assert.equal(pkg.type, 'package');
  assert.deepEqual(pkg.items, [{ productId: 'seed-M001', qty: 2 }, { productId: 'seed-S001', qty: 1 }]);
  // Opened again, the form shows what it holds.
  await page.click(`[data-product="${pkg.id}"] button:has-text("แก้ไข")`);
  await page.waitForSelector('.modal .pkg-item-row');
  assert.deepEqual(await page.$$eval('.modal .pkg-item-row input', (els) => els.map((e) => e.value)), ['2', '1']);
  assert.equal(await page.locator('.modal .pkg-item-row select option[value="' + pkg.id + '"]').count(), 0, 'not an item of itself');
  await page.keyboard.press('Escape');

  // Sold twice over: one cart line at the package's price, its goods taken from the stock.
  await openPos(page);
  await page.click(`.pkg-btn[data-product="${pkg.id}"]`);
  await page.click(`.pkg-btn[data-product="${pkg.id}"]`);
  assert.equal(await page.locator('.citem').count(), 1);
  assert.match(await page.textContent('.citem .pkg-card'), /ยาถ่ายพยาธิ[^×]*× 4/);
  await page.waitForFunction(() => document.querySelector('#posTotal')?.textContent === '500.00');
  await payInFull(page);
  const [bill] = await allRecords(page, 'bills');
  assert.deepEqual(bill.lines.map((l) => [l.productId, l.qty, l.amountSatang]), [[pkg.id, 2, 50000]]);
  assert.equal(await stockOf(page, 'seed-M001'), 196);
  const moved = (await allRecords(page, 'movements')).filter((m) => m.billId === bill.id);
  assert.deepEqual(moved.map((m) => [m.productId, m.qty]), [['seed-M001', -4]]);
  await closeReceipt(page);

  // The day's sales count the package once: its price, not its items' too.
  await page.evaluate(() => { location.hash = '#/reports'; });
  await page.waitForSelector('.prep table');
  const firstTable = await page.$$eval('.prep table', (tables) => tables.map((t) => t.innerText));
  assert.match(firstTable[0], /500\.00/);
  assert.doesNotMatch(firstTable.join('\n'), /260\.00|760\.00|1,000\.00/);
  assertNoErrors(rec);
});

test('the veterinarian on the bill: the vet of the pet\'s visit today, else the signed-in vet, or one picked; the report names them; the pet\'s page lists its bill lines, medicines first', async () => {
  const rec = await clinicApp.openSignedIn(NATIVE, { clinic: 'คลินิกหมอ' });
  const { page } = rec;
  await seeded(page);
  await makeMedicine(page);
  const { pet, owner } = await addPet(page, { owner: 'คุณมานี', pet: 'ถั่วแดง' });
  const [vetB, vetC] = await page.evaluate(async () => (await window.QelApp.store().commit([
    { op: 'put', kind: 'users', record: { name: 'หมอบี', role: 'vet', active: true, pin: '1357' } },
    { op: 'put', kind: 'users', record: { name: 'หมอซี', role: 'vet', active: true, pin: '2468' } },
  ])).saved);
  await page.evaluate(async ({ petId, ownerId, vetId }) => window.QelApp.store().commit([{ op: 'put', kind: 'visits', record: {
    petId, ownerId, date: window.QelApp.today(), at: Date.now(), weightKg: 4, tempC: 38.5, symptoms: 'ไอ', diagnosis: '', treatment: '',
    vetId, vetName: 'หมอบี', meds: [], labs: [] } }]), { petId: pet.id, ownerId: owner.id, vetId: vetB.id });

  await openPos(page);
  // The owner at the desk is no vet: nobody is offered until the pet is picked.
  assert.equal(await page.inputValue('#posVet'), '');
  await page.fill('#posCustomer', 'ถั่วแดง');
  await page.click('.cust-opt:has-text("ถั่วแดง")');
  await page.waitForSelector('.pos-pet.on');
  await page.waitForFunction((id) => document.querySelector('#posVet')?.value === id, vetB.id);
  await card(page, 'seed-S001');
  await card(page, 'seed-M001');
  await payInFull(page);
  const [first] = await allRecords(page, 'bills');
  assert.equal(first.vetId, vetB.id);
  // The next sale starts clean: no customer picked, nothing left typed in the box.
  await page.waitForSelector('#posCustomer');
  assert.equal(await page.inputValue('#posCustomer'), '');
  assert.equal(await page.locator('.pos-owner').count(), 0);
  await closeReceipt(page);
  await page.fill('#posCustomer', '08');
  await page.keyboard.type('1');
  assert.equal(await page.inputValue('#posCustomer'), '081', 'typed into an empty box');

  // A vet signed in is offered for a sale without a pet; another one may be picked by hand.
  await page.evaluate((u) => window.QelApp.startSession(u), vetC);
  await openPos(page);
  await page.waitForFunction((id) => document.querySelector('#posVet')?.value === id, vetC.id);
  await card(page, 'seed-S001');
  await page.selectOption('#posVet', vetB.id);
  await payInFull(page, 'card');
  await closeReceipt(page);
  await card(page, 'seed-S001');
  await payInFull(page, 'card');
  await closeReceipt(page);
  const bills = (await allRecords(page, 'bills')).sort((a, b) => a.no - b.no);
  assert.deepEqual(bills.map((b) => b.vetId), [vetB.id, vetB.id, vetC.id]);

  // Sales by veterinarian name both, and nobody is left unnamed.
  await page.evaluate(() => { location.hash = '#/reports'; });
  await page.waitForSelector('.prep table');
  const tables = await page.$$eval('.prep table', (els) => els.map((t) => t.innerText));
  const byVet = tables.find((text) => text.includes('หมอบี'));
  assert.match(byVet, /หมอบี\s+430\.00/);
  assert.match(byVet, /หมอซี\s+200\.00/);
  assert.doesNotMatch(byVet, /ไม่ระบุสัตวแพทย์/);

  // The pet's page: its lines with date, quantity and bill number, the medicine first.
  await openPet(page, pet.id, '.record-sales');
  const rows = await page.$$eval('.record-sales tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));
  assert.equal(rows.length, 2);
  assert.match(rows[0][1], /ยาถ่ายพยาธิ/);
  assert.match(rows[1][1], /ตรวจร่างกาย/);
  assert.deepEqual(rows.map((r) => r[3]), ['000001', '000001']);
  assert.match(rows[0][2], /^1 เม็ด$/);
  assert.ok(rows[0][0].length > 0);
  assertNoErrors(rec);
});

test('the cart: clearing asks first and empties the customer box, the bill discount is not followed by "ล้างบิล", lines show their amount as the receipt does, a held cart is labelled by the clinic\'s clock, a corrected amount clears its error, a transfer shows no change', async () => {
  // 04:01 UTC is 11:01 in Bangkok; the test browser's own zone is UTC.
  const rec = await clinicApp.openSignedIn({ ...NATIVE, clockAt: new Date('2026-12-17T04:01:00Z') }, { clinic: 'คลินิกเช้า' });
  const { page } = rec;
  await seeded(page);
  await openPos(page);
  await page.fill('#posCustomer', 'ไม่มีใคร');
  await card(page, 'seed-M001');
  // Clearing a cart with lines asks; saying no keeps it.
  await page.click('#posClear');
  await page.waitForSelector('#posClearConfirm');
  await page.click('.modal .btn-ghost:has-text("ยกเลิก")');
  assert.equal(await page.locator('.citem').count(), 1);
  await page.click('#posClear');
  await page.click('#posClearConfirm');
  await page.waitForFunction(() => document.querySelectorAll('.citem').length === 0);
  assert.equal(await page.inputValue('#posCustomer'), '');

  // Two lines, 10 % off the second and 20 baht off the bill: each line shows
  // its amount before the bill's discount, as the receipt prints it.
  await card(page, 'seed-M001');
  await card(page, 'seed-M001');
  await card(page, 'seed-S001');
  await change(page, '.citem >> nth=1 >> .disc-inp', '10%');
  await change(page, '#posBillDiscount', '20');
  await page.waitForFunction(() => document.querySelector('#posTotal')?.textContent === '220.00');
  assert.deepEqual(await page.$$eval('.citem .cih .tnum', (els) => els.map((e) => e.textContent)), ['60.00', '180.00']);
  // Tab from the bill discount goes to the payment, not to clearing the bill.
  await page.focus('#posBillDiscount');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'posPay');

  // Held: labelled with the clinic's time.
  await page.click('#posHold');
  await page.waitForSelector('.v17-hold [data-held]');
  assert.equal((await page.textContent('.v17-hold [data-held]')).trim(), 'บิลพัก 11:01');
  await page.click('.v17-hold [data-held]');
  await page.waitForSelector('.citem');

  // A refused amount's message goes once the amount is corrected.
  await page.click('#posPay');
  await page.fill('#payAmount', '300');
  await page.click('#payConfirm');
  await page.waitForSelector('.modal .alert-banner');
  await page.fill('#payAmount', '220');
  assert.equal(await page.locator('.modal .alert-banner').count(), 0);
  assert.equal(await page.locator('.modal .field-err').count(), 0);
  // Paid by transfer: no change to give.
  await page.click('[data-method="transfer"]');
  await page.click('#payConfirm');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  await page.waitForSelector('.modal .receipt');
  assert.equal(await page.locator('#saleChange').count(), 0);
  const receiptAmounts = await page.$$eval('.modal .receipt tbody', (bodies) => [...bodies[0].querySelectorAll('td.r')].map((td) => td.textContent));
  assert.deepEqual(receiptAmounts, ['60.00', '180.00']);
  await closeReceipt(page);
  assertNoErrors(rec);
});

test('a void says what was paid how and what goes back how, in the danger style; the day close shows refunds by method', async () => {
  const rec = await clinicApp.openSignedIn(NATIVE, { clinic: 'คลินิกคืนเงิน' });
  const { page } = rec;
  await seeded(page);
  const { owner } = await addPet(page, { owner: 'คุณวันดี', pet: 'ขนมปัง' });
  // 260 baht: 200 in cash now, 40 later by transfer, 20 still due.
  const billId = await page.evaluate(async (ownerId) => {
    const S = window.QelApp.store();
    const products = await S.getMany('products', ['seed-M001', 'seed-S001']);
    const done = await window.QelApp.service('pos.completeSale')({
      cart: { ownerId, vetId: '', discount: null, lines: [
        { productId: 'seed-M001', qty: 2, discount: null, petId: null }, { productId: 'seed-S001', qty: 1, discount: null, petId: null }] },
      productsById: new Map(products.map((p) => [p.id, p])), payments: [{ method: 'cash', satang: 20000, tendered: 50000 }],
    });
    return done.bill.id;
  }, owner.id);
  await page.evaluate((id) => { location.hash = `#/bills/${id}`; }, billId);
  await page.click('#payBalance');
  await page.click('[data-method="transfer"]');
  await page.fill('#payAmount', '40');
  await page.click('#payBalanceConfirm');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('bills', id)).dueSatang === 2000, billId);

  await page.click('#billVoid');
  await page.waitForSelector('#voidRefund');
  const refund = (method) => page.textContent(`#voidRefund [data-refund="${method}"]`);
  assert.match(await refund('cash'), /คืนเป็นเงินสด\s*200\.00/);
  assert.match(await refund('transfer'), /คืนโดยการโอน\s*40\.00/);
  assert.equal(await page.locator('#voidRefund [data-refund="card"]').count(), 0);
  assert.match(await page.textContent('#voidRefund'), /ยอดค้าง ฿20\.00.*คุณวันดี/);
  assert.match(await page.getAttribute('#voidConfirm', 'class'), /btn-danger/);
  assert.doesNotMatch(await page.getAttribute('.modal .modal-foot button:has-text("ยกเลิก") >> nth=0', 'class'), /btn-danger/);
  await page.fill('#voidReason', 'คิดเงินผิด');
  await page.click('#voidConfirm');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('bills', id)).status === 'void', billId);

  await page.evaluate(() => { location.hash = '#/day-close'; });
  await page.waitForSelector('#closeExpected');
  assert.match(await page.textContent('.v17-row:has-text("คืนเงินสด")'), /200\.00/);
  assert.match(await page.textContent('.v17-row[data-refund="transfer"]'), /คืนเงินโอน.*40\.00/);
  assertNoErrors(rec);
});

test('a receipt a crash kept from printing is offered at the next sign-in, once; a printed one is not', async () => {
  const rec = await clinicApp.openSignedIn(NATIVE, { clinic: 'คลินิกไฟดับ' });
  const { page } = rec;
  await seeded(page);
  await openPos(page);
  await card(page, 'seed-S001');
  await payInFull(page);
  await closeReceipt(page);
  // The second sale is saved; the program dies while its receipt prints.
  await card(page, 'seed-M001');
  await payInFull(page);
  await page.reload({ waitUntil: 'load' });
  await signIn(page);
  await page.waitForSelector('.modal #unprintedReceipt');
  assert.equal(await page.locator('.modal .receipt').count(), 1);
  assert.match(await page.textContent('.modal .modal-h'), /000002/);
  await page.click('#receiptPrint');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  await page.evaluate(() => window.__qelNative.settlePrint(true));
  await page.waitForSelector('.modal [data-tone="ok"]');
  // Offered once.
  await page.reload({ waitUntil: 'load' });
  await signIn(page);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#unprintedReceipt').count(), 0);
  assertNoErrors(rec);
});
