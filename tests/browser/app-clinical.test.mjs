// The clinic's medical screens in headless Chromium, on the built page with
// the stand-in for the shell's interface object: a visit with a medicine and
// a lab result, vaccinations with their due states, appointments for today
// and tomorrow, today's queue, a nurse kept out of medical records, bad
// input refused beside the field, pet photos kept as files through the file
// commands, and markup in every text field shown as text.
// Each test serves the page from its own origin, so each starts with an
// empty clinic database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addDays } from '../../frontend/app/rules/dates.js';
import {
  addPet, allRecords as all, assertNoErrors, errorOf, openPet, today, typeDate, typedDate, useClinicApp,
} from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
// The application after its first start, with the clinic's owner signed in.
const openApp = (options) => clinicApp.openSignedIn(options, { clinic: 'คลินิกทดสอบ' });


test('a visit with a medicine and a lab result: bad input is refused beside its field, the save sets the last weight, history newest first', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page, { extra: { allergies: 'เพนนิซิลลิน' } });
  await openPet(page, pet.id);
  await page.click('.record-actions button:has-text("บันทึกการรักษา")');
  await page.waitForSelector('#modal-root form #weightKg');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'weightKg', 'the form starts at the weight');
  assert.match(await page.textContent('#modal-root .alert-banner'), /เพนนิซิลลิน/, 'the allergy is in view while treating');
  assert.equal(await page.inputValue('#date'), typedDate(await today(page)));
  assert.equal(await page.inputValue('#vetId'), (await all(page, 'users'))[0].id, 'the signed-in veterinarian is offered');
  assert.ok(await page.locator('#medSuggest option').count() > 3, 'the starter medicines are offered');

  // [what is typed, field, Thai message]
  const refused = [
    [{ weightKg: 'สี่' }, 'weightKg', 'น้ำหนักต้องเป็นตัวเลข เช่น 4.5'],
    [{ weightKg: '4.2', tempC: '385' }, 'tempC', 'อุณหภูมิต้องอยู่ระหว่าง 25 ถึง 46 °C'],
    [{ weightKg: '', tempC: '' }, 'symptoms', 'กรุณากรอกอาการ การวินิจฉัย การรักษา หรือน้ำหนัก อย่างน้อยหนึ่งช่อง'],
  ];
  for (const [values, id, message] of refused) {
    for (const [k, v] of Object.entries(values)) await page.fill(`#${k}`, v);
    await page.click('#modal-root button[type=submit]');
    assert.equal(await errorOf(page, id), message, id);
    assert.equal(await page.getAttribute(`#${id}`, 'aria-invalid'), 'true');
  }
  await page.fill('#weightKg', '4.2');
  await typeDate(page, 'date', '2025-02-30');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'date'), 'ไม่มีวันที่นี้ในปฏิทิน');
  await typeDate(page, 'date', await today(page));
  // a medicine row with a quantity that is not a number names its row
  await page.click('button:has-text("+ เพิ่มยา")');
  await page.fill('.med-row input[aria-label="ชื่อยา 1"]', 'ยาปฏิชีวนะ Amoxicillin');
  await page.fill('.med-row input[aria-label="จำนวน"]', 'สิบ');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'meds'), 'จำนวนยาต้องเป็นตัวเลข (แถวที่ 1)');
  assert.equal((await all(page, 'visits')).length, 0, 'nothing written on bad input');
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id)).weightKg, 4);

  await page.fill('#tempC', '38.6');
  await page.fill('#symptoms', 'ไอ\nจาม');
  await page.fill('#diagnosis', 'หวัด');
  await page.fill('#treatment', 'ให้ยา');
  assert.equal(await page.inputValue('.med-row input[aria-label="หน่วย"]'), 'เม็ด', 'a starter medicine brings its unit');
  await page.fill('.med-row input[aria-label="ขนาด"]', '250 mg');
  await page.fill('.med-row input[aria-label="จำนวน"]', '14');
  await page.fill('.med-row input[aria-label="วิธีใช้/หมายเหตุ"]', 'เช้า-เย็น');
  await page.click('button:has-text("+ เพิ่มยา")'); // a blank row is left out
  await page.click('button:has-text("+ เพิ่มผลตรวจ")');
  await page.fill('.lab-row input[aria-label="รายการตรวจ 1"]', 'WBC');
  await page.fill('.lab-row input[aria-label="ผล"]', '18.2');
  await page.fill('.lab-row input[aria-label="หน่วย"]', '10^3/uL');
  await page.selectOption('.lab-row select', 'high');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  assert.equal(await page.locator('#modal-root .modal').count(), 0);

  const [visit] = await all(page, 'visits');
  const user = (await all(page, 'users'))[0];
  assert.deepEqual(
    { weightKg: visit.weightKg, tempC: visit.tempC, symptoms: visit.symptoms, vetId: visit.vetId, vetName: visit.vetName, by: visit.by },
    { weightKg: 4.2, tempC: 38.6, symptoms: 'ไอ\nจาม', vetId: user.id, vetName: 'หมอเอ', by: user.id },
  );
  assert.deepEqual(visit.meds, [{ name: 'ยาปฏิชีวนะ Amoxicillin', dose: '250 mg', qty: 14, unit: 'เม็ด', note: 'เช้า-เย็น' }]);
  assert.deepEqual(visit.labs, [{ test: 'WBC', value: '18.2', unit: '10^3/uL', flag: 'high' }]);
  const saved = await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id);
  assert.equal(saved.weightKg, 4.2, 'the last weight is set');
  assert.equal(saved.updated, visit.updated, 'in the same change set as the visit');

  // the history shows it with the medicine and the lab line
  await page.waitForSelector('.record-visits .visit-row');
  const row = await page.textContent('.record-visits .visit-row');
  for (const part of ['หมอเอ', '4.2 กก.', '38.6 °C', 'หวัด', 'ยาปฏิชีวนะ Amoxicillin 250 mg 14 เม็ด (เช้า-เย็น)']) assert.ok(row.includes(part), part);
  assert.match(await page.textContent('.record-visits .lab-line'), /WBC: 18\.2 10\^3\/uL\s*สูง/);
  assert.equal(await page.locator('.record-visits .lab-line .lab-chip').count(), 1);

  // an older visit edited with a weight leaves the last weight alone; 25 visits open a page of 20, newest first
  await page.evaluate(async ({ petId, ownerId }) => {
    const visits = [];
    for (let i = 1; i <= 24; i++) {
      visits.push({ op: 'put', kind: 'visits', record: {
        petId, ownerId, date: `2024-01-${String(i).padStart(2, '0')}`, at: i, weightKg: 3, tempC: null, symptoms: `เก่า ${i}`,
        diagnosis: '', treatment: '', vetId: '', vetName: '', meds: [], labs: [] } });
    }
    await window.QelApp.store().commit(visits);
  }, { petId: pet.id, ownerId: pet.ownerId });
  await page.waitForFunction(() => document.querySelectorAll('.record-visits .visit-row').length === 20);
  assert.match(await page.textContent('.record-visits .card-h'), /25 ครั้ง/);
  const dates = await page.$$eval('.record-visits .visit-row b', (els) => els.map((e) => e.textContent));
  assert.match(dates[1], /24 ม\.ค\. 2567/, 'newest first, Buddhist-era year');
  await page.click('button:has-text("แสดงประวัติเพิ่ม")');
  await page.waitForFunction(() => document.querySelectorAll('.record-visits .visit-row').length === 25);
  assert.equal(await page.locator('button:has-text("แสดงประวัติเพิ่ม")').count(), 0);
  await page.locator('.record-visits .visit-row', { hasText: 'เก่า 5' }).locator('button:has-text("แก้ไข")').click();
  await page.fill('#weightKg', '2.5');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id)).weightKg, 4.2);
  assertNoErrors(rec);
});

