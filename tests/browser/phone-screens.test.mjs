// The phone page's screens and the operations they send, in LAN mode against
// a stand-in server, in two time zones; and a fixture whose every text holds
// markup.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchPhoneBrowser, openPhonePage, until } from './lib/phone-stub.mjs';
import { clinicView, PHONE_PET } from './lib/phone-records.mjs';

const NOW = new Date('2026-12-17T03:00:00Z');
let browser;
before(async () => { browser = await launchPhoneBrowser(); });
after(async () => { await browser.close(); });

const baseView = (over = {}) => clinicView('2026-12-17T02:20:20Z', over);
const PET = PHONE_PET;

const openPhone = (answers, zone) => openPhonePage(browser, answers, { now: NOW, zone });
// A write's payload without the id the phone gives the write (one per write, kept while it is sent again).
const written = (entry) => {
  const { cid, ...payload } = entry.payload;
  assert.match(cid, /^[a-z0-9]{16}$/);
  return payload;
};
const mainText = (page) => page.locator('#main').innerText();

for (const zone of ['Asia/Bangkok', 'America/Los_Angeles']) {
  test(`home screen figures, queue and appointments (${zone})`, async () => {
    const { page, done } = await openPhone({ 'm.view': { ok: true, view: baseView() } }, zone);
    try {
      await page.getByText('ถุงเงิน').first().waitFor();
      const text = await mainText(page);
      assert.match(text, /฿1,234\.57/);
      assert.match(text, /ยอดวันนี้ · 7 บิล/);
      assert.match(text, /ยอดค้างชำระทั้งหมด ฿300/);
      assert.match(text, /มี 3 รายการที่ต้องเตือนลูกค้า \(นัด\/วัคซีน\) — กดส่ง LINE ได้ที่คอมคลินิก หน้า "เตือนลูกค้า"/);
      assert.match(text, /รอ 12 นาที/);
      assert.match(text, /กำลังตรวจ/);
      assert.match(text, /รอ 0 นาที/); // an unknown status is drawn as waiting
      assert.match(text, /14:30 🐇 ปุยฝ้าย/);
      assert.match(text, /3\. 🐾 กิ้งก่า/);
      assert.match(text, /ไม่มีนัด/);
      const clock = zone === 'Asia/Bangkok' ? '09:20' : '18:20';
      assert.equal(await page.locator('h3 small').first().innerText(), clock);
      // Buttons: call in on waiting, done on examining and on the unknown status.
      const buttons = await page.locator('[data-act="queue"]').evaluateAll((bs) => bs.map((b) => b.textContent + ':' + b.dataset.status));
      assert.deepEqual(buttons, ['เรียก:examining', 'เสร็จ:done', 'เสร็จ:done']);
      assert.equal(await page.locator('[data-act="pet"]').count(), 3); // entries with a petId only
    } finally { await done(); }
  });

  test(`pet screen, record card and forms with their requests (${zone})`, async () => {
    const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: baseView() }, 'm.pet': { ok: true, pet: PET } }, zone);
    try {
      await page.getByText('ถุงเงิน').first().waitFor();
      await page.locator('[data-act="pet"]').first().click();
      await until(() => stub.ops('m.pet').length === 1, 'pet read');
      assert.deepEqual(stub.ops('m.pet')[0].payload, { ownerId: 'o1', petId: 'p1' });
      await page.getByText('HN-0001').waitFor();
      const text = await mainText(page);
      assert.match(text, /⚠ แพ้ยา: เพนิซิลลิน/);
      assert.match(text, /⚠ ดุ \/ ระวังกัด/);
      assert.doesNotMatch(text, /โรคประจำตัว/);
      assert.match(text, /ไทย · ผู้/);
      assert.match(text, /12\.5 kg/);
      assert.match(text, /24 ธ\.ค\. 69 10:00/); // a date text is the same day in every zone
      assert.match(text, /1 พ\.ย\. 69/);
      assert.match(text, /12 kg · 38\.5°C · หมอเก่ง/);
      assert.match(text, /ครั้งต่อไป 1 ธ\.ค\. 69/);
      assert.equal(await page.locator('a[href^="tel:"]').getAttribute('href'), 'tel:0812345678');
      assert.equal(await page.locator('.late').count(), 1);
      assert.equal(await page.locator('nav button.on').innerText(), '🔎\nค้นหาสัตว์');

      // Treatment: a temperature alone is not sent.
      await page.click('[data-act="open-visit"]');
      await page.fill('#ft', '39');
      await page.click('[data-act="save-visit"]');
      await page.getByText('ใส่อย่างน้อยหนึ่งช่อง').waitFor();
      assert.equal(stub.ops('m.visit').length, 0);
      assert.equal(await page.inputValue('#ft'), '39'); // typed values survive the redraw
      await page.fill('#fw', ' 12.4 ');
      await page.fill('#fs', 'ซึม');
      await page.fill('#fv', ' หมอใหม่ ');
      await page.click('[data-act="save-visit"]');
      await page.getByText('บันทึกแล้ว ✓').waitFor();
      assert.deepEqual(written(stub.ops('m.visit')[0]), {
        visit: { weight: '12.4', temp: '39', symptoms: 'ซึม', diagnosis: '', treatment: '', vet: 'หมอใหม่' }, ownerId: 'o1', petId: 'p1',
      });
      await until(() => stub.ops('m.pet').length === 2, 'quiet re-read');

      // Vaccine: offered dates are today and a year on in the local calendar; vet remembered.
      await page.click('[data-act="open-vac"]');
      assert.equal(await page.inputValue('#vv'), 'หมอใหม่');
      const day = zone === 'Asia/Bangkok' ? '2026-12-17' : '2026-12-16';
      assert.equal(await page.inputValue('#vd'), day);
      await page.click('[data-act="save-vac"]');
      await page.getByText('ใส่ชื่อวัคซีน').waitFor();
      await page.fill('#vn', 'วัคซีนรวม');
      await page.click('[data-act="save-vac"]');
      await page.getByText('บันทึกวัคซีนแล้ว ✓').waitFor();
      const vac = stub.ops('m.vac')[0].payload.v;
      assert.equal(vac.date, day);
      assert.equal(vac.nextDue, zone === 'Asia/Bangkok' ? '2027-12-17' : '2027-12-16');
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.lan'))).vet, 'หมอใหม่');

      // Appointment: a week on; a refused write shows on the message line.
      await page.click('[data-act="open-appt"]');
      assert.equal(await page.inputValue('#ad'), zone === 'Asia/Bangkok' ? '2026-12-24' : '2026-12-23');
      await page.fill('#ar', ' ตัดไหม ');
      await page.click('[data-act="save-appt"]');
      await page.getByText('ลงนัดแล้ว ✓').waitFor();
      assert.deepEqual(stub.ops('m.appt')[0].payload.v, { date: zone === 'Asia/Bangkok' ? '2026-12-24' : '2026-12-23', time: '', reason: 'ตัดไหม' });

      // Back goes to the screen the pet was opened from and forgets the pet.
      await page.click('[data-act="back"]');
      await page.getByText('คิววันนี้').waitFor();
    } finally { await done(); }
  });
}

