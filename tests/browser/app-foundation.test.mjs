// The clinic application's foundation in headless Chromium, on the built
// page with a stand-in for the shell's interface object: first start and
// PIN entry, owners and pets, the global search, markup in every text field,
// the narrow window, language and text size, and printing a pet card.
// Each test serves the page from its own origin, so each starts with an
// empty clinic database.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { installNativeStandIn } from './lib/native-stand-in.mjs';
import {
  addPet, assertNoErrors, changeStored, storedRecords, errorOf, firstStart, openPet, signIn, storeCount as count, useClinicApp,
} from './lib/clinic-app.mjs';

const { openApp, openSignedIn } = useClinicApp({ viewport: { width: 1280, height: 860 } });
let tmpDir;

before(() => {
  tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-app-'));
});

after(() => {
  if (tmpDir) fs.rmSync(tmpDir, { recursive: true, force: true });
});

test('first start asks for the clinic and the owner PIN; afterwards the user picker asks for the PIN and locks after five wrong ones', async () => {
  const rec = await openApp();
  const { page } = rec;
  // nothing filled in: a Thai message next to each field and nothing written
  await page.click('.usr-pick button[type=submit]');
  assert.equal(await errorOf(page, 'clinicName'), 'กรุณากรอกชื่อคลินิก');
  assert.equal(await errorOf(page, 'ownerName'), 'กรุณากรอกชื่อ');
  assert.equal(await errorOf(page, 'pin'), 'PIN ต้องเป็นตัวเลข 4 ถึง 8 หลัก');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'clinicName', 'focus on the first wrong field');
  await page.fill('#pin', '1234');
  await page.fill('#pinAgain', '1235');
  await page.click('.usr-pick button[type=submit]');
  assert.equal(await errorOf(page, 'pinAgain'), 'PIN ทั้งสองช่องไม่ตรงกัน');
  assert.equal(await count(page, 'users'), 0);
  assert.equal(await page.evaluate(() => window.QelApp.store().get('meta', 'clinic')), null);

  await firstStart(page);
  assert.equal(await page.textContent('.brand-tag'), 'คลินิกรักสัตว์');
  assert.match(await page.textContent('.side-foot'), /หมอเอ/);
  const [user] = await storedRecords(page, 'users');
  assert.equal(user.role, 'owner');
  assert.deepEqual(Object.keys(user.pin).sort(), ['digest', 'iterations', 'salt']);
  assert.ok(!JSON.stringify(user).includes('2468'), 'the PIN itself is never stored');
  assert.equal(user.by, 'setup', 'made before anyone signed in');
  const [read] = await page.evaluate(() => window.QelApp.store().query('users', null, null));
  assert.equal(read.pin, undefined, 'the digest never leaves the store');

  // the next start shows the user picker
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('.usr-pick .usr-btn');
  await page.click('.usr-btn');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pinEntry');
  for (let i = 1; i <= 4; i++) {
    await page.fill('#pinEntry', '0000');
    await page.press('#pinEntry', 'Enter');
    await page.waitForFunction((n) => document.querySelector('#pinMsg')?.textContent.includes(`เหลืออีก ${5 - n} ครั้ง`), i);
  }
  await page.fill('#pinEntry', '0000');
  await page.press('#pinEntry', 'Enter');
  await page.waitForFunction(() => document.querySelector('#pinMsg')?.textContent.includes('ล็อกไว้อีก 15 นาที'));
  // the right PIN does not open a locked user
  await page.fill('#pinEntry', '2468');
  await page.press('#pinEntry', 'Enter');
  await page.waitForFunction(() => document.querySelector('#pinMsg')?.textContent.includes('ล็อกไว้อีก'));
  assert.equal(await page.locator('.app').count(), 0);
  const locked = (await page.evaluate(() => window.QelApp.store().listUsers()))[0];
  assert.ok(locked.lockedUntil > Date.now() + 14 * 60000);

  // once the lock has run out (moved back in the database: only sign-in writes it), the right PIN opens the frame
  await changeStored(page, 'users', locked.id, { lockedUntil: Date.now() - 1 });
  await page.fill('#pinEntry', '2468');
  await page.press('#pinEntry', 'Enter');
  await page.waitForSelector('.app .sidebar');

  // records whose every user is inactive and that lack the clinic's details
  // (a restored file) never offer to create a new owner
  await changeStored(page, 'users', locked.id, { active: false });
  await page.evaluate(() => new Promise((resolve) => {
    const req = indexedDB.open('quelvane-clinic');
    req.onsuccess = () => {
      const tx = req.result.transaction('meta', 'readwrite');
      tx.objectStore('meta').delete('clinic');
      tx.oncomplete = () => { req.result.close(); resolve(); };
    };
  }));
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('.usr-pick .usr-card');
  assert.equal(await page.locator('#clinicName').count(), 0);
  assert.equal(await page.locator('.usr-btn').count(), 0);
  assertNoErrors(rec);
});

