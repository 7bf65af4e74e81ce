// The stock side of the sale screens in headless Chromium, on the built page
// with the stand-in for the shell's interface object (which records
// print_silent): receiving and adjusting stock, a drug label in the owner's
// second language, a tag sheet's preview, a sales report and the day's close.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { addPet, allRecords, assertNoErrors, errorOf, today, typeDate, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
const openApp = (options) => clinicApp.openSignedIn(options, { clinic: 'คลินิกทดสอบ' });
const PRINTERS = { defaultPrinter: 'A4', printers: ['A4', 'Roll80', 'Label'] };

const product = (over) => ({ name: 'ยาถ่ายพยาธิ', category: 'controlled', unit: 'เม็ด', priceSatang: 3000, type: 'good', barcodes: [],
  reorderLevel: 0, drug: null, register: '', items: [], retired: false, ...over });
const putProducts = (page, list) => page.evaluate(async (list) => (await window.QelApp.store().commit(
  list.map((record) => ({ op: 'put', kind: 'products', record })))).saved, list);
const shift = (day, n) => { const d = new Date(day + 'T00:00:00Z'); d.setUTCDate(d.getUTCDate() + n); return d.toISOString().slice(0, 10); };
const settle = (page) => page.evaluate(() => window.__qelNative.settlePrint(true));

test('stock: a receipt into a new lot, an adjustment refused without its reason, an expired lot red and written off, the reorder list', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  const day = await today(page);
  const [amox] = await putProducts(page, [product({ name: 'อะม็อกซี่', reorderLevel: 20 })]);
  // An old lot that expired yesterday, with 3 tablets left.
  await page.evaluate(async ({ id, day }) => {
    const S = window.QelApp.store();
    await S.commit([{ op: 'put', kind: 'lots', record: { id: 'old-lot', productId: id, lotNo: 'OLD', expiry: day, costSatang: 100 } },
      { op: 'put', kind: 'movements', record: { productId: id, lotId: 'old-lot', type: 'received', qty: 3, reason: '', billId: null, date: day, at: 1 } }]);
  }, { id: amox.id, day: shift(day, -1) });

  await page.evaluate(() => { location.hash = '#/stock'; });
  await page.waitForSelector('#reorderList .li:has-text("อะม็อกซี่")');
  await page.evaluate((id) => { location.hash = `#/stock/${id}`; }, amox.id);
  await page.waitForSelector('.v17-lot.exp[data-lot="OLD"]');

  await page.click('#stockReceive');
  await page.fill('#qty', '50');
  await page.fill('#lotNo', 'A2612');
  await typeDate(page, 'expiry', shift(day, 30));
  await page.fill('#cost', '2.50');
  await page.press('#cost', 'Enter');
  await page.waitForSelector('.v17-lot.soon[data-lot="A2612"]');
  await page.waitForFunction(() => document.querySelector('#stockOnHand')?.textContent.includes('53'));
  assert.equal(await page.locator('.mv-plus').count(), 2);

  await page.click('#stockAdjust');
  await page.selectOption('#lotId', { index: 1 }); // the lots by expiry: OLD, then A2612
  await page.fill('#qty', '-2');
  await page.press('#qty', 'Enter');
  assert.equal(await errorOf(page, 'reason'), 'กรุณาระบุเหตุผลของการปรับยอด');
  await page.fill('#reason', 'เม็ดแตก');
  await page.press('#reason', 'Enter');
  await page.waitForSelector('.mv-minus:has-text("-2")');

  await page.click('.v17-lot.exp button');
  await page.waitForFunction(() => document.querySelector('#stockOnHand')?.textContent.includes('48'));
  // (the starter catalogue seeded at the first sign-in has stock of its own)
  const moves = (await allRecords(page, 'movements')).filter((m) => m.productId === amox.id).map((m) => [m.type, m.qty, m.reason]).sort();
  assert.deepEqual(moves, [['adjusted', -2, 'เม็ดแตก'], ['expired', -3, ''], ['received', 3, ''], ['received', 50, '']]);
  const [lot] = (await allRecords(page, 'lots')).filter((l) => l.lotNo === 'A2612');
  assert.equal(lot.costSatang, 250);
  assert.equal(lot.expiry, shift(day, 30));
  assertNoErrors(rec);
});

