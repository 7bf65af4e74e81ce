// A second PC's page on the main PC's records, the main PC's side being the
// real answering of store requests over a store in this process: a save
// whose answer is lost after the main PC committed it is sent again under
// its id and saved once, the form saying "saved"; a main PC that no longer
// knows the sign-in asks for the PIN over the open form, which keeps what
// was typed and then saves once.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, useClinicApp } from './lib/clinic-app.mjs';
import { ROLE_USERS, openTestStore } from '../js/lib/store-fixture.mjs';
import { pcStoreAnswerer } from '../../frontend/app/lan/pc-store.js';

const { openApp } = useClinicApp();
const MAIN = { address: '127.0.0.1', port: 8742, token: 'pc-token-0123456789abcdef' };

test('a second PC: a save whose answer was lost is saved once; a sign-in the main PC lost is renewed over the open form', async () => {
  const store = await openTestStore();
  await store.commit([{ op: 'put', kind: 'meta', record: { id: 'clinic', value: { name: 'คลินิกหลัก' } } }]);
  const main = { answerer: pcStoreAnswerer({ handle: (request, principal) => store.handle(request, principal) }), loseNext: 0 };
  const commits = [];
  const rec = await openApp({
    ready: '.usr-pick .usr-btn',
    beforeLoad: async (page) => {
      await page.addInitScript((setting) => { localStorage.setItem('qelv.mainPc', JSON.stringify(setting)); }, MAIN);
      await page.route(`http://${MAIN.address}:${MAIN.port}/rpc**`, async (route) => {
        const body = JSON.parse(route.request().postData());
        if (body.method === 'commit') commits.push(body);
        const answer = await main.answerer.answerStoreRequest(body, { kind: 'pc' });
        // The main PC committed, then stopped before its reply left.
        if (body.method === 'commit' && main.loseNext > 0) {
          main.loseNext -= 1;
          await route.abort('connectionreset');
          return;
        }
        await route.fulfill({ status: 200, contentType: 'application/json', headers: { 'access-control-allow-origin': '*' }, body: JSON.stringify(answer) });
      });
    },
  });
  const { page } = rec;
  await page.click('.usr-btn:has-text("vet")');
  await page.fill('#pinEntry', '1234');
  await page.press('#pinEntry', 'Enter');
  await page.waitForSelector('.app .sidebar');
  const owners = async (phone) => (await store.query('owners', 'phones', { eq: phone })).length;

  // The answer lost twice after the commit: the page sends the same change set again and says saved.
  main.loseNext = 2;
  await page.evaluate(() => window.QelApp.service('owners.openForm')());
  await page.fill('#name', 'สมหญิง ส่งซ้ำ');
  await page.fill('#phones', '0877777777');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('.toast:has-text("บันทึกแล้ว"), .notice:has-text("บันทึกแล้ว"), :text("บันทึกแล้ว")');
  await page.waitForFunction(() => !document.querySelector('#modal-root #name'));
  assert.equal(commits.length, 3);
  assert.equal(new Set(commits.map((c) => JSON.stringify(c))).size, 1, 'the same body under the same id');
  assert.equal(await owners('0877777777'), 1, 'saved once');
  assert.equal((await store.query('owners', 'phones', { eq: '0877777777' }))[0].by, ROLE_USERS.vet);

  // The main PC started again without the sessions it had: the PIN over the form, which keeps what was typed.
  main.answerer = pcStoreAnswerer({ handle: (request, principal) => store.handle(request, principal) });
  await page.evaluate(() => window.QelApp.service('owners.openForm')());
  await page.fill('#name', 'สมชาย ต่อ');
  await page.fill('#phones', '0866666666');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#renewPin');
  assert.match(await page.textContent('#modal-root'), /คอมหลักไม่รู้จักการเข้าระบบนี้แล้ว/);
  await page.fill('#renewPin', '0000');
  await page.press('#renewPin', 'Enter');
  await page.waitForFunction(() => /PIN ไม่ถูกต้อง/.test(document.querySelector('#modal-root')?.textContent ?? ''));
  await page.fill('#renewPin', '1234');
  await page.press('#renewPin', 'Enter');
  await page.waitForFunction(() => !document.querySelector('#renewPin'));
  assert.equal(await page.inputValue('#modal-root #name'), 'สมชาย ต่อ', 'the form is still open as typed');
  assert.equal(await page.evaluate(() => window.QelApp.user()?.id), ROLE_USERS.vet);
  await page.click('#modal-root button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('#modal-root #name'));
  assert.equal(await owners('0866666666'), 1);
  // The two replies cut off are the only errors the engine logged.
  const cut = (e) => e.text === 'Failed to load resource: net::ERR_CONNECTION_RESET';
  assert.equal(rec.consoleErrors.filter(cut).length, 2);
  assertNoErrors({ ...rec, consoleErrors: rec.consoleErrors.filter((e) => !cut(e)) });
  await store.close();
});