test('an owner and a pet are added with checks next to the fields, saved in one go, and found by the global search', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  await page.click('.navi:has-text("เจ้าของและสัตว์")');
  await page.click('button:has-text("เพิ่มเจ้าของ")');
  await page.waitForSelector('#modal-root .modal');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'name', 'the dialog takes the focus');
  await page.fill('#phones', '081-234-5678, 12');
  await page.press('#phones', 'Enter');
  assert.equal(await errorOf(page, 'name'), 'กรุณากรอกชื่อ');
  assert.equal(await errorOf(page, 'phones'), 'เบอร์โทรไม่ถูกต้อง: 12');
  assert.equal(await count(page, 'owners'), 0, 'nothing written on bad input');

  await page.fill('#name', 'สมศรี มีสุข');
  await page.fill('#phones', '081-234-5678');
  await page.press('#name', 'Enter');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  assert.equal(await page.locator('#modal-root .modal').count(), 0);
  assert.equal(await page.textContent('.topbar h1'), 'สมศรี มีสุข');
  const [owner] = await page.evaluate(() => window.QelApp.store().query('owners', null, null));
  assert.deepEqual(owner.phones, ['0812345678']);

  // a pet: a weight that is not a number, then an estimated age
  await page.click('button:has-text("เพิ่มสัตว์")');
  await page.fill('#name', 'ทองดี');
  await page.selectOption('#species', 'cat');
  await page.fill('#weightKg', 'สี่');
  await page.fill('#allergies', 'เพนนิซิลลิน');
  await page.click('.age-mode button:has-text("ประมาณอายุ")');
  await page.fill('#years', '2');
  await page.click('.modal button[type=submit]');
  assert.equal(await errorOf(page, 'weightKg'), 'น้ำหนักต้องเป็นตัวเลข เช่น 4.5');
  assert.equal(await count(page, 'pets'), 0);
  await page.fill('#weightKg', '4.5');
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('.pcard');
  const [pet] = await page.evaluate(() => window.QelApp.store().query('pets', null, null));
  assert.equal(pet.hn, 'HN000001');
  assert.equal(pet.ageMode, 'estimate');
  assert.equal(pet.weightKg, 4.5);
  assert.equal(pet.ownerId, owner.id);
  assert.match(pet.birthDate, /^\d{4}-\d{2}-\d{2}$/);
  assert.match(await page.textContent('.alert-banner'), /เพนนิซิลลิน/);

  // a birth date that does not exist in the calendar is refused
  await page.click('.card-h button:has-text("แก้ไข")');
  await page.click('.age-mode button:has-text("วันเกิด")');
  await page.fill('#birthDate', '30/02/2566');
  await page.click('.modal button[type=submit]');
  assert.equal(await errorOf(page, 'birthDate'), 'ไม่มีวันที่นี้ในปฏิทิน');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#modal-root .modal').count(), 0, 'Esc closes the dialog');

  // the global search: phone digits, H.N. and part of a name, opened with the keyboard
  const results = async (q) => {
    await page.fill('#globalSearch', q);
    await page.waitForSelector('.gs-drop');
    return page.$$eval('.gs-drop .gs-item .gs-t', (els) => els.map((e) => e.textContent));
  };
  assert.deepEqual(await results('0812'), ['สมศรี มีสุข']);
  assert.deepEqual(await results('hn000001'), ['ทองดี']);
  assert.deepEqual(await results('มีสุข'), ['สมศรี มีสุข']);
  assert.match(await page.textContent('.gs-drop'), /ไม่พบ|ทองดี|สมศรี/);
  await page.fill('#globalSearch', 'ไม่มีใครชื่อนี้');
  await page.waitForSelector('.gs-empty');
  await page.fill('#globalSearch', 'ทองดี');
  await page.waitForSelector('.gs-item');
  await page.press('#globalSearch', 'Enter');
  await page.waitForFunction((id) => location.hash === `#/pets/${id}`, pet.id);

  // the customer picker flags the allergy
  await page.click('.navi:has-text("เจ้าของและสัตว์")');
  await page.fill('#ownerFind', 'ทอง');
  await page.waitForSelector('.cust-drop .cust-opt');
  assert.match(await page.textContent('.cust-drop .cust-opt'), /ทองดี.*HN000001.*แมว.*สมศรี มีสุข/);
  assert.equal(await page.locator('.cust-drop .cust-alg').count(), 1);

  // the owner saved with a new phone is found by it at once, and no longer by the old one
  await page.evaluate((id) => { location.hash = `#/owners/${id}`; }, owner.id);
  await page.click('.card-h button.btn-ghost:has-text("แก้ไข")');
  await page.fill('#phones', '089-765-4321');
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  await page.fill('#globalSearch', '0897654');
  await page.waitForSelector('.gs-drop .gs-item');
  assert.deepEqual(await page.$$eval('.gs-drop .gs-item .gs-t', (els) => els.map((e) => e.textContent)), ['สมศรี มีสุข']);
  await page.fill('#globalSearch', '0812345');
  await page.waitForSelector('.gs-drop .gs-empty');
  assert.equal(await page.locator('.gs-drop .gs-item').count(), 0);
  assertNoErrors(rec);
});

