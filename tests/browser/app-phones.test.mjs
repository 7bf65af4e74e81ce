// The phone settings screen and the page's answering of LAN requests, on the
// built page with the stand-in for the shell's interface object: switching
// phone use on starts the server with the phone token (the other PCs' switch
// adds the pc token), the link and its QR code for the chosen address, disconnecting all phones restarts the server
// with a new phone token, the firewall's answers, the tokens kept across a
// restart of the page, and "lan://request" events answered through
// lan_respond (PHONE_OFF once phone use is off).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNoErrors, useClinicApp } from './lib/clinic-app.mjs';

const { openSignedIn } = useClinicApp();

const LAN = { addresses: ['192.168.1.20', '10.0.0.5'], firewallCheck: 'FW=Domain:True\nCAT=Private\nPROG=True\nPORT=8742' };
const callsOf = (page, name) => page.evaluate((n) => window.__qelNative.calls.filter((c) => c.name === n).map((c) => c.args), `core.invoke:${name}`);

// Notes what the page showed when it began to listen to LAN requests.
const noteScreenAtListen = (page) => page.addInitScript(() => {
  const api = window.__QELVANE__;
  const listen = api.event.listen;
  api.event.listen = (name, handler) => {
    if (name === 'lan://request') window.__lanListenSaw = document.querySelector('#root .usr-btn, #root #clinicName') ? 'first screen' : 'nothing';
    return listen(name, handler);
  };
});

// Sends a LAN request to the page and waits for its lan_respond.
async function lanRequest(page, id, body, kind = 'phone') {
  await page.evaluate(([i, b, k]) => window.__qelNative.emit('lan://request', { body: JSON.stringify(b), id: i, kind: k }), [id, body, kind]);
  await page.waitForFunction((i) => window.__qelNative.calls.some((c) => c.name === 'core.invoke:lan_respond' && c.args.id === i), id);
  const [answer] = (await callsOf(page, 'lan_respond')).filter((a) => a.id === id);
  return JSON.parse(answer.body);
}

