// The phone page while answers overlap, in LAN mode against a stand-in
// server whose answers the test releases one by one, in any order: typing
// across draws, writes that must not go out twice, a pet write or read that
// ends after another pet was opened, and answers for a screen left behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchPhoneBrowser, openPhonePage, until } from './lib/phone-stub.mjs';
import { clinicView, PHONE_PET } from './lib/phone-records.mjs';

const NOW = new Date('2026-12-17T03:00:00Z');
const PET_A = PHONE_PET; // o1|p1, "ถุงเงิน"
const PET_B = { ...PHONE_PET, ownerId: 'o2', petId: 'p2', pet: 'มิว', hn: 'HN-0002', allergies: '', temper: '', visits: [], vaccines: [] };

let browser;
before(async () => { browser = await launchPhoneBrowser(); });
after(async () => { await browser.close(); });

// An operation whose answers wait until the test releases them.
function held() {
  const waiting = [];
  const answer = (payload) => new Promise((resolve) => waiting.push({ payload, resolve }));
  answer.waiting = waiting;
  return answer;
}

const openPhone = (answers) => openPhonePage(browser, answers, { now: NOW });
const mainText = (page) => page.locator('#main').innerText();
const settle = () => new Promise((r) => setTimeout(r, 150));
const caret = (page) => page.evaluate(() => {
  const q = document.getElementById('q');
  return { focused: document.activeElement === q, value: q.value, at: [q.selectionStart, q.selectionEnd] };
});

test('typing goes on while answers draw the find screen: text, focus and caret stay, nothing is searched twice', async () => {
  const find = held();
  const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: clinicView(NOW.getTime()) }, 'm.find': find });
  try {
    await page.getByText('คิววันนี้').waitFor();
    await page.click('nav [data-tab="find"]');
    await page.locator('#q').pressSequentially('ab');
    await page.clock.runFor(300);
    await until(() => find.waiting.length === 1, 'search "ab"');
    // More typing, then the caret moved back into the text before "ab" answers.
    await page.locator('#q').pressSequentially('c');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    find.waiting[0].resolve({ ok: true, rows: [{ ownerId: 'o1', petId: 'p1', species: 'dog', pet: 'ถุงเงิน', hn: 'HN-1', owner: 'คุณเอ' }] });
    await page.getByText('HN-1').waitFor();
    assert.deepEqual(await caret(page), { focused: true, value: 'abc', at: [1, 1] });
    await page.keyboard.type('X');
    assert.equal(await page.inputValue('#q'), 'aXbc');
    await page.clock.runFor(300);
    await until(() => find.waiting.length === 2, 'search "aXbc"');
    assert.deepEqual(stub.ops('m.find').map((r) => r.payload.q), ['ab', 'aXbc']);
    // The "searching" line is drawn while the field keeps its text and caret.
    assert.deepEqual(await caret(page), { focused: true, value: 'aXbc', at: [2, 2] });
    find.waiting[1].resolve({ ok: true, rows: [] });
    await page.getByText('ไม่พบ').waitFor();
    await page.clock.runFor(1000);
    assert.equal(stub.ops('m.find').length, 2);
  } finally { await done(); }
});