test('drug label: the owner\'s second language chosen in the owner form, the label in Thai and English, printed to the label printer at its size', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  const { owner, pet } = await addPet(page, { owner: 'Mr. John', pet: 'Lucky' });
  await putProducts(page, [product({ name: 'อะม็อกซี่ 250', drug: { dose: '1', doseUnit: 'เม็ด', frequency: '2', meal: 'after',
    timing: { m: true, e: true }, warnings: 'ให้ยาจนหมด' } })]);
  await page.evaluate(async ({ pet, owner }) => {
    await window.QelApp.store().commit([{ op: 'put', kind: 'visits', record: { petId: pet.id, ownerId: owner.id, date: window.QelApp.today(),
      at: Date.now(), weightKg: null, tempC: null, symptoms: 'ไอ', diagnosis: '', treatment: '', vetId: '', vetName: '',
      meds: [{ name: 'อะม็อกซี่ 250', dose: '', qty: 14, unit: 'เม็ด', note: '' }], labs: [] } }]);
  }, { pet, owner });

  // The label printer and its size, from the settings.
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForSelector('#labelPrinterForm');
  await page.selectOption('#labelPrinter', 'Label');
  await page.fill('#labelWidth', '90');
  await page.fill('#labelHeight', '55');
  await page.click('#labelPrinterForm button[type=submit]');
  await page.waitForFunction(async () => (await window.QelApp.store().get('meta', 'printers'))?.value?.label === 'Label');

  await page.evaluate((id) => { location.hash = `#/owners/${id}`; }, owner.id);
  await page.click('.card-h button:has-text("แก้ไข")');
  await page.selectOption('#labelLang', 'en');
  await page.press('#name', 'Enter');
  await page.waitForFunction(async (id) => (await window.QelApp.store().get('owners', id)).labelLang === 'en', owner.id);

  await page.evaluate((id) => { location.hash = `#/pets/${id}`; }, pet.id);
  await page.click('.visit-labels');
  await page.waitForSelector('#modal-root .plabel');
  const label = await page.locator('#modal-root .plabel').innerText();
  assert.match(label, /รับประทานครั้งละ 1 เม็ด วันละ 2 ครั้ง/);
  assert.match(label, /ให้ยาจนหมด/);
  assert.match(label, /Lucky/);
  assert.match(label, /Mr\. John/);
  const second = await page.locator('#modal-root .plabel .pl-2nd').allInnerTexts();
  // the meal is part of the dose line in the second language
  assert.ok(second.some((s) => /tablet\(s\).*2 time\(s\) a day.*after meals/.test(s)), second.join(' | '));
  assert.ok(second.includes('morning · evening'), second.join(' | '));
  // Every language is reviewed as shipped: no review warning on screen.
  assert.equal(await page.locator('#labelReview').count(), 0);

  await page.click('#labelPrint');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const printed = await page.evaluate(() => ({ labels: document.querySelectorAll('#print-area .plabel').length,
    second: document.querySelectorAll('#print-area .plabel .pl-2nd').length, review: !!document.querySelector('#print-area #labelReview') }));
  assert.deepEqual(printed, { labels: 1, second: 2, review: false });
  const job = await settle(page);
  assert.deepEqual(job.args, { printer: 'Label', widthMm: 90, heightMm: 55 });
  await page.waitForSelector('#modal-root .plabel', { state: 'detached' });
  await page.waitForSelector('.notice:has-text("ส่งฉลากยาไปเครื่องพิมพ์แล้ว")');
  assertNoErrors(rec);
});

// Scripts with no font on this machine (fc-list decides): what the glyph warning may name.
const noFontFor = (hex) => execFileSync('fc-list', [`:charset=${hex}`, 'family'], { encoding: 'utf8' }).trim() === '';

