// The clinic application linked to the reference relay (tests/relay/relay.mjs)
// on loopback, and the published phone page pairing with it: the steps the
// tests through the relay share. The link is pointed at the relay by the
// test hook __QEL_RELAY_URL__.
import { servePublishedPage } from './phone-relay.mjs';
import { startRelay } from '../../relay/relay.mjs';

export const RELAY_TEXTS = Object.freeze({
  live: 'นอกคลินิก · ข้อมูลสด',
  paired: 'จับคู่มือถือเรียบร้อยแล้ว',
  none: 'ยังไม่มีมือถือที่จับคู่',
});

// A reference relay that also publishes the phone page at "/qel/m/".
export const startPublishingRelay = () => startRelay({ site: servePublishedPage });

// openApp (useClinicApp) with the application's relay link on `relay`.
export const openAppOnRelay = (openApp, relay, options = {}) => openApp({
  ...options,
  beforeLoad: (page) => page.addInitScript((url) => { window.__QEL_RELAY_URL__ = url; }, relay.wsUrl),
});

// "Add phone" on the phone settings screen; resolves with the code shown.
export async function addPhoneOnClinic(clinic, label) {
  await clinic.evaluate(() => { location.hash = '#/phones'; });
  await clinic.click('#rpAdd');
  await clinic.fill('#rpLabel', label);
  await clinic.click('#rpMake');
  return (await clinic.locator('#rpCode').innerText({ timeout: 20000 })).trim();
}

/* The phone page, its clock paused at `at` (its waits move only when the
   test says), opened from the relay and paired by typing `code`; resolves
   once it shows the live view. */
export async function pairPhonePage(phone, relay, code, at = Date.now()) {
  await phone.clock.install({ time: at });
  await phone.clock.pauseAt(at + 1000);
  await phone.goto(`${relay.origin}/qel/m/`);
  await phone.fill('#code', code);
  await phone.click('[data-act="pair"]');
  await phone.getByText(RELAY_TEXTS.live).waitFor({ timeout: 20000 });
}

// Once the clinic says the phone labelled `label` is paired: {dev, row},
// its device id and its row in the list of phones (by device, so it holds
// through a rename).
export async function pairedRow(clinic, label) {
  await clinic.getByText(RELAY_TEXTS.paired).waitFor();
  await clinic.keyboard.press('Escape');
  const dev = await clinic.locator('.rp-phones tbody tr', { hasText: label }).getAttribute('data-dev');
  return { dev, row: clinic.locator(`.rp-phones tbody tr[data-dev="${dev}"]`) };
}

// The paired phones as the clinic's relay link keeps them.
export const pairedPhones = (clinic) => clinic.evaluate(() => window.QelApp.service('remote').client().phones());
