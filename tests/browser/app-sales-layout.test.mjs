// The point of sale's layout at the two largest text sizes (the page zoomed
// 1.25 and 1.4 through its root element), in headless Chromium on the built
// page: the sidebar reaches the window's bottom, hints and the printers'
// default options are not cut off (and the two defaults read alike), the pay
// dialog's buttons stay in sight however tall its body grows, and the
// sign-in list keeps a user's name and role apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, firstStart, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
const VIEWPORT = { width: 1280, height: 800 };

// The room a control leaves for its text against the width that text needs
// in the control's own font, both measured in the control's own units.
const textRoom = (page, selector, text) => page.$eval(selector, (el, text) => {
  const cs = getComputedStyle(el);
  const probe = document.createElement('span');
  probe.textContent = text;
  for (const p of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'letterSpacing']) probe.style[p] = cs[p];
  Object.assign(probe.style, { position: 'absolute', visibility: 'hidden', whiteSpace: 'pre' });
  el.parentElement.append(probe);
  const need = probe.offsetWidth;
  probe.remove();
  // A select keeps room for its arrow.
  const arrow = el.tagName === 'SELECT' ? 24 : 0;
  return { need, room: el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - arrow };
}, text);

for (const zoom of [1.25, 1.4]) {
  test(`at text size ${zoom}: sidebar, hints, printer defaults, the pay dialog's buttons and the sign-in list`, async () => {
    const rec = await clinicApp.openApp({
      native: { defaultPrinter: 'Office', printers: ['Office', 'Receipt 80'] }, viewport: VIEWPORT,
      beforeLoad: (page) => page.addInitScript((z) => localStorage.setItem('qel.zoom', String(z)), zoom),
    });
    const { page } = rec;
    await firstStart(page, { clinic: 'คลินิกตัวใหญ่' });
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).zoom), String(zoom));
    await page.waitForFunction(async () => (await window.QelApp.store().count('products')) > 0);

    // The sidebar reaches the window's bottom, on a short screen and on a long one.
    const sidebarBottom = async () => {
      const box = await page.locator('.sidebar').boundingBox();
      return Math.round(box.y + box.height);
    };
    assert.equal(await sidebarBottom(), VIEWPORT.height);
    await page.evaluate(() => { location.hash = '#/products'; });
    await page.waitForSelector('[data-product]');
    await page.mouse.wheel(0, 2000);
    assert.equal(await sidebarBottom(), VIEWPORT.height, 'scrolled down a long list');

    // The discount fields show their whole hint.
    await page.evaluate(() => { location.hash = '#/pos'; });
    await page.waitForSelector('.pos .drugcard');
    await page.click('.drugcard[data-product="seed-M001"]');
    for (const selector of ['#posBillDiscount', '.citem .disc-inp', '.citem .qn']) {
      const hint = (await page.getAttribute(selector, 'placeholder')) || '000';
      const { need, room } = await textRoom(page, selector, hint);
      assert.ok(need <= room, `${selector}: "${hint}" needs ${need} of ${room}`);
    }

    // The pay dialog: however many messages it shows, its buttons stay in sight.
    await page.setViewportSize({ width: VIEWPORT.width, height: 560 });
    await page.click('#posPay');
    await page.click('[data-method="transfer"]');
    await page.fill('#payAmount', '999');
    await page.click('#payConfirm');
    await page.waitForSelector('.modal .alert-banner');
    const button = await page.locator('#payConfirm').boundingBox();
    assert.ok(button.y >= 0 && button.y + button.height <= 560, `the button at ${button.y}..${button.y + button.height} of 560`);
    await page.locator('#payConfirm').click({ trial: true, timeout: 2000 });
    await page.keyboard.press('Escape');
    await page.setViewportSize(VIEWPORT);

    // The printers' default options read alike and show whole.
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.waitForSelector('#receiptPrinter option[value="Receipt 80"]', { state: 'attached' });
    await page.waitForSelector('#labelPrinter');
    const defaults = await page.$$eval('#receiptPrinter option[value=""], #labelPrinter option[value=""]', (els) => els.map((e) => e.textContent.trim()));
    assert.equal(defaults.length, 2);
    assert.equal(defaults[0], defaults[1]);
    for (const selector of ['#receiptPrinter', '#labelPrinter']) {
      const { need, room } = await textRoom(page, selector, defaults[0]);
      assert.ok(need <= room, `${selector}: "${defaults[0]}" needs ${need} of ${room}`);
    }

    // The sign-in list: the role under the name, not run into it.
    await page.click('.side-foot .link');
    await page.waitForSelector('.usr-pick .usr-btn');
    const name = await page.locator('.usr-btn b').first().boundingBox();
    const role = await page.locator('.usr-btn .usr-role').first().boundingBox();
    assert.ok(role.y >= name.y + name.height - 1, `the role (top ${role.y}) under the name (bottom ${name.y + name.height})`);
    assert.match(await page.textContent('.usr-btn .usr-who'), /หมอเอ\s+เจ้าของคลินิก/);
    assertNoErrors(rec);
  });
}