test('drug label: the font warning names only the characters drawn as boxes, and its list wraps inside the banner at both text sizes', async (t) => {
  if (!noFontFor('1000') || !noFontFor('915')) return t.skip('Myanmar or Devanagari fonts are installed here');
  // letters and the marks written with them (listed alone, each on a space)
  const burmese = 'ကခဂဃငစဆဇဈညဋဌဍဎဏတထဒဓနပဖဗဘမယရလဝသဟဠအ မြန်မာ ကို';
  const devanagari = 'कखगघङचछजझञटठडढणतथदधनपफबभमयरलवशषसह नमस्ते हिंदी';
  for (const zoom of ['1', '1.4']) {
    const rec = await openApp({ native: PRINTERS, beforeLoad: (page) => page.addInitScript((z) => localStorage.setItem('qel.zoom', z), zoom) });
    const { page } = rec;
    const { owner, pet } = await addPet(page, { owner: 'คุณมิน', pet: 'ถั่วเหลือง' });
    await page.evaluate(async ({ pet, owner, name }) => {
      await window.QelApp.store().commit([{ op: 'put', kind: 'visits', record: { petId: pet.id, ownerId: owner.id, date: window.QelApp.today(),
        at: Date.now(), weightKg: null, tempC: null, symptoms: '', diagnosis: '', treatment: '', vetId: '', vetName: '',
        meds: [{ name, dose: 'ครั้งละ 1 เม็ด 中文 Latin', qty: 10, unit: 'เม็ด', note: '' }], labs: [] } }]);
    }, { pet, owner, name: `ยาทดสอบ ${burmese} ${devanagari}` });
    await page.evaluate((id) => { location.hash = `#/pets/${id}`; }, pet.id);
    await page.click('.visit-labels');
    await page.waitForSelector('#modal-root .plabel');
    const banner = await page.locator('#labelGlyphs').evaluate((b) => {
      const box = b.getBoundingClientRect();
      const dialog = b.closest('.modal').getBoundingClientRect();
      return { text: b.textContent, overflows: b.scrollWidth > b.clientWidth + 1, right: box.right, dialogRight: dialog.right,
        lines: Math.round(box.height / parseFloat(getComputedStyle(b).lineHeight || '20')) };
    });
    // "…ไม่ได้: {chars} กรุณา…": the characters between the colon and the advice
    const chars = banner.text.slice(banner.text.indexOf(': ') + 2, banner.text.lastIndexOf(' กรุณา'));
    const listed = new Set([...chars].filter((c) => c !== ' '));
    assert.deepEqual([...listed].sort(), [...new Set(burmese + devanagari)].filter((c) => c !== ' ').sort(),
      `zoom ${zoom}: every Burmese and Devanagari character`);
    assert.doesNotMatch(chars, /[ก-๙A-Za-z中文]/, `zoom ${zoom}: no Thai, Latin or Chinese listed`);
    assert.equal(banner.overflows, false, `zoom ${zoom}: the list wraps`);
    assert.ok(banner.right <= banner.dialogRight, `zoom ${zoom}: the banner stays inside the dialog`);
    assertNoErrors(rec);
    await page.close();
  }
});

test('tag sheets: picked counts laid out on sheets of the chosen tag size, each tag with its SVG barcode, printed on A4', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  await putProducts(page, [
    product({ name: 'อาหารแมว 1 กก.', unit: 'ถุง', priceSatang: 25000, barcodes: ['8850001112223'] }),
    product({ name: 'ปลอกคอ', unit: 'ชิ้น', priceSatang: 9950, type: 'good' }),
  ]);
  await page.evaluate(() => { location.hash = '#/tags'; });
  await page.waitForSelector('.v18-pick');
  await page.fill('.v18-pick:has-text("อาหารแมว") input', '12');
  await page.fill('.v18-pick:has-text("ปลอกคอ") input', '3');
  await page.selectOption('#tagSize', '95x55'); // 2 x 5 tags a sheet
  await page.waitForFunction(() => document.querySelectorAll('.v18-prev .v18-sheet').length === 2);
  assert.deepEqual(await page.locator('.v18-prev .v18-sheet').evaluateAll((s) => s.map((x) => x.querySelectorAll('.v18-tag').length)), [10, 5]);
  assert.equal(await page.locator('.v18-prev .v18-tag svg rect').count() > 12, true);
  assert.equal(await page.locator('.v18-prev .v18-tag:has-text("ปลอกคอ") svg').count(), 0);
  const tag = await page.locator('.v18-prev .v18-tag:has-text("อาหารแมว")').first().innerText();
  assert.match(tag, /อาหารแมว 1 กก\.[\s\S]*ถุง[\s\S]*250\.00[\s\S]*8850001112223/);
  await page.selectOption('#tagSize', '38x25'); // 5 x 11
  await page.waitForFunction(() => document.querySelectorAll('.v18-prev .v18-sheet').length === 1);

  await page.click('#tagPrint');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#print-area .v18-sheet .v18-tag').length), 15);
  const job = await settle(page);
  assert.deepEqual(job.args, { printer: 'A4', widthMm: 210, heightMm: 297 });
  await page.waitForSelector('.notice:has-text("ส่งป้ายราคาไปเครื่องพิมพ์แล้ว")');
  assertNoErrors(rec);
});