test('a nurse changes a pet\'s colour while a veterinarian adds an allergy on a second page: both kept; the same field changed twice is refused', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  const { pet } = await addPet(page);
  const [nurse, vet] = await page.evaluate(async () => (await window.QelApp.store().commit([
    { op: 'put', kind: 'users', record: { name: 'พยาบาลบี', role: 'nurse', active: true, pin: '1357' } },
    { op: 'put', kind: 'users', record: { name: 'หมอซี', role: 'vet', active: true, pin: '2468' } },
  ])).saved);
  const second = await page.context().newPage();
  await installNativeStandIn(second, {});
  await second.goto(page.url(), { waitUntil: 'load' });
  await second.waitForSelector('.usr-pick .usr-btn');
  // each page signs its user in and opens the pet form from the same stored pet
  for (const [p, user] of [[page, nurse], [second, vet]]) {
    await p.evaluate((u) => window.QelApp.startSession(u), user);
    await openPet(p, pet.id, '.card-h button:has-text("แก้ไข")');
    await p.click('.card-h button:has-text("แก้ไข")');
    await p.waitForSelector('.modal #colour');
  }
  assert.equal(await page.isDisabled('#allergies'), true, 'not the nurse\'s field');
  await page.fill('#colour', 'ดำขาว');
  await second.fill('#allergies', 'เพนนิซิลลิน');
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  await second.click('.modal button[type=submit]');
  await second.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  const stored = await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id);
  assert.deepEqual([stored.colour, stored.allergies], ['ดำขาว', 'เพนนิซิลลิน']);

  // both open the form again; the veterinarian's later change of the same field is refused in the form
  for (const p of [page, second]) {
    await p.waitForSelector('.modal', { state: 'detached' });
    await p.click('.card-h button:has-text("แก้ไข")');
    await p.waitForSelector('.modal #colour');
  }
  await page.fill('#colour', 'น้ำตาล');
  await page.click('.modal button[type=submit]');
  await page.waitForSelector('[role=status]:has-text("บันทึกแล้ว")');
  await second.fill('#colour', 'เทา');
  await second.click('.modal button[type=submit]');
  await second.waitForSelector('.modal [role=alert]:has-text("มีผู้อื่นแก้ไขระเบียนนี้ระหว่างนี้ กรุณาเปิดใหม่อีกครั้ง")');
  assert.equal((await page.evaluate((id) => window.QelApp.store().get('pets', id), pet.id)).colour, 'น้ำตาล');
  await second.close();
  assertNoErrors(rec);
});

