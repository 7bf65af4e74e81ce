// An edit pass end to end through the reference relay: the clinic
// application (built page, its own relay link) pairs the published phone
// page; with editing from outside allowed the phone logs in by PIN, writes a
// treatment that lands in the clinic's records, loses its pass after 15
// minutes without use on the clinic's clock, logs out, and is refused once
// the clinic takes editing from outside away again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, assertNoErrors, firstStart, openPet, storedRecords, useClinicApp } from './lib/clinic-app.mjs';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';
import { RELAY_TEXTS, addPhoneOnClinic, openAppOnRelay, pairPhonePage, pairedPhones, pairedRow, startPublishingRelay } from './lib/clinic-relay.mjs';
import { until } from '../relay/test-phone.mjs';
import { PASS_IDLE_MS } from '../../frontend/app/lan/passes.js';

const { openApp } = useClinicApp();
let phoneBrowser;
before(async () => { phoneBrowser = await launchPhoneBrowser(); });
after(async () => { await phoneBrowser?.close(); });

const NOW = new Date('2026-12-17T03:00:00Z'); // 10:00 in Bangkok
const PIN = '2468';
const T = {
  viewOnly: 'นอกคลินิก: ดูได้อย่างเดียว',
  pinCard: '✏️ ใส่ PIN เพื่อแก้ไข',
  editing: '✏️ แก้ไขได้',
  badPin: 'PIN ไม่ถูกต้อง',
  saved: 'บันทึกแล้ว ✓',
  needLogin: 'ใส่ PIN ที่หน้าแรกก่อนแก้ไข (ไม่ได้ใช้เกิน 15 นาที ต้องใส่ใหม่)',
  remoteViewOnly: 'คลินิกยังไม่อนุญาตให้มือถือเครื่องนี้แก้ไขจากนอกคลินิก',
};