test('tag preview: each sheet drawn whole within the preview\'s width, its barcodes inside their tags, at the smallest and the largest text size', async () => {
  for (const zoom of ['1', '1.4']) {
    const rec = await openApp({ native: PRINTERS, beforeLoad: (page) => page.addInitScript((z) => localStorage.setItem('qel.zoom', z), zoom) });
    const { page } = rec;
    await putProducts(page, [product({ name: 'อาหารแมว 1 กก. รสปลาทูน่าและแซลมอน', unit: 'ถุง', priceSatang: 25000, barcodes: ['8850001112223'] })]);
    await page.evaluate(() => { location.hash = '#/tags'; });
    await page.waitForSelector('.v18-pick');
    await page.fill('.v18-pick:has-text("อาหารแมว") input', '12');
    for (const size of ['38x25', '95x55']) {
      await page.selectOption('#tagSize', size);
      await page.waitForSelector(`.v18-prev .v18-sheet.tag-${size}`);
      // the sheet's fit is worked out a frame after drawing
      await page.waitForFunction(() => {
        const box = document.querySelector('.v18-prev').getBoundingClientRect();
        const sheet = document.querySelector('.v18-prev .v18-sheet').getBoundingClientRect();
        return sheet.right <= box.right + 0.5 && sheet.left >= box.left - 0.5;
      }, null, { timeout: 5000 }).catch(() => {});
      const seen = await page.evaluate(() => {
        const prev = document.querySelector('.v18-prev');
        const box = prev.getBoundingClientRect();
        const sheet = prev.querySelector('.v18-sheet').getBoundingClientRect();
        const tag = prev.querySelector('.v18-tag');
        const inside = (el) => {
          const r = el.getBoundingClientRect();
          const t = tag.getBoundingClientRect();
          return r.left >= t.left - 0.5 && r.right <= t.right + 0.5 && r.top >= t.top - 0.5 && r.bottom <= t.bottom + 0.5;
        };
        return { sideways: prev.scrollWidth > prev.clientWidth + 1, sheetInBox: sheet.left >= box.left - 0.5 && sheet.right <= box.right + 0.5,
          barcode: inside(tag.querySelector('svg')), code: inside(tag.querySelector('.c')) };
      });
      assert.deepEqual(seen, { sideways: false, sheetInBox: true, barcode: true, code: true }, `text size ${zoom}, tags ${size}`);
    }
    assertNoErrors(rec);
    await page.close();
  }
});

