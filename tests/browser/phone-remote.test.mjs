// The phone page's remote mode and pairing against a fake relay whose clinic
// side uses the real qel-remote.js.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchPhoneBrowser, phoneContext, until, setVisible } from './lib/phone-stub.mjs';
import { startRelay, R } from './lib/phone-relay.mjs';

const NOW = new Date('2026-12-17T03:00:00Z');
let browser;
before(async () => { browser = await launchPhoneBrowser(); });
after(async () => { await browser.close(); });

const VIEW = {
  clinic: 'คลินิกนอก', at: NOW.getTime(), today: { sales: 100, bills: 1, visits: 1, waiting: 0 },
  queue: [], apptsToday: [], apptsTomorrow: [],
  caps: { write: false, remote: { allowed: true, ready: true, login: false, users: [{ id: 'u1', name: 'หมอเอ' }, { id: 'u2', name: 'หมอบี' }] } },
};

async function setup(zone = 'Asia/Bangkok') {
  const relay = await startRelay();
  relay.answer = (op) => (op === 'm.view' ? { ok: true, view: VIEW } : { ok: true });
  const context = await phoneContext(browser, zone);
  const page = await context.newPage();
  await page.clock.install({ time: NOW });
  // Page time moves only by runFor: a slow machine must not start the
  // pairing of a link before the test has seen the code field.
  await page.clock.pauseAt(NOW.getTime() + 1000);
  return { relay, context, page, done: async () => { await context.close(); await relay.close(); } };
}
async function pairByLink(relay, page) {
  const { code, content } = await relay.newPairing();
  await page.goto(`${relay.pageUrl}#c=${R.fmtCode(code).toLowerCase()}`);
  await page.locator('#code').waitFor();
  await page.clock.runFor(50);
  await page.getByText('นอกคลินิก · ข้อมูลสด').waitFor({ timeout: 15000 });
  return { code, content };
}

test('pairing from the link, keys kept out of local storage, live view and a reload', async () => {
  const { relay, page, done } = await setup();
  try {
    const { content } = await pairByLink(relay, page);
    assert.equal(await page.evaluate(() => location.hash), '');
    assert.equal(await page.locator('#tabs').isVisible(), true);
    assert.equal(await page.locator('nav button.on').innerText(), '🏠\nวันนี้');
    // The claim socket proved the box's one-time secret; the device socket
    // proves the phone's own new secret, whose hash went with the claim.
    const [claimSock, devSock] = relay.devSockets();
    assert.deepEqual(claimSock.protocols, ['qelv1', 'd.' + content.a]);
    assert.equal(devSock.query.shop, content.s);
    assert.equal(devSock.query.dev, content.d);
    assert.equal(devSock.protocols[0], 'qelv1');
    const secret = devSock.protocols[1].slice(2);
    assert.ok(R.isSecret(secret));
    assert.equal(await R.hash(secret), relay.devices.get(content.d).hash);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1')));
    assert.deepEqual(Object.keys(stored.shop).sort(), ['added', 'd', 'label', 'n', 's']);
    assert.equal(stored.shop.n, 'คลินิกนอก');
    assert.equal(stored.shop.label, 'มือถือหมอ');
    const all = await page.evaluate(() => JSON.stringify(localStorage));
    assert.ok(!all.includes(secret));
    await until(() => relay.requests.length > 0, 'first remote view');
    assert.deepEqual(relay.requests.map((q) => [q.op, q.sess, q.cap && typeof q.cap.zip]), [['m.view', '', 'boolean']]);
    assert.equal(relay.requests[0].from, undefined);

    // A reload finds the pairing: the keys come back from IndexedDB.
    await page.reload();
    await page.getByText('นอกคลินิก · ข้อมูลสด').waitFor({ timeout: 15000 });
    assert.equal(relay.devSockets().at(-1).protocols[1], 'd.' + secret);
    // A ping every 30 s on the open socket.
    await page.clock.runFor(30000);
    await until(() => relay.devSockets().at(-1).frames.includes('ping'), 'ping');
  } finally { await done(); }
});