test('every text field holding markup is shown as text and nothing in it runs', async () => {
  const rec = await openSignedIn({}, { clinic: '<b id="inj-clinic">C</b>' });
  const { page } = rec;
  // every text field holds markup that would run if it were parsed as HTML
  const MARKUP = `<img src=x onerror="window.__pwned='TAG'"><script>window.__pwned='TAGs'</script>"'&amp;`;
  const evil = (tag) => MARKUP.replaceAll('TAG', tag);
  const ids = await page.evaluate(async (markup) => {
    const evil = (tag) => markup.replaceAll('TAG', tag);
    const owner = {
      name: evil('owner.name'), phones: ['0812345678'], address: evil('address'), lineId: evil('line'),
      creditSatang: 12345, note: evil('note'),
    };
    const { saved: [o] } = await window.QelApp.store().commit([{ op: 'put', kind: 'owners', record: owner }]);
    const pet = {
      ownerId: o.id, name: evil('pet.name'), species: 'dog', breed: evil('breed'), sex: 'female', birthDate: '2020-01-01',
      ageMode: 'birth', colour: evil('colour'), microchip: evil('chip'), hn: '', weightKg: 3, allergies: evil('allergy'),
      chronic: evil('chronic'), caution: evil('caution'), temper: 'calm', photos: [], deceased: false,
    };
    const { saved: [p] } = await window.QelApp.store().commit([{ op: 'put', kind: 'pets', record: pet }]);
    return { owner: o.id, pet: p.id };
  }, MARKUP);

  const injected = () => page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    elements: document.querySelectorAll('#root img, #root script, #inj-clinic').length,
  }));
  const views = [`#/owners/${ids.owner}`, `#/pets/${ids.pet}`, '#/owners'];
  for (const hash of views) {
    await page.evaluate((h) => { location.hash = h; }, hash);
    await page.waitForFunction((h) => location.hash === h, hash);
    // the screen's load has ended (it shows its loading line until its data is there)
    await page.waitForFunction(() => !document.querySelector('#content .screen-loading'));
    await page.waitForTimeout(100);
    const text = await page.textContent('#root');
    if (hash !== '#/owners') assert.ok(text.includes(`<img src=x onerror="window.__pwned='owner.name'">`), `${hash} shows the markup as text`);
    assert.ok(text.includes('<b id="inj-clinic">C</b>'), `${hash}: the clinic name as text`);
    assert.deepEqual(await injected(), { pwned: null, elements: 0 }, hash);
  }
  // pet page: every field shown as text
  await page.evaluate((h) => { location.hash = h; }, `#/pets/${ids.pet}`);
  await page.waitForSelector('.pcard');
  const petText = await page.textContent('.content');
  for (const tag of ['pet.name', 'breed', 'colour', 'chip', 'allergy', 'chronic', 'caution']) {
    assert.ok(petText.includes(`window.__pwned='${tag}'`), `${tag} shown as text`);
  }
  // the search drop-down, the customer picker and an edit form
  await page.fill('#globalSearch', 'owner.name');
  await page.waitForSelector('.gs-item');
  await page.keyboard.press('Escape');
  // (the long title of markup covers the button for a pointer: use the keyboard)
  await page.locator('.card-h button:has-text("แก้ไข")').press('Enter');
  await page.waitForSelector('#modal-root .modal');
  assert.equal(await page.inputValue('#name'), evil('pet.name'));
  await page.keyboard.press('Escape');
  await page.evaluate(() => { location.hash = '#/owners'; });
  await page.fill('#ownerFind', 'pet.name');
  await page.waitForSelector('.cust-opt');
  await page.waitForTimeout(100);
  assert.deepEqual(await injected(), { pwned: null, elements: 0 });
  // nothing in the page source uses innerHTML or inline event attributes with data
  assert.equal(await page.evaluate(() => document.querySelectorAll('#root [onerror], #root [onclick], #root [onload]').length), 0);
  assertNoErrors(rec);
});

test('the frame: narrow window bar, keyboard navigation, language remembered, text size through the zoom contract', async () => {
  const rec = await openSignedIn();
  const { page } = rec;
  const visible = (sel) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).display !== 'none', sel);
  assert.equal(await visible('.sidebar'), true);
  assert.equal(await visible('.mobilenav'), false);
  assert.match(await page.textContent('.topbar .date'), /25\d\d$/, 'the date in the Buddhist era');

  await page.setViewportSize({ width: 700, height: 800 });
  assert.equal(await visible('.sidebar'), false);
  assert.equal(await visible('.mobilebrand'), true);
  assert.equal(await visible('.mobilenav'), true);
  // the narrow bar offers the same screens as the sidebar, in the same order
  const labels = (sel) => page.$$eval(sel, (b) => b.map((x) => x.textContent.trim()));
  const narrow = await labels('.mobilenav .mnavi');
  assert.deepEqual(narrow, await labels('.sidebar .navi'));
  for (const label of ['เจ้าของและสัตว์', 'ผู้ใช้']) assert.ok(narrow.includes(label), label);
  await page.click('.mnavi:has-text("ผู้ใช้")');
  await page.waitForSelector('.mnavi.active:has-text("ผู้ใช้")');
  assert.equal(await page.textContent('.topbar h1'), 'ผู้ใช้และสิทธิ์');
  // keyboard: the navigation is made of buttons reached with Tab and pressed with Enter
  await page.focus('.mnavi:has-text("เจ้าของและสัตว์")');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#/owners');
  await page.setViewportSize({ width: 1280, height: 860 });

  // English, remembered over a restart
  await page.selectOption('.langsel select', 'en');
  await page.waitForSelector('.navi:has-text("Owners & pets")');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('.usr-pick .usr-btn');
  assert.match(await page.textContent('.usr-pick'), /Choose a user/);
  await signIn(page);
  await page.waitForSelector('.navi:has-text("Owners & pets")');
  await page.selectOption('.langsel select', 'th');
  await page.waitForSelector('.navi:has-text("เจ้าของและสัตว์")');

  // text size: four sizes in the panel; the page zooms through the root element and --v16-z
  await page.click('.v16-aa');
  await page.waitForSelector('.v16-pop');
  assert.equal(await page.locator('.v16-pop .v16-size').count(), 4);
  await page.click('.v16-size[data-zoom="1.25"]');
  const zoom = () => page.evaluate(() => [getComputedStyle(document.documentElement).zoom,
    document.documentElement.style.getPropertyValue('--v16-z')]);
  assert.deepEqual(await zoom(), ['1.25', '1.25']);
  assert.equal(await page.locator('.v16-size.on').getAttribute('data-zoom'), '1.25');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.v16-pop').count(), 0);
  await page.reload({ waitUntil: 'load' });
  await page.waitForSelector('.usr-pick');
  assert.deepEqual(await zoom(), ['1.25', '1.25'], 'the size is remembered');
  assertNoErrors(rec);
});