// Today's sales put straight into the store: a paid bill (cash and transfer)
// for a service and a medicine, a bill partly paid by card, and a voided one.
async function sellToday(page) {
  return page.evaluate(async () => {
    const S = window.QelApp.store();
    const day = window.QelApp.today();
    const at = Date.now();
    const { saved: [exam, drug] } = await S.commit([
      { op: 'put', kind: 'products', record: { name: 'ตรวจร่างกาย', category: 'household', unit: 'ครั้ง', priceSatang: 20000, type: 'service',
        barcodes: [], reorderLevel: 0, drug: null, register: '', items: [], retired: false } },
      { op: 'put', kind: 'products', record: { name: 'ยาแก้ปวด', category: 'controlled', unit: 'เม็ด', priceSatang: 1500, type: 'service',
        barcodes: [], reorderLevel: 0, drug: { dose: '1' }, register: 'dangerous', items: [], retired: false } },
    ]);
    const line = (p, qty) => ({ productId: p.id, name: p.name, unit: p.unit, qty, unitSatang: p.priceSatang, discount: null,
      amountSatang: p.priceSatang * qty, petId: null, lots: [] });
    const bill = (id, lines, paid, status) => {
      const total = lines.reduce((s, l) => s + l.amountSatang, 0);
      return { op: 'put', kind: 'bills', record: { id, date: day, at, ownerId: null, vetId: '', lines, discount: null, totalSatang: total,
        paidSatang: paid, dueSatang: total - paid, status, voided: null, overStock: [] } };
    };
    const pay = (billId, method, amountSatang) => ({ op: 'put', kind: 'payments', record: { billId, method, amountSatang,
      tenderSatang: amountSatang, changeSatang: 0, date: day, at } });
    await S.commit([bill('b1', [line(exam, 1), line(drug, 4)], 26000, 'paid'), pay('b1', 'cash', 16000), pay('b1', 'transfer', 10000)]);
    await S.commit([bill('b2', [line(exam, 2)], 15000, 'due'), pay('b2', 'card', 15000)]);
    await S.commit([bill('b3', [line(drug, 10)], 15000, 'paid'), pay('b3', 'cash', 15000)]);
    await S.commit([{ op: 'patch', kind: 'bills', id: 'b3', set: { status: 'void', paidSatang: 15000, dueSatang: 0,
      voided: { at, by: '', reason: 'ผิดรายการ' } } }]);
    return day;
  });
}

test('reports: the day\'s sales by category and payment method, printed on A4 and exported as a spreadsheet; the dangerous drugs register', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  await sellToday(page);
  await page.evaluate(() => { location.hash = '#/reports'; });
  await page.waitForSelector('.prep table');
  const tables = await page.locator('.content .prep table').evaluateAll((ts) => ts.map((t) => [...t.querySelectorAll('tbody tr')]
    .map((r) => [...r.cells].map((c) => c.textContent.trim()))));
  assert.deepEqual(tables[0], [['บริการ/หัตถการ', '600.00'], ['ยา', '60.00'], ['รวม', '660.00']]);
  assert.deepEqual(tables[1], [['เงินสด', '160.00'], ['บัตร', '150.00'], ['โอนเงิน', '100.00'], ['รวม', '410.00']]);

  await page.click('#reportPrint');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#print-area .prep table').length), 3);
  assert.deepEqual((await settle(page)).args, { printer: 'A4', widthMm: 210, heightMm: 297 });

  await page.click('#reportExport');
  const renamed = () => window.__qelNative.calls.find((c) => c.name === 'fs.rename' && c.args.b.includes('/reports/'));
  await page.waitForFunction(renamed);
  const written = await page.evaluate(`(${renamed})().args.b`);
  assert.match(written, /^\/home\/clinic\/Documents\/Quelvane\/reports\/sales-\d{4}-\d{2}-\d{2}\.xlsx$/);
  // a zip file (xlsx) whose sheet holds the figures, read back by the import's reader
  const sheets = await page.evaluate(async (p) => window.QelImport.readWorkbook(await window.__QELVANE__.fs.readFile(p)), written);
  assert.deepEqual(sheets[0].rows, [['หมวด', 'จำนวนเงิน (บาท)'], ['บริการ/หัตถการ', 600], ['ยา', 60], ['รวม', 660]]);

  await page.selectOption('#reportKind', 'register-dangerous');
  await page.waitForSelector('.prep.gpp .gpp-code');
  const rows = await page.locator('.content .prep.gpp tbody tr').evaluateAll((rs) => rs.map((r) => r.cells[4].textContent + ' ' + r.cells[5].textContent));
  assert.deepEqual(rows.filter((r) => r.trim()), ['ยาแก้ปวด 4 เม็ด']);
  assertNoErrors(rec);
});