test('vaccinations and dewormings: next dose offered a year on, due states late and soon shown, a wrong date refused', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page);
  const day = await today(page);
  await openPet(page, pet.id);
  await page.click('.record-actions button:has-text("ฉีดวัคซีน")');
  await page.waitForSelector('#modal-root #product');
  assert.equal(await page.inputValue('#date'), typedDate(day));
  assert.equal(await page.inputValue('#nextDue'), typedDate(addDays(day, 365)), 'offered one year after the date given');
  await typeDate(page, 'date', '2025-03-01');
  assert.equal(await page.inputValue('#nextDue'), '01/03/2569', 'the offer follows the date given');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'product'), 'กรุณากรอกชื่อวัคซีนหรือยา');
  await page.fill('#product', 'วัคซีนรวมสุนัข (5 โรค)');
  await typeDate(page, 'nextDue', '2025-13-01');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'nextDue'), 'ไม่มีวันที่นี้ในปฏิทิน');
  await typeDate(page, 'nextDue', '2025-02-01');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'nextDue'), 'วันนัดครั้งถัดไปต้องไม่ก่อนวันที่ให้');
  assert.equal((await all(page, 'vaccines')).length, 0, 'nothing written on bad input');
  // given long ago, due two days ago: late
  await typeDate(page, 'date', addDays(day, -400));
  await typeDate(page, 'nextDue', addDays(day, -2));
  await page.fill('#lot', 'L-2201');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('.record-vaccines .vac-row');

  // a deworming due in five days: soon
  await page.click('.record-actions button:has-text("ถ่ายพยาธิ")');
  await page.waitForSelector('#modal-root #product');
  assert.equal(await page.inputValue('#kind'), 'deworm');
  assert.equal(await page.inputValue('#nextDue'), '', 'no next dose is offered for a deworming');
  await page.fill('#product', 'ยาถ่ายพยาธิ (เม็ด)');
  await typeDate(page, 'nextDue', addDays(day, 5));
  await page.click('#modal-root button[type=submit]');
  await page.waitForFunction(() => document.querySelectorAll('.record-vaccines .vac-row').length === 2);

  const rows = await page.$$eval('.record-vaccines .vac-row', (els) => els.map((e) => [e.dataset.due, e.textContent.replace(/\s+/g, ' ')]));
  assert.equal(rows[0][0], 'soon', 'the newest given first');
  assert.match(rows[0][1], /ยาถ่ายพยาธิ.*ถ่ายพยาธิ.*ใกล้ถึงกำหนด/);
  assert.equal(rows[1][0], 'late');
  assert.match(rows[1][1], /วัคซีนรวมสุนัข.*ล็อต L-2201.*หมอเอ.*เลยกำหนด/);
  assert.equal(await page.locator('.record-vaccines .vac-row[data-due=late] .due-chip').count(), 1);
  assert.equal(await page.locator('.record-vaccines .vac-row[data-due=soon] .pill.t-amber').count(), 1);
  const stored = (await all(page, 'vaccines')).find((v) => v.kind === 'vaccine');
  assert.deepEqual([stored.date, stored.nextDue, stored.lot, stored.vetName], [addDays(day, -400), addDays(day, -2), 'L-2201', 'หมอเอ']);
  assertNoErrors(rec);
});