test('a queue or task write stays disabled through redraws and the periodic refresh, and goes out once', async () => {
  const queue = held();
  const mar = held();
  const ipd = {
    ok: true, write: true, patients: [],
    tasks: [
      { due: NOW.getTime(), cage: 'A1', species: 'cat', pet: 'มิว', what: 'ยา', adm: 7, key: 'k1', order: 3 },
      { due: NOW.getTime(), cage: 'A2', species: 'dog', pet: 'โบ้', what: 'น้ำเกลือ', adm: 8, key: 'k2', order: 4 },
    ],
  };
  const { stub, page, done } = await openPhone({
    'm.view': { ok: true, view: clinicView(NOW.getTime()) }, 'm.queue': queue, 'm.mar': mar, 'm.ipd': ipd,
  });
  try {
    const callIn = page.locator('[data-act="queue"][data-id="11"]');
    await callIn.dblclick(); // two quick taps
    await until(() => queue.waiting.length === 1, 'queue write');
    // The 20-second refresh redraws the home screen while the write waits.
    await page.clock.runFor(20000);
    await until(() => stub.ops('m.view').length === 2, 'periodic view');
    await settle();
    assert.equal(await callIn.isDisabled(), true);
    assert.equal(await page.locator('[data-act="queue"][data-id="q2"]').isEnabled(), true);
    await callIn.click({ force: true });
    await settle();
    assert.equal(stub.ops('m.queue').length, 1);
    queue.waiting[0].resolve({ ok: true });
    await until(() => stub.ops('m.view').length === 3, 'view after the write');
    await until(() => callIn.isEnabled(), 'button back after the write and its view');

    await page.click('nav [data-tab="ipd"]');
    const given = page.locator('[data-act="mar"][data-skip="0"][data-adm="7"]');
    const skip = page.locator('[data-act="mar"][data-skip="1"][data-adm="7"]');
    await given.click();
    await until(() => mar.waiting.length === 1, 'task write');
    await page.clock.runFor(20000);
    await until(() => stub.ops('m.ipd').length === 2, 'periodic list');
    await settle();
    assert.deepEqual([await given.isDisabled(), await skip.isDisabled()], [true, true]);
    assert.equal(await page.locator('[data-act="mar"][data-adm="8"]').first().isEnabled(), true);
    await given.click({ force: true });
    await skip.click({ force: true });
    await settle();
    assert.equal(stub.ops('m.mar').length, 1);
    // A refused write gives the buttons back with its reason in the banner.
    mar.waiting[0].resolve({ ok: false, reason: 'NOT_FOUND' });
    await page.locator('.banner.red', { hasText: 'ไม่พบข้อมูลนี้แล้ว' }).waitFor();
    assert.equal(await given.isEnabled(), true);
  } finally { await done(); }
});

test('a pet write that ends while another pet is open leaves that pet alone and waits for its own', async () => {
  const visit = held();
  const { stub, page, done } = await openPhone({
    'm.view': { ok: true, view: clinicView(NOW.getTime()) },
    'm.pet': (p) => ({ ok: true, pet: p.petId === 'p2' ? PET_B : PET_A }),
    'm.visit': visit,
  });
  const openFromHome = async (key, name) => {
    await page.locator(`[data-act="pet"][data-key="${key}"]`).click();
    await page.locator('.card h3', { hasText: name }).waitFor();
  };
  const typeOnB = async () => {
    await page.click('[data-act="back"]');
    await openFromHome('o2|p2', 'มิว');
    await page.click('[data-act="open-visit"]');
    await page.fill('#fs', 'ซึม');
  };
  try {
    await page.getByText('คิววันนี้').waitFor();
    // [how pet A's write ends, the line that pet A shows when opened again]
    const outcomes = [[{ ok: false, reason: 'BAD_INPUT' }, 'ข้อมูลไม่ครบ'], [{ ok: true }, 'บันทึกแล้ว ✓']];
    for (const [i, [answer, line]] of outcomes.entries()) {
      await openFromHome('o1|p1', 'ถุงเงิน');
      await page.click('[data-act="open-visit"]');
      await page.fill('#fs', 'ไอ');
      await page.click('[data-act="save-visit"]');
      await until(() => visit.waiting.length === i + 1, 'write on A');
      await typeOnB();
      assert.equal(await page.locator('[data-act="save-visit"]').innerText(), 'บันทึก');
      const reads = stub.ops('m.pet').length;
      visit.waiting[i].resolve(answer);
      await settle();
      assert.equal(await page.inputValue('#fs'), 'ซึม', 'B keeps its form and what was typed');
      assert.equal(await page.locator('.banner').count(), 0, 'nothing of A shows on B');
      assert.equal(stub.ops('m.pet').length, reads, 'B is not read again for A');
      await page.click('[data-act="back"]');
      await openFromHome('o1|p1', 'ถุงเงิน');
      await page.locator('.banner.info', { hasText: line }).waitFor();
      await page.click('[data-act="back"]');
    }
    assert.deepEqual(stub.ops('m.visit').map((r) => r.payload.petId), ['p1', 'p1']);
  } finally { await done(); }
});

