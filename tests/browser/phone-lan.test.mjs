// The phone page in LAN mode against a stand-in for the clinic PC's server:
// start-up and storage, the transport and its failures, the operations and
// the screens they feed. Locale th-TH; the page clock is controlled.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchPhoneBrowser, openPhonePage, phoneContext, startLanStub, until, setVisible, TOKEN } from './lib/phone-stub.mjs';
import { clinicView, PHONE_PET } from './lib/phone-records.mjs';

const NOW = new Date('2026-12-17T03:00:00Z'); // 10:00 in Bangkok

const view = (over = {}) => clinicView(NOW.getTime() - 5 * 60000, over);
const PET = PHONE_PET;

let browser;
before(async () => { browser = await launchPhoneBrowser(); });
after(async () => { await browser.close(); });

const openPhone = (answers, options = {}) => openPhonePage(browser, answers, { now: NOW, ...options });
const mainText = (page) => page.locator('#main').innerText();

describe('start-up, storage and transport', () => {
  test('the last t of the link is kept, sent in the header and never in the address; the record survives a reload', async () => {
    const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: view() } }, { link: `/m?t=old&t=${TOKEN}` });
    try {
      await until(() => stub.ops('m.view').length === 1, 'first view');
      const first = stub.ops('m.view')[0];
      assert.equal(first.url, '/rpc');
      assert.equal(first.headers['x-qel-token'], TOKEN);
      assert.equal(first.headers['content-type'], 'text/plain;charset=UTF-8');
      assert.equal(first.headers.referer, undefined);
      assert.deepEqual(Object.keys(first.body), ['op', 'payload', 'from']);
      assert.deepEqual(first.body.payload, {});
      assert.equal(first.body.from.kind, 'phone');
      assert.match(first.body.from.machineId, /^PH-[0-9a-z]{8}$/);
      await page.getByText('ในคลินิก · ต่อคอมเครื่องแม่แล้ว').waitFor();
      assert.equal(await page.locator('#hname').innerText(), 'คลินิกทดสอบ');
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.lan')));
      assert.equal(stored.t, TOKEN);
      assert.ok(await page.evaluate(() => localStorage.getItem('qelv.m.lan.view')));
      assert.equal(await page.locator('meta[name="referrer"]').getAttribute('content'), 'no-referrer');
      // No link to a file the server does not serve (a manifest or icon asked without the token is refused).
      assert.equal(await page.locator('link[rel="manifest"], link[rel="apple-touch-icon"], link[rel="icon"]').count(), 0);

      // A later visit keeps the machine id made on the first.
      await page.goto(stub.origin + `/m?t=${TOKEN}`);
      await until(() => stub.ops('m.view').length >= 2, 'view after a new visit');
      for (const r of stub.ops('m.view')) assert.equal(r.body.from.machineId, first.body.from.machineId);
    } finally { await done(); }
  });

  test('a bare address rewrites itself to carry the stored token without loading again', async () => {
    const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: view() } });
    try {
      await until(() => stub.ops('m.view').length === 1, 'first view');
      // The stub serves "/m" only with a token, as the real server does, so
      // plant the bare address and start the script over in place.
      await page.evaluate(() => { history.replaceState(null, '', '/m'); });
      const html = await page.evaluate(() => document.documentElement.outerHTML);
      const loads = [];
      page.on('request', (r) => { if (r.resourceType() === 'document') loads.push(r.url()); });
      await page.evaluate((h) => { document.open(); document.write(h); document.close(); }, html);
      await until(async () => (await page.evaluate(() => location.search)) === `?t=${TOKEN}`, 'rewritten address');
      assert.equal(loads.length, 0);
    } finally { await done(); }
  });

  test('without a token only the QR card shows; the refused view keeps it', async () => {
    const stub = await startLanStub(() => ({ ok: true, view: view() }));
    const context = await phoneContext(browser);
    const page = await context.newPage();
    try {
      // The stub would refuse "/m" without a token: serve the page once with
      // one, then clear storage and the link as a phone that never had it.
      await page.goto(stub.origin + `/m?t=${TOKEN}`);
      await page.evaluate(() => { localStorage.clear(); history.replaceState(null, '', '/m'); });
      const html = await page.evaluate(() => document.documentElement.outerHTML);
      await page.evaluate((h) => { document.open(); document.write(h); document.close(); }, html);
      await until(() => stub.requests.some((r) => r.headers['x-qel-token'] === ''), 'tokenless view');
      await page.getByText('ยังไม่มีรหัสมือถือ — สแกน QR ที่คอมคลินิก (ตั้งค่า → ใช้มือถือ → ในคลินิก)').waitFor();
      assert.equal(await page.locator('#tabs').isHidden(), true);
      assert.equal(await page.locator('#main .card').count(), 1);
    } finally { await context.close(); await stub.close(); }
  });

  // Every way an answer can fail, and the text the error banner shows.
  const failures = [
    ['401', { status: 401, body: { ok: false, reason: 'BAD_TOKEN' } }, 'รหัสมือถือไม่ถูกต้องแล้ว — สแกน QR ใหม่ที่คอมคลินิก'],
    ['504 from the server', { status: 504, body: { ok: false, reason: 'HOST_TIMEOUT' } }, 'ต่อคอมคลินิกไม่ได้'],
    ['500', { status: 500, body: { ok: false, reason: 'X' } }, 'ต่อคอมคลินิกไม่ได้'],
    ['2xx that is not JSON', { status: 200, raw: '<html>oops' }, 'ERROR'],
    ['ok false without reason', { ok: false }, 'ERROR'],
    ['unlisted reason', { ok: false, reason: 'SOMETHING_NEW' }, 'SOMETHING_NEW'],
    ['READ_ONLY in LAN mode', { ok: false, reason: 'READ_ONLY' }, 'คลินิกปิดการบันทึกจากมือถือไว้ ดูได้อย่างเดียว — เปิดได้ที่ตั้งค่ามือถือของคอมคลินิก'],
    ['PHONE_OFF', { ok: false, reason: 'PHONE_OFF' }, 'คอมคลินิกปิดการใช้มือถือไว้'],
  ];
  test('failed views: banner text, grey header, last view kept', async () => {
    let next = { ok: true, view: view() };
    const { stub, page, done } = await openPhone({ 'm.view': () => next });
    try {
      await page.getByText('ถุงเงิน').first().waitFor();
      for (const [name, answer, text] of failures) {
        next = answer;
        const n = stub.ops('m.view').length;
        await page.click('#refresh');
        await until(() => stub.ops('m.view').length === n + 1, name);
        await page.locator('.banner.red', { hasText: text }).waitFor();
        assert.equal(await page.locator('#hstat').innerText(), 'ต่อคอมคลินิกไม่ได้', name);
        assert.match(await mainText(page), /ถุงเงิน/, name);
      }
      // An answer without a view clears the banner and counts as connected.
      next = { ok: true };
      await page.click('#refresh');
      await page.getByText('ในคลินิก · ต่อคอมเครื่องแม่แล้ว').waitFor();
      assert.equal(await page.locator('.banner.red').count(), 0);
      assert.match(await mainText(page), /ถุงเงิน/);
    } finally { await done(); }
  });

  test('a clinic PC that does not answer in 25 s reads "คอมคลินิกไม่ตอบ"', async () => {
    const { stub, page, done } = await openPhone({ 'm.view': null });
    try {
      await until(() => stub.ops('m.view').length === 1, 'view sent');
      await page.getByText('กำลังโหลด…').waitFor();
      await page.clock.runFor(24000);
      assert.equal(await page.locator('.banner.red').count(), 0);
      await page.clock.runFor(1000);
      await page.locator('.banner.red', { hasText: 'คอมคลินิกไม่ตอบ' }).waitFor();
    } finally { await done(); }
  });

  test('periodic refresh every 20 s only while visible, a view at once on return', async () => {
    const { stub, page, done } = await openPhone({ 'm.view': { ok: true, view: view() }, 'm.ipd': { ok: true, tasks: [], patients: [], write: false } });
    try {
      await until(() => stub.ops('m.view').length === 1, 'first view');
      await page.getByText('ถุงเงิน').first().waitFor();
      await page.clock.runFor(20000);
      await until(() => stub.ops('m.view').length === 2, 'periodic view');
      await setVisible(page, false);
      await page.clock.runFor(60000);
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(stub.ops('m.view').length, 2);
      await setVisible(page, true);
      await until(() => stub.ops('m.view').length === 3, 'view on return');
      // The find and this-device screens send nothing periodically; the
      // in-patient screen refreshes its own list.
      await page.click('nav [data-tab="find"]');
      await page.clock.runFor(40000);
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(stub.requests.length, 3);
      await page.click('nav [data-tab="ipd"]');
      await until(() => stub.ops('m.ipd').length === 1, 'ipd on tab');
      // On the clinic's Wi-Fi with writes off, the ward says the clinic turned them off (not "outside the clinic").
      await page.getByText('คลินิกปิดการบันทึกจากมือถือไว้ ดูได้อย่างเดียว').first().waitFor();
      assert.equal(await page.getByText('นอกคลินิก').count(), 0);
      await page.clock.runFor(20000);
      await until(() => stub.ops('m.ipd').length === 2, 'periodic ipd');
      assert.equal(stub.ops('m.view').length, 3);
    } finally { await done(); }
  });
});

test('on a LAN host name the page is no secure context and still works', async () => {
  const lanBrowser = await launchPhoneBrowser(['--host-resolver-rules=MAP clinic-pc.test 127.0.0.1']);
  const stub = await startLanStub((op) => (op === 'm.view' ? { ok: true, view: view() } : { ok: true }));
  try {
    const context = await phoneContext(lanBrowser);
    const page = await context.newPage();
    await page.goto(`http://clinic-pc.test:${stub.port}/m?t=${TOKEN}`);
    assert.deepEqual(await page.evaluate(() => [window.isSecureContext, typeof crypto.subtle]), [false, 'undefined']);
    await page.getByText('ในคลินิก · ต่อคอมเครื่องแม่แล้ว').waitFor();
    assert.match(stub.ops('m.view')[0].body.from.machineId, /^PH-[0-9a-z]{8}$/);
    await page.click('nav [data-tab="more"]');
    await page.getByText('Quelvane 0.20.0').waitFor();
    await context.close();
  } finally { await stub.close(); await lanBrowser.close(); }
});