test('appointments: offered a week ahead, shown in today\'s and tomorrow\'s lists and as the pet\'s next one, marked done', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page, { pet: 'มะลิ', owner: 'คุณนิด' });
  const day = await today(page);
  await openPet(page, pet.id);
  assert.match(await page.textContent('.record-actions'), /ไม่มีนัดที่รออยู่/);
  await page.click('.record-actions button:has-text("นัดหมาย")');
  await page.waitForSelector('#modal-root #date');
  assert.equal(await page.inputValue('#date'), typedDate(addDays(day, 7)));
  await typeDate(page, 'date', '2025-02-29');
  await page.click('#modal-root button[type=submit]');
  assert.equal(await errorOf(page, 'date'), 'ไม่มีวันที่นี้ในปฏิทิน');
  assert.equal((await all(page, 'appointments')).length, 0);
  await typeDate(page, 'date', addDays(day, 1));
  await page.fill('#time', '09:30');
  await page.fill('#reason', 'ฉีดวัคซีนเข็มสอง');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  await page.waitForFunction(() => document.querySelector('.next-appt')?.textContent.includes('09:30'));

  // one for today, booked from the appointments screen through the customer picker
  await page.click('.navi:has-text("นัดหมาย")');
  await page.waitForSelector('.appt-day');
  await page.fill('#apptFind', 'มะลิ');
  await page.waitForSelector('.cust-drop .cust-opt');
  await page.press('#apptFind', 'Enter');
  await page.waitForSelector('#modal-root #date');
  await typeDate(page, 'date', day);
  await page.fill('#reason', 'ตรวจซ้ำ');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector(`.appt-day[data-date="${day}"] .appt-row`);
  const todayCard = await page.textContent(`.appt-day[data-date="${day}"]`);
  assert.match(todayCard, /นัดวันนี้.*มะลิ.*คุณนิด.*ตรวจซ้ำ/s);
  const tomorrowCard = await page.textContent(`.appt-day[data-date="${addDays(day, 1)}"]`);
  assert.match(tomorrowCard, /นัดพรุ่งนี้.*09:30.*มะลิ.*ฉีดวัคซีนเข็มสอง/s);
  assert.doesNotMatch(tomorrowCard, /ตรวจซ้ำ/);

  await page.click(`.appt-day[data-date="${day}"] .appt-row button:has-text("มาแล้ว")`);
  await page.waitForSelector(`.appt-day[data-date="${day}"] .appt-row[data-status=done]`);
  assert.deepEqual((await all(page, 'appointments')).map((a) => a.status).sort(), ['booked', 'done']);
  assertNoErrors(rec);
});