function pdfText(name, pdf) {
  const file = path.join(tmpDir, `${name}.pdf`);
  fs.writeFileSync(file, pdf);
  return execFileSync('pdftotext', ['-layout', file, '-']).toString();
}

test('a pet card prints alone through #print-area with the native silent print, or the browser print without it', async () => {
  const rec = await openSignedIn({ native: { defaultPrinter: 'Card-Printer', printers: ['Card-Printer'] } }, { clinic: 'คลินิกทดสอบ' });
  const { page } = rec;
  const card = await addPet(page, { owner: 'CARDOWNER', pet: 'CARDPET', extra: { sex: 'male', weightKg: null } });
  await openPet(page, card.pet.id, '.content .pcard');
  await page.click('.card-h button:has-text("พิมพ์")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);

  // while the print runs, only the card prints
  const text = pdfText('card', await page.pdf({ width: '100mm', height: '80mm' }));
  assert.match(text, /CARDPET/);
  assert.match(text, /HN000001/);
  assert.doesNotMatch(text, /เจ้าของและสัตว์|CARDOWNER\s+แก้ไข/);
  const job = await page.evaluate(() => window.__qelNative.settlePrint(true));
  assert.deepEqual(job.args, { printer: 'Card-Printer', widthMm: 86, heightMm: 54 });
  assert.equal(job.atCall.printing, true);
  assert.equal(job.atCall.cards, 1);
  await page.waitForFunction(() => !document.body.classList.contains('printing'));
  assert.equal(await page.evaluate(() => document.getElementById('print-area').childElementCount), 0);
  // the application's own commands of the print (file calls of the daily backup aside)
  const calls = await page.evaluate(() => window.__qelNative.calls.map((c) => c.name).filter((n) => n.startsWith('core.invoke:')));
  assert.deepEqual(calls, ['core.invoke:list_printers', 'core.invoke:print_silent']);

  // a failed print is reported, and the page leaves print mode
  await page.click('.card-h button:has-text("พิมพ์")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  await page.evaluate(() => window.__qelNative.settlePrint(false));
  await page.waitForSelector('[role=status]:has-text("พิมพ์ไม่สำเร็จ")');
  assert.equal(await page.evaluate(() => document.body.classList.contains('printing')), false);
  assertNoErrors(rec);

  // without the shell the browser's own print is used, with the card in #print-area
  const plain = await openApp({ native: null });
  await plain.page.evaluate(() => {
    window.__printed = [];
    window.print = () => window.__printed.push([document.body.classList.contains('printing'),
      document.querySelectorAll('#print-area .pcard').length]);
  });
  await firstStart(plain.page);
  await plain.page.evaluate(async () => {
    const { saved: [p] } = await window.QelApp.store().commit([{ op: 'put', kind: 'pets', record: {
      ownerId: 'x', name: 'P', species: 'cat', breed: '', sex: 'female', birthDate: '', ageMode: 'birth', colour: '',
      microchip: '', hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false } }]);
    location.hash = `#/pets/${p.id}`;
  });
  await plain.page.waitForSelector('.content .pcard');
  await plain.page.click('.card-h button:has-text("พิมพ์")');
  await plain.page.waitForFunction(() => window.__printed.length === 1);
  assert.deepEqual(await plain.page.evaluate(() => window.__printed), [[true, 1]]);
  assertNoErrors(plain);
});