test('dates, money and elapsed time as the page formats them', async () => {
  const v = baseView({ at: NOW.getTime() - (59 * 60 + 40) * 1000, today: { sales: 'abc' }, caps: { write: false } });
  const { page, done } = await openPhone({ 'm.view': { ok: true, view: v } });
  try {
    await page.getByText('คิววันนี้').waitFor();
    const text = await mainText(page);
    assert.match(text, /฿0/);
    assert.doesNotMatch(text, /ยอดค้างชำระ/);
    assert.equal(await page.locator('[data-act="queue"]').count(), 0); // no writes without caps.write
  } finally { await done(); }
});

test('search: 300 ms after the last key, blanks send nothing, older answers are dropped', async () => {
  const answers = [];
  const { stub, page, done } = await openPhone({
    'm.view': { ok: true, view: baseView() },
    'm.find': (p) => new Promise((resolve) => answers.push({ q: p.q, resolve })),
  });
  try {
    await page.click('nav [data-tab="find"]');
    await page.getByText('พิมพ์ชื่อสัตว์ ชื่อเจ้าของ เบอร์โทร หรือ H.N.').waitFor();
    await page.locator('#q').pressSequentially('   ');
    await page.clock.runFor(400);
    assert.equal(stub.ops('m.find').length, 0);
    await page.locator('#q').fill('');
    await page.locator('#q').pressSequentially('ถุ');
    await page.clock.runFor(299);
    assert.equal(stub.ops('m.find').length, 0);
    await page.clock.runFor(1);
    await until(() => answers.length === 1, 'first search');
    await page.locator('#q').pressSequentially('ง ');
    await page.clock.runFor(300);
    await until(() => answers.length === 2, 'second search');
    assert.deepEqual(stub.ops('m.find').map((r) => r.payload.q), ['ถุ', 'ถุง ']);
    answers[1].resolve({ ok: true, rows: [{ ownerId: 'o1', petId: 'p1', species: 'dog', pet: 'ถุงเงิน', hn: 'HN-1', alert: true, owner: 'คุณเอ' }] });
    await page.getByText('⚠ แพ้ยา').waitFor();
    answers[0].resolve({ ok: true, rows: [] });
    await new Promise((r) => setTimeout(r, 200));
    assert.doesNotMatch(await mainText(page), /ไม่พบ/);
    assert.match(await mainText(page), /คุณเอ · -/);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q'); // typing focus kept across draws
  } finally { await done(); }
});