test('today\'s queue: numbers from 1, waiting minutes, call in, done, and the visit form from a row', async () => {
  const rec = await openApp();
  const { page } = rec;
  const first = await addPet(page, { pet: 'ถั่ว', owner: 'คุณเอ', extra: { allergies: 'ซัลฟา' } });
  await addPet(page, { pet: 'งา', owner: 'คุณบี', species: 'cat' });
  await openPet(page, first.pet.id);
  await page.click('.record-actions button:has-text("เข้าคิววันนี้")');
  await page.fill('#reason', 'ท้องเสีย');
  await page.press('#reason', 'Enter');
  await page.waitForSelector('[role=status]:has-text("เข้าคิวแล้ว คิวที่ 1")');

  await page.click('.navi:has-text("คิววันนี้")');
  await page.waitForSelector('.q-row');
  await page.fill('#queueFind', 'งา');
  await page.waitForSelector('.cust-drop .cust-opt');
  await page.press('#queueFind', 'Enter');
  await page.fill('#reason', 'ฉีดวัคซีน');
  await page.press('#reason', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('.q-row').length === 2);
  const rows = await page.$$eval('.q-row', (els) => els.map((e) => [e.querySelector('.q-no').textContent, e.querySelector('.q-main').textContent.replace(/\s+/g, ' ')]));
  assert.equal(rows[0][0], '1');
  assert.match(rows[0][1], /ถั่ว.*คุณเอ.*แพ้.*ท้องเสีย.*รอตรวจ/);
  assert.equal(rows[1][0], '2');
  const day = await today(page);
  assert.deepEqual((await all(page, 'queue')).map((q) => [q.date, q.no, q.status]).sort(), [[day, 1, 'waiting'], [day, 2, 'waiting']]);

  // the first arrived twelve minutes ago
  await page.evaluate(async () => {
    const [q] = await window.QelApp.store().query('queue', 'date_no', null, { limit: 1 });
    await window.QelApp.store().commit([{ op: 'patch', kind: 'queue', id: q.id, set: { arrivedAt: Date.now() - 12 * 60000 - 5000 } }]);
  });
  await page.waitForFunction(() => document.querySelector('.q-row .q-wait')?.textContent === 'รอ 12 นาที');

  await page.locator('.q-row').first().locator('button:has-text("เรียกตรวจ")').click();
  await page.waitForSelector('.q-row.now[data-status=examining]');
  assert.equal(await page.textContent('.q-row.now .q-no'), '1');
  assert.equal(await page.textContent('.q-row.now .q-wait'), 'รอไป 12 นาที', 'the wait stops at the call-in');
  const called = (await all(page, 'queue')).find((q) => q.no === 1);
  assert.ok(called.calledAt > called.arrivedAt);

  // from the queue the visit form opens for that pet
  await page.click('.q-row.now button:has-text("บันทึกการรักษา")');
  await page.waitForSelector('#modal-root #weightKg');
  assert.match(await page.textContent('#modal-root'), /ถั่ว.*HN000001/s);
  await page.keyboard.press('Escape');

  await page.click('.q-row.now button:has-text("เสร็จ")');
  await page.waitForSelector('.q-row[data-status=done]');
  const done = (await all(page, 'queue')).find((q) => q.no === 1);
  assert.equal(done.status, 'done');
  assert.ok(done.doneAt >= done.calledAt);
  assert.equal(await page.locator('.q-row[data-status=done] .q-btns button').count(), 0);
  assert.match(await page.textContent('.card-h .pill'), /รอ 1 ตัว/);
  assertNoErrors(rec);
});

