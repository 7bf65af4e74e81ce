// Two tabs on one clinic's records, as staff work: each opens the same
// owner's form, each changes another field, both save; no "changed
// meanwhile" for a value only the form filled in, whichever way the owner
// came into the records (typed into the form, imported from a sheet, or
// stored by another program with the fewest fields); the same field changed
// twice is still refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, nav, useClinicApp } from './lib/clinic-app.mjs';
import { installNativeStandIn } from './lib/native-stand-in.mjs';

const clinicApp = useClinicApp();

const CONFLICT = 'มีผู้อื่นแก้ไขระเบียนนี้ระหว่างนี้ กรุณาเปิดใหม่อีกครั้ง';

// The owner's id from the owner's page on show.
const ownerIdOnShow = (page) => page.evaluate(() => decodeURIComponent(location.hash.split('/')[2] ?? ''));

// Each way an owner comes in, done on `page`; resolves to the owner's id.
const SOURCES = {
  async 'typed into the form'(page) {
    await page.evaluate(() => { location.hash = '#/owners'; });
    await page.click('.toolbar button:has-text("เพิ่มเจ้าของ")');
    await page.fill('.modal #name', 'พิมพ์ เอง');
    await page.fill('.modal #phones', '081-111-1111');
    await page.click('.modal button[type=submit]');
    await page.waitForFunction(() => /^#\/owners\/./.test(location.hash));
    return ownerIdOnShow(page);
  },
  async 'imported from a sheet'(page) {
    await nav(page, 'นำเข้าข้อมูล');
    const csv = 'ชื่อเจ้าของ,เบอร์โทร,ชื่อสัตว์,ชนิด\r\nนำเข้า มา,0822222222,ถุงเงิน,สุนัข\r\n';
    await page.setInputFiles('#importFile', { name: 'clinic.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await page.click('#importCheck');
    await page.click('#importRun');
    await page.waitForSelector('#importResult');
    return page.evaluate(async () => (await window.QelApp.store().query('owners', 'phones', { eq: '0822222222' }))[0].id);
  },
  async 'stored with the fewest fields'(page) {
    return page.evaluate(async () => (await window.QelApp.store().commit([
      { op: 'put', kind: 'owners', record: { name: 'น้อย ที่สุด ', phones: ['0833333333'] } }])).saved[0].id);
  },
};

// Opens the owner's form on `page`, from the owner's page loaded afresh
// (a tab hears of its own saves only).
async function openOwnerForm(page, id) {
  await page.evaluate(() => { location.hash = '#/'; });
  await page.evaluate((ownerId) => { location.hash = `#/owners/${ownerId}`; }, id);
  await page.click('.card-h button.btn-ghost:has-text("แก้ไข")');
  await page.waitForSelector('.modal #note');
}

// Saves the form on show: null once it closed saved, else the message it shows.
async function save(page) {
  await page.click('.modal button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('#modal-root .modal') || document.querySelector('.modal [role=alert]'));
  return page.evaluate(() => document.querySelector('.modal [role=alert]')?.textContent.trim() ?? null);
}

test('two tabs change different fields of one owner and both save, whichever way the owner came in', async () => {
  const rec = await clinicApp.openSignedIn({}, {});
  const { page } = rec;
  const nurse = await page.evaluate(async () => (await window.QelApp.store().commit([
    { op: 'put', kind: 'users', record: { name: 'พยาบาลบี', role: 'nurse', active: true, pin: '1357' } }])).saved[0]);
  const second = await page.context().newPage();
  await installNativeStandIn(second, {});
  await second.goto(page.url(), { waitUntil: 'load' });
  await second.waitForSelector('.usr-pick .usr-btn');
  await second.evaluate((u) => window.QelApp.startSession(u), nurse);

  for (const [source, make] of Object.entries(SOURCES)) {
    const id = await make(page);
    const before = await page.evaluate((ownerId) => window.QelApp.store().get('owners', ownerId), id);
    await openOwnerForm(page, id);
    await openOwnerForm(second, id);
    await page.fill('.modal #lineId', 'line-' + before.phones[0]);
    await second.fill('.modal #note', 'โทรก่อนมา');
    assert.equal(await save(page), null, `${source}: the first tab`);
    assert.equal(await save(second), null, `${source}: the second tab`);
    const stored = await page.evaluate((ownerId) => window.QelApp.store().get('owners', ownerId), id);
    assert.deepEqual([stored.lineId, stored.note, stored.name, stored.phones], ['line-' + before.phones[0], 'โทรก่อนมา', before.name, before.phones], source);
    assert.equal(stored.labelLang ?? null, before.labelLang ?? null, `${source}: the label language nobody chose is not written`);

    // the same field changed on both: the later save is refused in its form
    await openOwnerForm(page, id);
    await openOwnerForm(second, id);
    await page.fill('.modal #note', 'หนึ่ง');
    await second.fill('.modal #note', 'สอง');
    assert.equal(await save(page), null, source);
    assert.equal(await save(second), CONFLICT, source);
    await second.click('.modal button:has-text("ยกเลิก")');
  }
  await second.close();
  assertNoErrors(rec);
});

test('an owner others refer to is hidden from the lists and the search and kept; shown again from the list of hidden ones', async () => {
  const rec = await clinicApp.openSignedIn({}, {});
  const { page } = rec;
  const { owner, pet } = await page.evaluate(async () => {
    const S = window.QelApp.store();
    const { saved: [o] } = await S.commit([{ op: 'put', kind: 'owners', record: { name: 'ซ่อน ไว้', phones: ['0844444444'], address: '', lineId: '', creditSatang: 5000, note: '' } }]);
    const { saved: [p] } = await S.commit([{ op: 'put', kind: 'pets', record: { ownerId: o.id, name: 'มะม่วง', species: 'cat', breed: '', sex: 'female', birthDate: '',
      ageMode: 'birth', colour: '', microchip: '', hn: '', weightKg: 4, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false } }]);
    return { owner: o, pet: p };
  });
  // the store refuses the delete and says why
  const refused = await page.evaluate((id) => window.QelApp.commit([{ op: 'delete', kind: 'owners', id }]), owner.id);
  assert.deepEqual([refused.ok, refused.message], [false, 'ลบเจ้าของนี้ไม่ได้ เพราะยังมีสัตว์เลี้ยง 1 ตัว และยอดค้างชำระ 50.00 บาท ผูกอยู่กับระเบียนนี้ ให้ซ่อนจากรายการแทน']);

  await page.evaluate((id) => { location.hash = `#/owners/${id}`; }, owner.id);
  await page.click(`[data-retire="${owner.id}"]`);
  await page.click('#retireConfirm');
  await page.waitForSelector(`[data-restore="${owner.id}"]`);
  await page.fill('#globalSearch', 'ซ่อน');
  await page.waitForSelector('.gs-drop .gs-empty');
  await page.evaluate(() => { location.hash = '#/owners'; });
  await page.waitForSelector('#ownersShowRetired');
  assert.equal(await page.locator('.content .li:has-text("ซ่อน ไว้")').count(), 0, 'not in the list');
  await page.check('#ownersShowRetired');
  await page.waitForSelector('.content .li:has-text("ซ่อน ไว้")');
  await page.click('.content .li:has-text("ซ่อน ไว้") button');
  await page.click(`[data-restore="${owner.id}"]`);
  await page.waitForSelector(`[data-retire="${owner.id}"]`);
  const stored = await page.evaluate((id) => window.QelApp.store().get('owners', id), owner.id);
  assert.deepEqual([stored.retired, stored.creditSatang], [false, 5000]);
  assert.ok(await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id));
  assertNoErrors(rec);
});