test('pairing failures and their texts', async () => {
  const { relay, page, done } = await setup();
  const T = {
    BAD_FORMAT: 'รหัสต้องมี 12 ตัว เป็นตัวอักษรภาษาอังกฤษกับตัวเลข',
    NOT_FOUND: 'ไม่พบรหัสนี้ หรือหมดอายุแล้ว ให้กดเพิ่มมือถือที่คอมคลินิกใหม่',
    BAD_CODE: 'รหัสไม่ถูกต้อง ลองตรวจทีละตัวอีกครั้ง',
    ALREADY_CLAIMED: 'รหัสนี้ถูกใช้กับเครื่องอื่นไปแล้ว',
    PC_OFF: 'คอมคลินิกไม่ได้ต่ออินเทอร์เน็ตอยู่ เปิดโปรแกรมที่คอมแล้วลองใหม่',
    RATE: 'ลองบ่อยเกินไป รอสักหนึ่งนาที',
    NET: 'ต่ออินเทอร์เน็ตไม่ได้ ลองใหม่อีกครั้ง',
    TIMEOUT: 'คอมคลินิกไม่ตอบ ลองใหม่อีกครั้ง',
  };
  try {
    await page.goto(relay.pageUrl);
    await page.getByText('จับคู่กับคอมคลินิก').waitFor();
    assert.equal(await page.locator('#tabs').isHidden(), true);
    assert.equal(await page.locator('#hstat').innerText(), 'ยังไม่ได้จับคู่');
    const attempt = async (code, text) => {
      await page.fill('#code', code);
      await page.click('[data-act="pair"]');
      await page.locator('.banner.red', { hasText: text }).waitFor({ timeout: 15000 });
      assert.equal(await page.locator('[data-act="pair"]').isEnabled(), true);
    };
    for (const bad of ['ABCD-EFGH-JKM0', 'ABCD-EFGH-JKM', 'ABCD-EFGH-JKMNP']) await attempt(bad, T.BAD_FORMAT);
    assert.equal(relay.sockets.length, 0);
    await attempt('ABCD-EFGH-JKMN', T.NOT_FOUND);
    relay.boxes.set('ABCD', { status: 429 });
    await attempt('ABCD-EFGH-JKMN', T.RATE);
    relay.boxes.set('ABCD', { status: 500 });
    await attempt('ABCD-EFGH-JKMN', T.NET);
    relay.boxes.set('ABCD', { status: 200, raw: 'not json' });
    let { code } = await relay.newPairing();
    // Right box, wrong other characters: the box does not open.
    const wrong = code.slice(0, 4) + (code[4] === '2' ? '3' : '2') + code.slice(5);
    await attempt(wrong, T.BAD_CODE);
    ({ code } = await relay.newPairing('x', { d: R.newId().slice(0, 21) }));
    await attempt(code, T.BAD_CODE);
    ({ code } = await relay.newPairing());
    relay.pc = false;
    await attempt(code, T.PC_OFF);
    relay.pc = true;
    relay.claim = (m, sock) => { sock.ws.send(JSON.stringify({ t: 'res', id: m.id, err: 'ALREADY_CLAIMED' })); return true; };
    await attempt(code, T.ALREADY_CLAIMED);
    relay.claim = (m, sock) => { sock.ws.send(JSON.stringify({ t: 'res', id: m.id, err: 'WHATEVER' })); return true; };
    await attempt(code, T.NET);
    relay.claim = (m, sock) => { sock.ws.send(JSON.stringify({ t: 'off', id: m.id })); return true; };
    await attempt(code, T.PC_OFF);
    relay.claim = (m, sock) => { sock.ws.close(4002); return true; };
    await attempt(code, T.NOT_FOUND);
    relay.claim = (m, sock) => { sock.ws.close(4004); return true; };
    await attempt(code, T.NET);
    relay.claim = () => true; // silence
    await page.fill('#code', code);
    await page.click('[data-act="pair"]');
    await page.getByText('กำลังจับคู่…').waitFor({ timeout: 15000 });
    await page.clock.runFor(30000);
    await page.locator('.banner.red', { hasText: T.TIMEOUT }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1')), null);
  } finally { await done(); }
});

test('a pairing that this browser cannot store says so', async () => {
  const { relay, page, done } = await setup();
  try {
    await page.addInitScript(() => {
      const set = Storage.prototype.setItem;
      Storage.prototype.setItem = function (k, v) {
        if (k === 'qelv.m.remote.v1' && String(v).includes('"shop"')) throw new DOMException('full', 'QuotaExceededError');
        return set.call(this, k, v);
      };
    });
    const { code } = await relay.newPairing();
    await page.goto(relay.pageUrl);
    await page.fill('#code', code);
    await page.click('[data-act="pair"]');
    await page.locator('.banner.red', { hasText: 'บันทึกการจับคู่ในมือถือนี้ไม่ได้' }).waitFor({ timeout: 15000 });
    assert.equal(await page.locator('#hstat').innerText(), 'ยังไม่ได้จับคู่');
  } finally { await done(); }
});

test('a code in the link while paired only fills the field', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    const before = relay.devSockets().length;
    const { code } = await relay.newPairing('ใหม่');
    await page.goto(`${relay.pageUrl}?again=1#c=${code}`);
    // The field is filled 50 ms after the stored keys are read, which on a
    // busy machine may be later than a first step of the paused clock.
    await until(async () => {
      await page.clock.runFor(50);
      return (await page.inputValue('#code')) === R.fmtCode(code);
    }, 'code filled', 15000);
    await page.clock.runFor(2000);
    // Nothing is claimed and nothing connects at start, not even the stored pairing.
    assert.equal(relay.devSockets().length, before);
    assert.equal(await page.locator('[data-act="pair"]').innerText(), 'จับคู่');
    // The stored pairing is kept and connects on demand.
    await page.click('#refresh');
    await until(async () => relay.devSockets().length === before + 1, 'stored pairing connects');
    assert.notEqual(relay.devSockets().at(-1).query.dev, relay.pending.content.d);
  } finally { await done(); }
});