test('an edit pass through the relay: PIN login (a wrong PIN counted), a write on the clinic\'s records, expiry after 15 idle minutes, logout, and REMOTE_VIEW_ONLY', async () => {
  const relay = await startPublishingRelay();
  const context = await phoneContext(phoneBrowser);
  const phone = await context.newPage();
  try {
    const rec = await openAppOnRelay(openApp, relay, { clockAt: NOW });
    const clinic = rec.page;
    await firstStart(clinic, { pin: PIN });
    const { owner, pet } = await addPet(clinic, { owner: 'สมศรี', pet: 'ทองดี' });
    const [user] = await storedRecords(clinic, 'users');
    const visitsOfPet = async () => (await storedRecords(clinic, 'visits')).filter((v) => v.petId === pet.id);
    const editAllowed = async () => (await pairedPhones(clinic))[0].allowEdit;

    // Add phone on the phone settings screen; the phone types the code.
    await pairPhonePage(phone, relay, await addPhoneOnClinic(clinic, 'มือถือหมอเอ'), NOW.getTime());
    const { dev: device, row } = await pairedRow(clinic, 'มือถือหมอเอ');
    // Not allowed yet: view only, and no PIN card.
    await phone.getByText(T.viewOnly).waitFor();
    assert.equal(await phone.getByText(T.pinCard).count(), 0);

    // Editing allowed from outside: the PIN card; a wrong PIN is counted on the user.
    await row.locator('.rp-allow-edit').check();
    await until(editAllowed, 'allow editing kept');
    await phone.click('#refresh');
    await phone.getByText(T.pinCard).waitFor();
    const login = async (pin) => {
      await phone.fill('#pin', pin);
      await phone.click('[data-act="login"]');
    };
    await login('1111');
    await phone.getByText(T.badPin).waitFor();
    assert.equal((await storedRecords(clinic, 'users')).find((u) => u.id === user.id).failedPins, 1);
    await login(PIN);
    await phone.getByText(T.editing).waitFor();
    await phone.getByText(`ในชื่อ ${user.name}`, { exact: false }).waitFor();
    assert.match(await phone.evaluate(() => sessionStorage.getItem('qelv.m.sess')), /^[A-Za-z0-9_-]{43}$/);
    assert.equal((await storedRecords(clinic, 'users')).find((u) => u.id === user.id).failedPins ?? 0, 0);

    // A treatment written from outside, in the clinic's records under the pass's user.
    const main = phone.locator('#main');
    await phone.click('nav [data-tab="find"]');
    await phone.fill('#q', 'ทองดี');
    await phone.clock.runFor(300);
    await main.locator('[data-act="pet"]').first().click();
    const writeVisit = async (symptoms) => {
      await phone.click('[data-act="open-visit"]');
      await phone.fill('#fs', symptoms);
      await phone.click('[data-act="save-visit"]');
    };
    await writeVisit('ซึมจากนอกคลินิก');
    await phone.getByText(T.saved).waitFor();
    await main.getByText('ซึมจากนอกคลินิก').first().waitFor();
    const [first] = await visitsOfPet();
    assert.deepEqual([first.symptoms, first.ownerId, first.by], ['ซึมจากนอกคลินิก', owner.id, user.id]);
    await openPet(clinic, pet.id);
    await clinic.getByText('ซึมจากนอกคลินิก').first().waitFor();
    await clinic.evaluate(() => { location.hash = '#/phones'; });

    // Fourteen idle minutes on the clinic's clock: the pass still holds,
    // and the write counts as a use of it.
    await clinic.clock.fastForward(PASS_IDLE_MS - 60000);
    await writeVisit('ยังซึมอยู่');
    await phone.getByText(T.saved).waitFor();
    await main.getByText('ยังซึมอยู่').first().waitFor();
    assert.equal((await visitsOfPet()).length, 2);

    // Fifteen minutes without use: the next write is refused with NEED_LOGIN
    // and the phone drops its pass.
    await clinic.clock.fastForward(PASS_IDLE_MS + 1000);
    await writeVisit('ไม่ควรบันทึก');
    await phone.getByText(T.needLogin).first().waitFor();
    await until(async () => (await phone.evaluate(() => sessionStorage.getItem('qelv.m.sess'))) === null, 'pass dropped');
    assert.equal((await visitsOfPet()).length, 2);
    await phone.click('nav [data-tab="home"]');
    await phone.getByText(T.pinCard).waitFor();

    // Log in again, then log out: the phone's m.logout carries no pass, and
    // the clinic ends the pass all the same; a page that sends the old pass
    // again is asked for the PIN.
    await login(PIN);
    await phone.getByText(T.editing).waitFor();
    const ended = await phone.evaluate(() => sessionStorage.getItem('qelv.m.sess'));
    await phone.click('[data-act="logout"]');
    await phone.getByText(T.pinCard).waitFor();
    const stillLive = () => clinic.evaluate(({ device, pass }) => globalThis.QelLan.answerOperation({ op: 'm.view', payload: {} },
      { kind: 'remote', device, pass, editAllowed: true }).then((a) => a.view.caps.remote.login), { device, pass: ended });
    await until(async () => (await stillLive()) === false, 'the pass ended on the clinic PC');
    await phone.evaluate((pass) => sessionStorage.setItem('qelv.m.sess', pass), ended);
    await phone.reload();
    await phone.getByText(RELAY_TEXTS.live).waitFor();
    await phone.getByText(T.pinCard).waitFor();
    assert.equal(await phone.getByText(T.editing).count(), 0);

    // Editing from outside taken away while the phone holds a pass and its
    // form is open: REMOTE_VIEW_ONLY, nothing written, and the pass is gone.
    await phone.evaluate(() => sessionStorage.removeItem('qelv.m.sess'));
    await login(PIN);
    await phone.getByText(T.editing).waitFor();
    await phone.click('nav [data-tab="find"]');
    await phone.fill('#q', 'ทองดี');
    await phone.clock.runFor(300);
    await main.locator('[data-act="pet"]').first().click();
    await phone.click('[data-act="open-visit"]');
    await row.locator('.rp-allow-edit').uncheck();
    await until(async () => !(await editAllowed()), 'editing taken away');
    await phone.fill('#fs', 'ไม่ควรบันทึกเช่นกัน');
    await phone.click('[data-act="save-visit"]');
    await phone.getByText(T.remoteViewOnly).first().waitFor();
    assert.equal((await visitsOfPet()).length, 2);
    await phone.click('nav [data-tab="home"]');
    await phone.getByText(T.viewOnly).waitFor();
    await row.locator('.rp-allow-edit').check();
    await until(editAllowed, 'allowed again');
    await phone.click('#refresh');
    await phone.getByText(T.pinCard).waitFor();
    assertNoErrors(rec);
  } finally {
    await context.close();
    await relay.close();
  }
});
