// The clinic application's phones-outside-the-clinic section on its phone
// settings screen, in chromium, against the reference relay, with the real
// phone page pairing by the code the section shows; then rename, allow
// editing, pause and revoke from the section.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, firstStart, useClinicApp } from './lib/clinic-app.mjs';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';
import { RELAY_TEXTS, addPhoneOnClinic, openAppOnRelay, pairPhonePage, pairedPhones, pairedRow, startPublishingRelay } from './lib/clinic-relay.mjs';
import { until } from '../relay/test-phone.mjs';

const { openApp } = useClinicApp();

const T = {
  paused: 'คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว',
  revoked: 'มือถือเครื่องนี้ถูกยกเลิกที่คอมคลินิกแล้ว — จับคู่ใหม่ได้ที่แท็บ "เครื่องนี้"',
};

let phoneBrowser;
before(async () => { phoneBrowser = await launchPhoneBrowser(); });
after(async () => { await phoneBrowser?.close(); });

test('add phone shows a code and its QR code, the phone pairs with it, and the section renames, allows editing, pauses and revokes it', async () => {
  const relay = await startPublishingRelay();
  const phoneContextOf = await phoneContext(phoneBrowser);
  const phone = await phoneContextOf.newPage();
  try {
    const rec = await openAppOnRelay(openApp, relay);
    const clinic = rec.page;
    await firstStart(clinic);
    await clinic.evaluate(() => { location.hash = '#/phones'; });
    await clinic.getByText(RELAY_TEXTS.none).waitFor();

    // Add phone: a name, then the code and the QR code of the phone page's link.
    const code = await addPhoneOnClinic(clinic, 'มือถือหมอเอ');
    assert.match(code, /^[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$/);
    assert.equal(await clinic.locator('.v13-qr svg path').count(), 1);
    await clinic.getByText('ใช้ได้อีก 15 นาที และใช้ได้ครั้งเดียว').waitFor();

    await pairPhonePage(phone, relay, code);
    assert.equal(await phone.locator('#hname').innerText(), 'คลินิกรักสัตว์');
    const { row } = await pairedRow(clinic, 'มือถือหมอเอ');
    await clinic.getByText('ต่อเซิร์ฟเวอร์ส่งต่อแล้ว').waitFor();

    // Rename, and allow editing from outside.
    await row.locator('.rp-rename').click();
    await clinic.fill('#rpRename', 'มือถือห้องตรวจ');
    await clinic.press('#rpRename', 'Enter');
    await row.getByText('มือถือห้องตรวจ').waitFor();
    await row.locator('.rp-allow-edit').check();
    await until(async () => (await pairedPhones(clinic))[0].allowEdit, 'allow editing kept');

    // Pause and resume: the relay closes the phone with 4005.
    await row.locator('.rp-pause').click();
    await phone.getByText(T.paused).waitFor();
    await row.getByText('พักอยู่').waitFor();
    await row.locator('.rp-pause').click();
    await until(async () => (await row.getByText('พักอยู่').count()) === 0, 'resumed');
    await phone.clock.runFor(30000);
    await until(async () => (await phone.getByText(T.paused).count()) === 0, 'the phone back after its wait');

    // Revoke: the phone is refused with 4002 and leaves the list.
    await row.locator('.rp-revoke').click();
    await clinic.click('#rpRevokeYes');
    await phone.getByText(T.revoked).waitFor();
    await clinic.getByText(RELAY_TEXTS.none).waitFor();
    assertNoErrors(rec);
  } finally {
    await phoneContextOf.close();
    await relay.close();
  }
});