test('queue and in-patient actions: identifiers as text, the skip prompt, late tasks', async () => {
  const AT = NOW.getTime() + 600000; // the page clock stands still here while the list shows
  const ipd = {
    ok: true, write: true,
    tasks: [
      { due: AT - 15 * 60000, cage: 'A1', species: 'cat', pet: 'มิว', what: 'ยาปฏิชีวนะ', note: 'หลังอาหาร', adm: 7, key: 'k1', order: 3 },
      { due: AT - 15 * 60000 - 1000, cage: 'A2', species: 'dog', pet: 'โบ้', allergy: 'ซัลฟา', what: 'น้ำเกลือ', note: '', adm: 'a8', key: 'k2', order: 'o4' },
    ],
    patients: [{ ownerId: 'o9', petId: 'p9', cage: 'A1', species: 'cat', pet: 'มิว', day: 2, dx: 'ไข้' }],
  };
  let marFails = false;
  const { stub, page, done } = await openPhone({
    'm.view': { ok: true, view: baseView({ caps: { write: false } }) },
    'm.ipd': ipd,
    'm.mar': () => (marFails ? { ok: false, reason: 'NEED_LOGIN' } : { ok: true }),
    'm.queue': { ok: true },
  });
  try {
    await page.clock.pauseAt(AT);
    await page.click('nav [data-tab="ipd"]');
    await page.getByText('พักรักษาอยู่').waitFor();
    const text = await mainText(page);
    assert.match(text, /1 ตัว/);
    assert.match(text, /วันที่ 2 · ไข้/);
    assert.match(text, /⚠ ซัลฟา/);
    // Exactly 15 minutes past is not late; a second more is.
    assert.deepEqual(await page.locator('.row .bold').evaluateAll((es) => es.map((e) => e.className.includes('late'))), [false, true]);
    // The list's own flag rules, even with caps.write false.
    page.once('dialog', (d) => d.dismiss());
    const skip = page.locator('[data-act="mar"][data-skip="1"]').first();
    await skip.click();
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(stub.ops('m.mar').length, 0);
    assert.equal(await skip.isEnabled(), true);
    page.once('dialog', (d) => d.accept(' นอนหลับ '));
    await skip.click();
    await until(() => stub.ops('m.mar').length === 1, 'skip sent');
    assert.deepEqual(written(stub.ops('m.mar')[0]), { adm: '7', key: 'k1', order: '3', skip: true, note: ' นอนหลับ ' });
    await until(() => stub.ops('m.ipd').length === 2, 'list again');
    marFails = true;
    const views = stub.ops('m.view').length;
    await page.locator('[data-act="mar"][data-skip="0"]').nth(1).click();
    await page.getByText('ใส่ PIN ที่หน้าแรกก่อนแก้ไข (ไม่ได้ใช้เกิน 15 นาที ต้องใส่ใหม่)').waitFor();
    assert.deepEqual(written(stub.ops('m.mar')[1]), { adm: 'a8', key: 'k2', order: 'o4', skip: false, note: '' });
    // The refusal drops the pass and asks for a new view; the banner stays.
    await until(() => stub.ops('m.view').length === views + 1, 'view after the refusal');
    await new Promise((r) => setTimeout(r, 200));
    assert.match(await mainText(page), /ใส่ PIN ที่หน้าแรกก่อนแก้ไข/);

  } finally { await done(); }
});

test('queue call-in sends the id as text and fetches a new view', async () => {
  const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: baseView() }, 'm.queue': { ok: true } });
  try {
    await page.getByText('เรียก', { exact: true }).click();
    await until(() => stub.ops('m.queue').length === 1, 'queue sent');
    assert.deepEqual(written(stub.ops('m.queue')[0]), { id: '11', status: 'examining' });
    await until(() => stub.ops('m.view').length === 2, 'view after queue');
  } finally { await done(); }
});