test('a nurse sees the medical record but cannot add or change visits and vaccinations; the queue and appointments stay open to her', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page);
  await page.evaluate(async ({ petId, ownerId }) => {
    const { saved: [, , nurse] } = await window.QelApp.store().commit([
      { op: 'put', kind: 'visits', record: { petId, ownerId, date: '2025-01-02', at: 1, weightKg: 4, tempC: null, symptoms: 'ซึม',
        diagnosis: '', treatment: '', vetId: '', vetName: '', meds: [], labs: [] } },
      { op: 'put', kind: 'vaccines', record: { petId, ownerId, kind: 'vaccine', product: 'Rabies', date: '2025-01-02', nextDue: '',
        lot: '', vetId: '', vetName: '' } },
      { op: 'put', kind: 'users', record: { name: 'พยาบาลบี', role: 'nurse', active: true, pin: '1357' } },
    ]);
    await window.QelApp.startSession(nurse);
  }, { petId: pet.id, ownerId: pet.ownerId });
  await openPet(page, pet.id);
  await page.waitForSelector('.record-visits .visit-row');
  const actions = await page.$$eval('.record-actions button', (els) => els.map((e) => e.textContent.trim()));
  assert.deepEqual(actions, ['นัดหมาย', 'เข้าคิววันนี้']);
  assert.equal(await page.locator('.record-visits button:has-text("แก้ไข"), .record-vaccines button:has-text("แก้ไข")').count(), 0);

  // reached another way, the forms refuse her and nothing is written
  // (the refusal is a notice that goes away again: watched for from before it shows)
  const refused = page.waitForSelector('[role=status]:has-text("ผู้ใช้นี้ไม่มีสิทธิ์แก้ไขเวชระเบียน")');
  await page.evaluate(async ({ petId }) => {
    const pet = await window.QelApp.store().get('pets', petId);
    await window.QelApp.service('visits.openForm')({ pet, owner: null });
    await window.QelApp.service('vaccines.openForm')({ pet, owner: null });
  }, { petId: pet.id });
  await refused;
  assert.equal(await page.locator('#modal-root .modal').count(), 0);

  // she may queue the pet, but the queue row offers her no visit form
  await page.click('.record-actions button:has-text("เข้าคิววันนี้")');
  await page.fill('#reason', 'ตัดเล็บ');
  await page.press('#reason', 'Enter');
  await page.click('.navi:has-text("คิววันนี้")');
  await page.waitForSelector('.q-row button:has-text("เรียกตรวจ")');
  assert.equal(await page.locator('.q-row button:has-text("บันทึกการรักษา")').count(), 0);
  assert.equal((await all(page, 'visits')).length, 1);
  assert.equal((await all(page, 'vaccines')).length, 1);
  assertNoErrors(rec);
});