test('day close: notes and coins counted against the day\'s cash, the difference, the close saved and printed on the receipt printer', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  const day = await sellToday(page);
  await page.evaluate(() => { location.hash = '#/day-close'; });
  await page.waitForSelector('.v17-den');
  await page.fill('#closeFloat', '1,000');
  // 1,000 float + 160 cash + 150 cash of the voided bill - 150 refunded = 1,160 expected
  await page.waitForFunction(() => document.querySelector('#closeExpected')?.textContent.includes('1,160.00'));
  await page.fill('#den-100000', '1');
  await page.fill('#den-10000', '1');
  await page.fill('#den-2000', '2');
  await page.fill('#den-1000', '1');
  await page.fill('#den-50', '3');
  await page.waitForFunction(() => document.querySelector('#closeCounted')?.textContent.includes('1,151.50'));
  assert.match(await page.locator('#closeDifference').textContent(), /ขาด 8\.50/);

  await page.click('#closeDay');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  assert.match(await page.evaluate(() => document.querySelector('#print-area .prcp').innerText), /1,151\.50/);
  const job = await settle(page);
  assert.equal(job.args.printer, 'A4'); // no receipt printer chosen: the system's default
  assert.equal(job.args.widthMm, 80);
  const [close] = await allRecords(page, 'dayCloses');
  assert.deepEqual({ id: close.id, expected: close.expectedSatang, counted: close.countedSatang, difference: close.differenceSatang },
    { id: day, expected: 116000, counted: 115150, difference: -850 });
  assert.deepEqual(close.counts, { 100000: 1, 10000: 1, 2000: 2, 1000: 1, 50: 3 });
  assertNoErrors(rec);
});

test('catalogue: a product added with its barcodes, retired, and products imported from a spreadsheet once only', async () => {
  const rec = await openApp({ native: PRINTERS });
  const { page } = rec;
  await page.evaluate(() => { location.hash = '#/products'; });
  await page.click('#productNew');
  await page.fill('#name', 'น้ำตาเทียมทดสอบ');
  await page.fill('#unit', 'ขวด');
  await page.fill('#price', '12,5');
  await page.press('#price', 'Enter');
  assert.equal(await errorOf(page, 'price'), 'ใส่ราคาเป็นตัวเลข ทศนิยมไม่เกิน 2 ตำแหน่ง');
  await page.fill('#price', '125.50');
  await page.fill('#barcodes', '8851234567890, ABC-1 8851234567890');
  await page.fill('#dose', '1');
  await page.fill('#doseUnit', 'หยด');
  await page.press('#price', 'Enter');
  await page.waitForSelector('[data-product]:has-text("น้ำตาเทียมทดสอบ")');
  const ours = async () => (await allRecords(page, 'products')).filter((p) => p.name === 'น้ำตาเทียมทดสอบ');
  let [drop] = await ours();
  assert.deepEqual([drop.priceSatang, drop.barcodes, drop.drug.dose, drop.retired], [12550, ['8851234567890', 'ABC-1'], '1', false]);

  await page.click('[data-product]:has-text("น้ำตาเทียมทดสอบ") button:has-text("เลิกขาย")');
  await page.waitForSelector('[data-product]:has-text("น้ำตาเทียมทดสอบ")', { state: 'detached' });
  [drop] = await ours();
  assert.equal(drop.retired, true);

  const csv = 'ชื่อสินค้า,หมวด,หน่วย,ราคา,บาร์โค้ด,จุดสั่งซื้อ\nแชมพูสุนัข,อุปกรณ์/เวชภัณฑ์,ขวด,189,885000111,5\nผิดหมวด,ของเล่น,ชิ้น,10,,\n';
  for (const round of [1, 2]) {
    await page.click('#productImport');
    await page.setInputFiles('#productImportFile', { name: 'catalogue.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.click('#productImportCheck');
    await page.waitForSelector('#productImportFailures [data-row="3"]');
    await page.click('#productImportRun');
    await page.waitForSelector('#productImportResult');
    assert.match(await page.locator('#productImportResult').textContent(), round === 1 ? /นำเข้าแล้ว 1 รายการ ข้าม 0/ : /นำเข้าแล้ว 0 รายการ ข้าม 1/);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#productImportResult', { state: 'detached' });
  }
  const imported = (await allRecords(page, 'products')).filter((p) => p.name === 'แชมพูสุนัข');
  assert.deepEqual(imported.map((p) => [p.category, p.priceSatang, p.barcodes, p.reorderLevel]), [['cosmetic', 18900, ['885000111'], 5]]);
  assertNoErrors(rec);
});
