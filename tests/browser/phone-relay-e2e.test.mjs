// End to end through the reference relay: the real phone page (the web host's
// copy) in chromium and the clinic PC's real relay side (relay client and its
// key store, in Node), with the clinic's operations played by the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';
import { servePublishedPage } from './lib/phone-relay.mjs';
import { startRelay } from '../relay/relay.mjs';
import { startClinic } from '../relay/test-clinic.mjs';
import { R, until } from '../relay/test-phone.mjs';

const NOW = new Date('2026-12-17T03:00:00Z');
const T = {
  live: 'นอกคลินิก · ข้อมูลสด',
  summary: 'คอมคลินิกปิดอยู่ · สรุปล่าสุด',
  paused: 'คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว',
  revoked: 'มือถือเครื่องนี้ถูกยกเลิกที่คอมคลินิกแล้ว — จับคู่ใหม่ได้ที่แท็บ "เครื่องนี้"',
};

let browser;
before(async () => { browser = await launchPhoneBrowser(); });
after(async () => { await browser.close(); });

const view = (clinic) => ({
  clinic, at: NOW.getTime(), today: { sales: 100, bills: 1, visits: 1, waiting: 0 }, queue: [], apptsToday: [], apptsTomorrow: [],
  caps: { write: false, remote: { allowed: false, ready: true, login: false } },
});

test('pairing by code, a request and its reply, a snapshot while the clinic is off, tampering, pause and revoke', async () => {
  const relay = await startRelay({ site: servePublishedPage });
  let clock = Date.now();
  let clinic = await startClinic(relay, { clinicName: () => 'คลินิกนอก', now: () => clock });
  let name = 'คลินิกนอก';
  const rows = [{ pet: 'ทองดี', owner: 'สมศรี', phone: '0812345678', hn: 'H-17', species: 'cat', petId: 'p1' }];
  clinic.answer = async (request) => (request.op === 'm.view' ? { ok: true, view: view(name) }
    : request.op === 'm.find' ? { ok: true, rows: request.payload.q === 'ทองดี' ? rows : [] } : { ok: false, reason: 'NOT_FOUND' });
  const context = await phoneContext(browser);
  const page = await context.newPage();
  try {
    await page.clock.install({ time: NOW });
    await page.clock.pauseAt(NOW.getTime() + 1000);

    // Add phone on the clinic PC; the phone types the code it shows.
    const shown = await clinic.client.addPhone('มือถือหมอเอ');
    assert.equal(shown.link, `${relay.origin}/qel/m/#c=${R.normCode(shown.code)}`);
    await page.goto(`${relay.origin}/qel/m/`);
    await page.fill('#code', shown.code.toLowerCase());
    await page.click('[data-act="pair"]');
    await page.getByText(T.live).waitFor({ timeout: 20000 });
    assert.equal(await page.locator('#hname').innerText(), 'คลินิกนอก');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1')));
    assert.deepEqual([stored.shop.n, stored.shop.label], ['คลินิกนอก', 'มือถือหมอเอ']);
    const [phone] = await clinic.client.phones();
    assert.equal(phone.dev, stored.shop.d);
    assert.ok(clinic.calls.some((c) => c.request.op === 'm.view' && c.caller.kind === 'remote' && c.caller.device === phone.dev));

    // A request and its reply: a search answered by the clinic.
    await page.click('nav [data-tab="find"]');
    await page.fill('#q', 'ทองดี');
    await page.clock.runFor(300);
    await page.locator('main').getByText('สมศรี · 0812345678').waitFor();
    const find = clinic.calls.find((c) => c.request.op === 'm.find');
    assert.deepEqual([find.request.payload, find.caller.kind, find.caller.device], [{ q: 'ทองดี' }, 'remote', phone.dev]);
    await page.click('nav [data-tab="home"]');

    // The new phone's first snapshot has been sealed (it asks the clinic for a view too).
    const snaps = () => relay.log.filter((e) => e.from === 'pc' && e.msg.t === 'snap').length;
    await until(() => snaps() === 1, 'first snapshot at the relay');

    // Tampered on the way to the clinic: the clinic refuses, the page says BAD_KEY.
    const flip = (to) => (where, msg) => {
      if (where !== to || !msg.c || (msg.t !== 'req' && msg.t !== 'res')) return msg;
      const bytes = R.unb64u(msg.c);
      bytes[bytes.length - 1] ^= 1;
      return { ...msg, c: R.b64u(bytes) };
    };
    relay.alter = flip('pc');
    const badKey = page.locator('.banner.red', { hasText: 'BAD_KEY' });
    // A refresh asked for while the page still waits for an earlier answer
    // (one that passed the relay untouched) is asked for again.
    const refreshUntilRefused = async () => {
      for (let tries = 1; ; tries++) {
        await page.click('#refresh');
        try {
          await badKey.waitFor({ timeout: 5000 });
          return;
        } catch (e) {
          if (tries === 6) throw e;
        }
      }
    };
    await refreshUntilRefused();
    assert.ok(relay.log.some((e) => e.from === 'pc' && e.msg.t === 'res' && e.msg.err === 'BAD_KEY'), 'refused by the clinic');
    relay.alter = (where, msg) => msg;
    await page.click('#refresh');
    await until(async () => (await badKey.count()) === 0, 'a good reply clears the error');
    // Tampered on the way back: the page cannot open the reply.
    relay.alter = flip('dev');
    await refreshUntilRefused();
    relay.alter = (where, msg) => msg;

    // A change a minute later leaves a new snapshot; then the clinic PC goes
    // off and the phone shows that snapshot.
    name = 'คลินิกนอก (สรุป)';
    clock += 60000;
    clinic.client.recordsChanged();
    await until(() => snaps() === 2, 'second snapshot at the relay');
    clinic.stop();
    await page.getByText(T.summary).waitFor();
    await until(async () => (await page.locator('#hname').innerText()) === 'คลินิกนอก (สรุป)', 'snapshot shown');

    // Back on (same PC, same keys): live again.
    name = 'คลินิกนอก (สด)';
    clinic = await clinic.again();
    await page.getByText(T.live).waitFor();
    await until(async () => (await page.locator('#hname').innerText()) === 'คลินิกนอก (สด)', 'live view');

    // Paused on the clinic PC: the relay closes the phone with 4005.
    await clinic.client.pause(phone.dev, true);
    await page.getByText(T.paused).waitFor();
    await clinic.client.pause(phone.dev, false);
    await page.clock.runFor(30000);
    await page.getByText(T.live).waitFor();
    await until(async () => (await page.getByText(T.paused).count()) === 0, 'pause notice cleared');

    // Revoked: closed with 4002, and the clinic forgets the phone.
    await clinic.client.revoke(phone.dev);
    await page.getByText(T.revoked).waitFor();
    assert.deepEqual(await clinic.client.phones(), []);
    assert.deepEqual(clinic.revoked, [phone.dev]);
  } finally {
    await context.close();
    clinic.close();
    await relay.close();
  }
});