test('PIN login, the edit pass on requests, logout with an empty pass', async () => {
  const { relay, page, done } = await setup();
  try {
    let loggedIn = false;
    relay.answer = (op, payload) => {
      if (op === 'm.login') { loggedIn = true; return { ok: true, sess: 'PASS-1' }; }
      if (op === 'm.logout') { loggedIn = false; return { ok: true }; }
      const remote = { ...VIEW.caps.remote, login: loggedIn, who: 'หมอบี' };
      return { ok: true, view: { ...VIEW, caps: { write: loggedIn, remote } } };
    };
    await pairByLink(relay, page);
    await page.getByText('✏️ ใส่ PIN เพื่อแก้ไข').waitFor();
    await page.fill('#pin', '12a4');
    await page.click('[data-act="login"]');
    await page.getByText('PIN เป็นตัวเลข 4–8 หลัก').waitFor();
    assert.equal(relay.requests.filter((q) => q.op === 'm.login').length, 0);
    await page.selectOption('#puser', 'u2');
    await page.fill('#pin', ' 1234 ');
    await page.click('[data-act="login"]');
    await page.getByText('✏️ แก้ไขได้').waitFor();
    const login = relay.requests.find((q) => q.op === 'm.login');
    assert.deepEqual(login.payload, { pin: '1234', user: 'u2' });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1'))).lastUser, 'u2');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('qelv.m.sess')), 'PASS-1');
    assert.equal(relay.requests.at(-1).sess, 'PASS-1');
    await page.click('[data-act="logout"]');
    await page.getByText('✏️ ใส่ PIN เพื่อแก้ไข').waitFor();
    assert.equal(relay.requests.find((q) => q.op === 'm.logout').sess, '');
  } finally { await done(); }
});

test('the user chosen on the PIN card stays chosen through redraws and is the one logged in', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    await page.getByText('✏️ ใส่ PIN เพื่อแก้ไข').waitFor();
    await page.selectOption('#puser', 'u2');
    await page.fill('#pin', '4321');
    // A fresh view redraws the card; so does a trip to another screen.
    const views = relay.requests.filter((q) => q.op === 'm.view').length;
    await page.click('#refresh');
    await until(() => relay.requests.filter((q) => q.op === 'm.view').length === views + 1, 'view');
    await new Promise((r) => setTimeout(r, 150));
    assert.deepEqual([await page.inputValue('#puser'), await page.inputValue('#pin')], ['u2', '4321']);
    await page.click('nav [data-tab="find"]');
    await page.click('nav [data-tab="home"]');
    await page.getByText('✏️ ใส่ PIN เพื่อแก้ไข').waitFor();
    assert.equal(await page.inputValue('#puser'), 'u2');
    relay.answer = (op) => (op === 'm.login' ? { ok: false, reason: 'BAD_PIN' } : { ok: true, view: VIEW });
    await page.fill('#pin', '4321');
    await page.press('#pin', 'Enter');
    await page.getByText('PIN ไม่ถูกต้อง').waitFor();
    assert.deepEqual(relay.requests.find((q) => q.op === 'm.login').payload, { pin: '4321', user: 'u2' });
    assert.equal(await page.inputValue('#puser'), 'u2');
  } finally { await done(); }
});