// A 1 x 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

test('pet photos are written below Documents under names the program makes, shown from the files, and deleted with their file', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page);
  await openPet(page, pet.id);
  await page.waitForSelector('.photos-card');
  assert.match(await page.textContent('.photos-card'), /ยังไม่มีรูป/);

  // a file that is not a picture, whatever its name, is refused and nothing is written
  // (other features may keep files of their own, e.g. the day's backup)
  const photoFiles = () => page.evaluate(() => [...window.__qelNative.files.keys()].filter((k) => k.includes('/photos/')));
  await page.setInputFiles('.photos-card input[type=file]', { name: 'cat.png', mimeType: 'image/png', buffer: Buffer.from('<svg onload=alert(1)>') });
  await page.waitForSelector('[role=status]:has-text("ไฟล์นี้ไม่ใช่รูปภาพ")');
  assert.deepEqual(await photoFiles(), []);

  await page.setInputFiles('.photos-card input[type=file]', { name: '../../evil name.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForSelector('.ph-grid .ph-item img');
  await page.waitForFunction(() => document.querySelector('.ph-item img').naturalWidth === 1);
  const [name] = (await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id)).photos;
  assert.match(name, /^\d{13}-[0-9a-f]{16}\.png$/, 'the name is the program\'s own');
  assert.deepEqual(await photoFiles(), [`/home/clinic/Documents/Quelvane/photos/${pet.id}/${name}`]);
  const calls = await page.evaluate(() => window.__qelNative.calls.map((c) => c.name).filter((n) => n.startsWith('fs.')));
  assert.ok(calls.includes('fs.writeFile') && calls.includes('fs.readFile'), calls.join());
  assert.equal(await page.textContent('.ph-item .ph-cap'), name);

  // opened again after another pet, the photo is read back from its file
  const reads = () => page.evaluate(() => window.__qelNative.calls.filter((c) => c.name === 'fs.readFile').length);
  const readsBefore = await reads();
  const other = await addPet(page, { pet: 'อื่น' });
  await openPet(page, other.pet.id);
  await openPet(page, pet.id);
  await page.waitForFunction(() => document.querySelector('.ph-item img')?.naturalWidth === 1);
  assert.equal(await reads(), readsBefore + 1);

  // delete: the record first, then the file
  await page.click('.ph-item .ph-del');
  await page.click('#modal-root button:has-text("ลบรูป")');
  await page.waitForFunction(() => document.querySelectorAll('.ph-item').length === 0);
  assert.deepEqual((await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id)).photos, []);
  assert.deepEqual(await photoFiles(), []);
  assertNoErrors(rec);

  // a plain browser without the desktop program
  const plain = await openApp({ native: null });
  const plainPet = await addPet(plain.page);
  await openPet(plain.page, plainPet.pet.id);
  await plain.page.waitForSelector('.photos-card');
  assert.match(await plain.page.textContent('.photos-card'), /ต้องใช้โปรแกรมบนเครื่องคอมพิวเตอร์ของคลินิก/);
  assert.equal(await plain.page.locator('.photos-card button, .photos-card input').count(), 0);
  assertNoErrors(plain);
});

