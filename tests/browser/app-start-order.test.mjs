// The order of the start in headless Chromium, on the built page: the first
// screen is drawn before the features it does not need have registered;
// they register right after it, or at once when one of them is asked for
// sooner, so none is ever missing when it is used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, firstStart, useClinicApp } from './lib/clinic-app.mjs';

const { openApp } = useClinicApp();

const PARKED = 'script[type="text/x-qel-parked"]';

// Notes, at the moment the first-start form is first in the page, how many
// feature scripts wait and whether a screen of one of them is there when asked for.
const watchFirstScreen = (page) => page.addInitScript((parked) => {
  const watch = new MutationObserver(() => {
    if (window.__firstScreen || !document.getElementById('clinicName')) return;
    watch.disconnect();
    const waiting = document.querySelectorAll(parked).length;
    const billsThere = window.QelApp.hasScreen('bills');
    window.__firstScreen = { waiting, billsThere, waitingAfter: document.querySelectorAll(parked).length };
  });
  watch.observe(document, { childList: true, subtree: true });
}, PARKED);

test('the first screen comes before the other features register, and a feature asked for sooner registers at once', async () => {
  const rec = await openApp({ beforeLoad: watchFirstScreen });
  const { page } = rec;
  const seen = await page.evaluate(() => window.__firstScreen);
  assert.ok(seen.waiting > 0, 'feature scripts wait while the first screen is drawn');
  assert.equal(seen.billsThere, true, 'a screen asked for is there');
  assert.equal(seen.waitingAfter, 0, 'every waiting script ran when one was asked for');
  await firstStart(page);
  assert.ok(await page.locator('.app .sidebar .navi').count() > 5);
  assertNoErrors(rec);
});

test('left alone, the other features register once the first screen is drawn and their start steps run', async () => {
  const rec = await openApp();
  const { page } = rec;
  await page.waitForFunction((parked) => document.querySelectorAll(parked).length === 0, PARKED);
  await firstStart(page);
  // the phone relay's start step ran (this build names no web host to reach)
  assert.equal(await page.evaluate(() => window.QelApp.service('remote').failure()), 'host');
  // screens of several parked scripts (the dashboard, the point of sale, the ward, the settings)
  const navigation = await page.locator('.app .sidebar .navi').allTextContents();
  const labels = await page.evaluate(() => ['nav.dashboard', 'pos.nav', 'ipd.nav', 'nav.settings'].map((key) => window.QelApp.t(key)));
  for (const label of labels) {
    assert.ok(navigation.some((text) => text.includes(label)), `${label} in ${navigation.join(', ')}`);
  }
  assertNoErrors(rec);
});