test('coming back to the page asks for a fresh view over the socket that is still open', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    await page.click('nav [data-tab="find"]'); // no periodic refresh here
    const sockets = relay.devSockets().length;
    const views = () => relay.requests.filter((q) => q.op === 'm.view').length;
    await until(() => views() === 1, 'first view');
    await setVisible(page, false);
    await setVisible(page, true);
    await until(() => views() === 2, 'view on return');
    assert.equal(relay.devSockets().length, sockets);
  } finally { await done(); }
});

test('replies that fail: BAD_KEY, ERROR, OFF turns to the snapshot', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    relay.answer = () => ({ relay: { t: 'res', iv: 'AAAAAAAAAAAAAAAA', c: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' } });
    await page.click('#refresh');
    await page.locator('.banner.red', { hasText: 'BAD_KEY' }).waitFor();
    relay.answer = () => ({ ok: false });
    await page.click('#refresh');
    await page.locator('.banner.red', { hasText: 'ERROR' }).waitFor();
    relay.snapshot = { ...VIEW, clinic: 'สรุปเก่า', at: NOW.getTime() - 2 * 3600000 };
    relay.answer = () => ({ relay: { t: 'off' } });
    await page.click('#refresh');
    await page.locator('.banner.amber', { hasText: 'คอมคลินิกปิดอยู่ — นี่คือสรุปเมื่อ' }).waitFor();
    assert.equal(await page.locator('#hname').innerText(), 'สรุปเก่า');
    assert.equal(await page.locator('#hstat').innerText(), 'คอมคลินิกปิดอยู่ · สรุปล่าสุด');
    assert.equal(await page.getByText('✏️ ใส่ PIN เพื่อแก้ไข').count(), 0); // no PIN card on a summary
  } finally { await done(); }
});

test('close codes: 4002 refuses without reconnecting, 4005 pauses and retries after 30 s, others after 1 s', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    await page.clock.pauseAt(NOW.getTime() + 3600000); // from here only runFor moves the page clock
    await page.getByText('นอกคลินิก · ข้อมูลสด').waitFor();
    // The find screen has no periodic refresh, which would reconnect by itself.
    await page.click('nav [data-tab="find"]');
    const count = () => relay.devSockets().length;
    let n = count();
    relay.devSockets().at(-1).ws.close(4000);
    await page.getByText('กำลังเชื่อมต่อ…').waitFor().catch(() => {});
    await page.clock.runFor(999);
    assert.equal(count(), n);
    await page.clock.runFor(1);
    await until(() => count() === n + 1, 'reconnect after 1 s');
    await page.getByText('นอกคลินิก · ข้อมูลสด').waitFor();

    n = count();
    relay.devSockets().at(-1).ws.close(4005);
    await page.getByText('คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1.view')), null);
    await page.clock.runFor(29999);
    assert.equal(count(), n);
    await page.clock.runFor(1);
    await until(() => count() === n + 1, 'reconnect after 30 s');
    await until(async () => (await page.getByText('คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว').count()) === 0, 'pause cleared by hello');

    n = count();
    relay.devSockets().at(-1).ws.close(4002);
    await page.getByText('มือถือเครื่องนี้ถูกยกเลิกที่คอมคลินิกแล้ว — จับคู่ใหม่ได้ที่แท็บ "เครื่องนี้"').waitFor();
    await page.clock.runFor(120000);
    assert.equal(count(), n);
    assert.ok(JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1'))).shop);
    await page.click('#refresh');
    await until(() => count() === n + 1, 'refresh connects again');
  } finally { await done(); }
});

test('unpairing fails waiting requests and leaves only the this-device screen', async () => {
  const { relay, page, done } = await setup();
  try {
    await pairByLink(relay, page);
    relay.answer = () => null; // the clinic never answers
    await page.click('nav [data-tab="ipd"]');
    await until(() => relay.requests.some((q) => q.op === 'm.ipd'), 'ipd sent');
    await page.click('nav [data-tab="more"]');
    page.once('dialog', (d) => d.accept());
    await page.click('[data-act="unpair"]');
    await page.getByText('จับคู่กับคอมคลินิก').waitFor();
    assert.equal(await page.locator('#tabs').isHidden(), true);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('qelv.m.remote.v1'))).shop, null);
    const n = relay.devSockets().length;
    await page.clock.runFor(5000);
    assert.equal(relay.devSockets().length, n);
  } finally { await done(); }
});