test('a write whose answer was lost is sent again, the same request under the same id, until it is answered', async () => {
  let lost = 2;
  const { stub, page, done } = await openPhone({
    'm.view': { ok: true, view: baseView() },
    'm.queue': () => (lost-- > 0 ? { status: 502, body: { ok: false } } : { ok: true }),
  });
  try {
    // The page's clock moves in small steps until the request comes again:
    // the stub sees a request before the page has read its failed answer and
    // set its pause, so one jump of the whole pause could pass before it.
    const pauseBeforeSend = async (count) => {
      let waited = 0;
      while (stub.ops('m.queue').length < count && waited < 6000) {
        await page.clock.runFor(100);
        waited += 100;
        await new Promise((r) => setTimeout(r, 10));
      }
      await until(() => stub.ops('m.queue').length === count, `send number ${count}`);
      return waited;
    };
    await page.getByText('เรียก', { exact: true }).click();
    await until(() => stub.ops('m.queue').length === 1, 'queue sent');
    const first = await pauseBeforeSend(2);
    assert.ok(first >= 1000 && first < 2000, `sent again after a second, not ${first} ms`);
    const second = await pauseBeforeSend(3);
    assert.ok(second >= 2000 && second < 4000, `sent again after two more, not ${second} ms`);
    const sent = stub.ops('m.queue').map((r) => r.text);
    assert.equal(new Set(sent).size, 1, 'the same request each time');
    assert.deepEqual(written(stub.ops('m.queue')[0]), { id: '11', status: 'examining' });
    await until(() => stub.ops('m.view').length === 2, 'view after the answer');
    assert.doesNotMatch(await mainText(page), /ต่อคอมคลินิกไม่ได้/);
  } finally { await done(); }
});

test('every text field holding markup shows as text and runs nothing', async () => {
  const evil = (n) => `<img src=x onerror="window.__ran=(window.__ran||0)+1" alt="${n}"><b>${n}</b>"'&`;
  const v = baseView();
  const dirty = (o) => Object.fromEntries(Object.entries(o).map(([k, x]) => [k, typeof x === 'string' ? evil(k) : x]));
  v.clinic = evil('clinic');
  v.queue = v.queue.map(dirty);
  v.apptsToday = v.apptsToday.map(dirty);
  v.apptsTomorrow = [dirty({ time: 't', species: 's', pet: 'p', owner: 'o', reason: 'r', ownerId: 'x', petId: 'y' })];
  const pet = dirty(PET);
  pet.nextAppt = dirty(PET.nextAppt);
  pet.vaccines = PET.vaccines.map(dirty);
  pet.visits = PET.visits.map(dirty);
  pet.ownerId = 'o1';
  pet.petId = 'p1';
  const rows = [dirty({ ownerId: 'o1', petId: 'p1', species: 'dog', pet: 'p', hn: 'h', owner: 'o', phone: 'ph' })];
  const ipd = {
    ok: true, write: true,
    tasks: [dirty({ due: NOW.getTime(), cage: 'c', species: 's', pet: 'p', allergy: 'a', what: 'w', note: 'n', adm: 'a', key: 'k', order: 'o' })],
    patients: [dirty({ ownerId: 'o', petId: 'p', cage: 'c', species: 's', pet: 'p', day: 'd', dx: 'x' })],
  };
  const { page, done } = await openPhone({
    'm.view': { ok: true, view: v }, 'm.pet': { ok: true, pet }, 'm.find': { ok: true, rows }, 'm.ipd': ipd,
    'm.visit': { ok: false, reason: evil('reason') },
  });
  try {
    await page.locator('#hname', { hasText: '<b>clinic</b>' }).waitFor();
    assert.match(await mainText(page), /<b>pet<\/b>/);
    await page.click('nav [data-tab="find"]');
    await page.locator('#q').fill('x');
    await page.clock.runFor(300);
    await page.getByText('<b>hn</b>').waitFor();
    await page.locator('[data-act="pet"]').first().click();
    await page.getByText('<b>allergies</b>', { exact: false }).waitFor();
    await page.click('[data-act="open-visit"]');
    await page.fill('#fs', 'x');
    await page.click('[data-act="save-visit"]');
    await page.getByText('<b>reason</b>', { exact: false }).waitFor();
    await page.click('nav [data-tab="ipd"]');
    await page.getByText('<b>dx</b>', { exact: false }).waitFor();
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.equal(await page.locator('img').count(), 0);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('*')].some((e) => [...e.attributes].some((a) => a.name.startsWith('on')))), false);
  } finally { await done(); }
});