test('late answers stay where they were asked: pet reads, a failed search, in-patient lists', async () => {
  const pet = held();
  const find = held();
  const ipd = held();
  let viewFails = false;
  const { page, done } = await openPhone({
    'm.view': () => (viewFails ? { ok: false, reason: 'PHONE_OFF' } : { ok: true, view: clinicView(NOW.getTime()) }),
    'm.pet': pet, 'm.find': find, 'm.ipd': ipd,
  });
  const release = (w, payloadPet) => w.resolve(payloadPet);
  try {
    await page.getByText('คิววันนี้').waitFor();
    // Pet A asked, then pet B opened: A's answer, then A's failure, never show on B.
    await page.locator('[data-act="pet"][data-key="o1|p1"]').click();
    await page.click('[data-act="back"]');
    await page.locator('[data-act="pet"][data-key="o2|p2"]').click();
    await until(() => pet.waiting.length === 2, 'two pet reads');
    release(pet.waiting[0], { ok: true, pet: PET_A });
    await settle();
    assert.match(await mainText(page), /กำลังโหลด…/);
    assert.doesNotMatch(await mainText(page), /ถุงเงิน/);
    release(pet.waiting[1], { ok: true, pet: PET_B });
    await page.locator('.card h3', { hasText: 'มิว' }).waitFor();
    await page.click('[data-act="back"]');
    await page.locator('[data-act="pet"][data-key="o1|p1"]').click();
    await page.click('[data-act="back"]');
    await page.locator('[data-act="pet"][data-key="o2|p2"]').click();
    await until(() => pet.waiting.length === 4, 'two more pet reads');
    release(pet.waiting[3], { ok: true, pet: PET_B });
    await page.locator('.card h3', { hasText: 'มิว' }).waitFor();
    release(pet.waiting[2], { ok: false, reason: 'NOT_FOUND' });
    await settle();
    assert.equal(await page.locator('.banner.red').count(), 0);
    assert.match(await mainText(page), /มิว/);

    // A search that fails after the user left the find screen.
    await page.click('nav [data-tab="find"]');
    await page.locator('#q').fill('zz');
    await page.clock.runFor(300);
    await until(() => find.waiting.length === 1, 'search');
    await page.click('nav [data-tab="home"]');
    find.waiting[0].resolve({ ok: false, reason: 'NET_DOWN' });
    await settle();
    assert.equal(await page.locator('.banner.red').count(), 0);

    // In-patient answers arriving on the home screen neither clear its banner nor set one.
    await page.click('nav [data-tab="ipd"]');
    await until(() => ipd.waiting.length === 1, 'list');
    viewFails = true;
    await page.click('nav [data-tab="home"]');
    const refusal = page.locator('.banner.red', { hasText: 'คอมคลินิกปิดการใช้มือถือไว้' });
    await refusal.waitFor();
    ipd.waiting[0].resolve({ ok: true, write: false, tasks: [], patients: [] });
    await settle();
    assert.equal(await refusal.count(), 1);
    await page.click('nav [data-tab="ipd"]');
    await until(() => ipd.waiting.length === 2, 'list again');
    await page.click('nav [data-tab="home"]');
    await refusal.waitFor();
    ipd.waiting[1].resolve({ ok: false, reason: 'LIST_DOWN' });
    await settle();
    assert.doesNotMatch(await mainText(page), /LIST_DOWN/);
  } finally { await done(); }
});