test('markup in every text field of visits, vaccinations, appointments and the queue is shown as text and nothing in it runs', async () => {
  const rec = await openApp();
  const { page } = rec;
  const MARKUP = `<img src=x onerror="window.__pwned='TAG'"><script>window.__pwned='TAGs'</script>"'&amp;`;
  const evil = (tag) => MARKUP.replaceAll('TAG', tag);
  const { pet } = await addPet(page, {
    pet: evil('pet'), owner: evil('owner'),
    extra: { chronic: evil('chronic'), caution: evil('caution'), temper: 'aggressive', allergies: evil('allergy') },
  });
  const day = await today(page);
  await page.evaluate(async ({ petId, ownerId, markup, day }) => {
    const evil = (tag) => markup.replaceAll('TAG', tag);
    await window.QelApp.store().commit([
      { op: 'put', kind: 'visits', record: { petId, ownerId, date: day, at: 1, weightKg: 4, tempC: 38, symptoms: evil('symptoms'),
        diagnosis: evil('diagnosis'), treatment: evil('treatment'), vetId: '', vetName: evil('vet'),
        meds: [{ name: evil('med'), dose: evil('dose'), qty: 1, unit: evil('unit'), note: evil('mednote') }],
        labs: [{ test: evil('test'), value: evil('value'), unit: evil('labunit'), flag: 'low' }] } },
      { op: 'put', kind: 'vaccines', record: { petId, ownerId, kind: 'vaccine', product: evil('product'), date: day, nextDue: day,
        lot: evil('lot'), vetId: '', vetName: evil('vacvet') } },
      { op: 'put', kind: 'appointments', record: { petId, ownerId, date: day, time: '10:00', reason: evil('reason'), status: 'booked' } },
      { op: 'put', kind: 'queue', record: { date: day, petId, ownerId, reason: evil('queue'), status: 'waiting',
        arrivedAt: Date.now(), calledAt: 0, doneAt: 0 } },
    ]);
  }, { petId: pet.id, ownerId: pet.ownerId, markup: MARKUP, day });
  const injected = () => page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    elements: document.querySelectorAll('#root img, #root script').length,
  }));

  await openPet(page, pet.id);
  await page.waitForSelector('.record-visits .visit-row');
  const record = await page.textContent('.content');
  const tags = ['chronic', 'caution', 'symptoms', 'diagnosis', 'treatment', 'vet', 'med', 'dose', 'unit', 'mednote', 'test', 'value',
    'labunit', 'product', 'lot', 'vacvet', 'reason'];
  for (const tag of tags) assert.ok(record.includes(`window.__pwned='${tag}'`), `${tag} shown as text on the pet's record`);
  assert.equal(await page.locator('.record-warning').count(), 3, 'chronic, caution and biting warnings');
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });

  // the edit forms hold the markup as values
  await page.locator('.record-visits button:has-text("แก้ไข")').press('Enter');
  await page.waitForSelector('#modal-root #symptoms');
  assert.equal(await page.inputValue('#symptoms'), evil('symptoms'));
  assert.equal(await page.inputValue('.med-row input[aria-label="ชื่อยา 1"]'), evil('med'));
  await page.keyboard.press('Escape');

  for (const [nav, tag, row] of [['คิววันนี้', 'queue', '.q-row'], ['นัดหมาย', 'reason', '.appt-row']]) {
    await page.click(`.navi:has-text("${nav}")`);
    await page.waitForSelector(row);
    const text = await page.textContent('.content');
    assert.ok(text.includes(`window.__pwned='${tag}'`), `${nav}: ${tag} as text`);
    assert.ok(text.includes(`window.__pwned='pet'`) && text.includes(`window.__pwned='owner'`), `${nav}: names as text`);
    assert.deepEqual(await injected(), { pwned: null, elements: 0 }, nav);
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll('#root [onerror], #root [onclick], #root [onload]').length), 0);
  assertNoErrors(rec);
});