test('phone use on: server started with new tokens, the link and QR code, another address, disconnect all, firewall, kept across a restart', async () => {
  const rec = await openSignedIn({ native: { lan: LAN }, beforeLoad: noteScreenAtListen });
  const { page } = rec;
  await page.goto(page.url().replace(/#.*$/, '') + '#/phones');
  await page.waitForSelector('#phonesOn');
  assert.deepEqual(await callsOf(page, 'lan_start'), [], 'off: no server');
  assert.equal(await page.locator('#phoneLink').count(), 0);

  await page.click('#phonesOn');
  await page.waitForSelector('#phoneLinkText');
  const [phonesOnly] = await callsOf(page, 'lan_start');
  assert.equal(phonesOnly.port, 8742);
  assert.equal(phonesOnly.token, '', 'the other PCs are off: the pc token opens nothing');
  assert.match(phonesOnly.phoneToken, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(await page.locator('#pcToken').count(), 0);
  // the other PCs switched on as well: started again with the pc token
  await page.click('#pcsOn');
  await page.waitForSelector('#pcToken');
  const [, start] = await callsOf(page, 'lan_start');
  assert.match(start.token, /^[A-Za-z0-9_-]{43}$/);
  assert.equal(start.phoneToken, phonesOnly.phoneToken);
  assert.notEqual(start.token, start.phoneToken);
  assert.equal(await page.textContent('#phoneLinkText'), `http://192.168.1.20:8742/m?t=${start.phoneToken}`);
  assert.equal(await page.locator('.v13-qr svg path').count(), 1);
  assert.match(await page.textContent('#pcToken'), new RegExp(start.token));
  assert.match(await page.textContent('#lanStatus'), /8742/);

  await page.selectOption('#phoneAddress', '10.0.0.5');
  await page.waitForFunction(() => document.querySelector('#phoneLinkText').textContent.startsWith('http://10.0.0.5:8742/m?t='));

  // a new phone token: the server runs again with it, the pc token stays
  await page.click('#phonesDisconnect');
  await page.waitForFunction(() => window.__qelNative.calls.filter((c) => c.name === 'core.invoke:lan_start').length === 3);
  const [, , again] = await callsOf(page, 'lan_start');
  assert.equal((await callsOf(page, 'lan_stop')).length, 2);
  assert.equal(again.token, start.token);
  assert.notEqual(again.phoneToken, start.phoneToken);
  await page.waitForFunction((t) => document.querySelector('#phoneLinkText').textContent.endsWith(t), again.phoneToken);

  await page.click('#firewallCheck');
  await page.waitForFunction(() => document.querySelector('#firewallAnswer')?.textContent.includes('PORT=8742'));
  await page.click('#firewallOpen');
  await page.waitForFunction(() => document.querySelector('#firewallAnswer')?.textContent.includes('8742'));

  // the program starts again: the server is started with the kept tokens before anyone signs in,
  // once the first screen is drawn, and only after the page listens to its requests
  await page.reload();
  await page.waitForFunction(() => window.__qelNative.calls.some((c) => c.name === 'core.invoke:lan_start'));
  const [restarted] = await callsOf(page, 'lan_start');
  assert.deepEqual(restarted, { port: 8742, token: again.token, phoneToken: again.phoneToken });
  assert.equal(await page.evaluate(() => window.__lanListenSaw), 'first screen');
  const order = await page.evaluate(() => window.__qelNative.calls.map((c) => (c.name === 'event.listen' ? `listen ${c.args.name}` : c.name)));
  assert.ok(order.indexOf('listen lan://request') >= 0 && order.indexOf('listen lan://request') < order.indexOf('core.invoke:lan_start'), order.join(', '));
  assert.equal(await page.locator('.app').count(), 0, 'nobody signed in');
  assertNoErrors(rec);
});

test('lan://request answered through lan_respond from the clinic records; PHONE_OFF when off, READ_ONLY until writes are allowed', async () => {
  const rec = await openSignedIn({ native: { lan: LAN } });
  const { page } = rec;
  const from = { machineId: 'PH-test0001', kind: 'phone' };
  assert.deepEqual(await lanRequest(page, 1, { op: 'm.view', payload: {}, from }), { ok: false, reason: 'PHONE_OFF' });
  await page.goto(page.url().replace(/#.*$/, '') + '#/phones');
  await page.click('#phonesOn');
  await page.waitForSelector('#phoneLinkText');
  const view = await lanRequest(page, 2, { op: 'm.view', payload: {}, from });
  assert.equal(view.ok, true);
  assert.equal(view.view.clinic, 'คลินิกรักสัตว์');
  assert.deepEqual(view.view.caps, { write: false });
  assert.deepEqual(await lanRequest(page, 3, { op: 'm.queue', payload: { id: 'x', status: 'done' }, from }), { ok: false, reason: 'NOT_FOUND' });
  assert.deepEqual(await lanRequest(page, 4, 'not a request'), { ok: false, reason: 'BAD_INPUT' });
  await page.click('#phonesWrite');
  await page.waitForFunction(() => document.querySelector('#phonesWrite').classList.contains('on'));
  assert.deepEqual((await lanRequest(page, 5, { op: 'm.view', payload: {}, from })).view.caps, { write: true });
  await page.click('#phonesOn');
  await page.waitForFunction(() => !document.querySelector('#phonesOn').classList.contains('on'));
  assert.deepEqual(await lanRequest(page, 6, { op: 'm.view', payload: {}, from }), { ok: false, reason: 'PHONE_OFF' });
  assertNoErrors(rec);
});

test('the LAN status\'s last connection is told on the clinic\'s clock, whatever the computer\'s time zone', async () => {
  const rec = await openSignedIn({ native: { lan: LAN } });
  const { page } = rec;
  // The computer set to New York: 05:40 UTC is 00:40 there, 12:40 at the clinic.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'America/New_York' });
  assert.equal(await page.evaluate(() => new Date(1765950000000).getHours()), 0);
  await page.goto(page.url().replace(/#.*$/, '') + '#/phones');
  await page.click('#phonesOn');
  await page.waitForSelector('#lanStatus:has-text("192.168.1.77")');
  const status = await page.textContent('#lanStatus');
  assert.match(status, /12:40/);
  assert.match(status, /17 ธ\.ค\. 2568/);
  await cdp.detach();
  assertNoErrors(rec);
});
