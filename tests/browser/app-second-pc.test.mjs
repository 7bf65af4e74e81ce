// A second PC set up from the first start: two pages, one the main PC (its
// LAN server a small loopback bridge that hands each /rpc request to the
// main PC's page as the desktop program does, and its lan_respond answer
// back), the other a new PC that chooses "use the main PC's records" at its
// first start, by the main PC's scanned code. It makes no clinic of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { assertNoErrors, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp();
const PC_TOKEN = 'pc-token-Ab0123456789_xyz';

// The main PC's LAN server: POST /rpc?t=<pc token> handed to `page` as the
// event "lan://request", answered with what the page gives lan_respond.
async function lanBridge(page) {
  let nextId = 1;
  const answerOf = (id) => page.evaluate((n) => window.__qelNative.calls
    .find((c) => c.name === 'core.invoke:lan_respond' && c.args.id === n)?.args.body ?? null, id);
  const server = http.createServer(async (req, res) => {
    const cors = { 'access-control-allow-origin': '*' };
    const url = new URL(req.url, 'http://bridge');
    if (req.method !== 'POST' || url.pathname !== '/rpc') { res.writeHead(404, cors).end(); return; }
    if (url.searchParams.get('t') !== PC_TOKEN) { res.writeHead(401, cors).end(); return; }
    let body = '';
    for await (const chunk of req) body += chunk;
    const id = nextId++;
    await page.evaluate(({ id, body }) => window.__qelNative.emit('lan://request', { id, kind: 'pc', body }), { id, body });
    let answer = null;
    for (let i = 0; i < 400 && answer === null; i++) {
      answer = await answerOf(id);
      if (answer === null) await new Promise((r) => setTimeout(r, 25));
    }
    res.writeHead(answer === null ? 504 : 200, { ...cors, 'content-type': 'application/json' }).end(answer ?? '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

test('first start on a new PC: "use the main PC\'s records" by its scanned code; the main PC\'s users sign in there (a vet landing on a screen a vet may see), and the new PC keeps no clinic of its own', async () => {
  const main = await clinicApp.openSignedIn({ native: { lan: { addresses: [], firewallCheck: {} } } }, { clinic: 'คลินิกคอมหลัก' });
  await main.page.evaluate(() => window.QelApp.store().commit([
    { op: 'put', kind: 'users', record: { name: 'หมอวี', role: 'vet', active: true, pin: '1357' } }]));
  const bridge = await lanBridge(main.page);
  const signInAs = async (page, name, pin) => {
    await page.click(`.usr-btn:has-text("${name}")`);
    await page.fill('#pinEntry', pin);
    await page.press('#pinEntry', 'Enter');
    await page.waitForSelector('.app .sidebar');
  };
  try {
    const second = await clinicApp.openApp({ native: {} });
    const { page } = second;
    await page.waitForSelector('#clinicName');
    await page.click('#firstUseMainPc');
    await page.waitForSelector('#mainPcJoin');
    // A scan that is not the main PC's code is refused beside the field.
    await page.fill('#mainPcCode', 'สวัสดีครับ');
    await page.click('#mainPcConnect');
    await page.waitForSelector('#mainPcCode-err');
    // The wrong token: the main PC refuses, said in Thai; nothing is kept.
    await page.fill('#mainPcCode', `QELPC:127.0.0.1:${bridge.port}:wrong-token-123`);
    await page.click('#mainPcConnect');
    await page.waitForSelector('#mainPcJoin .alert-banner');
    assert.equal(await page.evaluate(() => localStorage.getItem('qelv.mainPc')), null);
    // Back and forth: the new clinic's form is still there.
    await page.click('#mainPcJoinBack');
    await page.waitForSelector('#clinicName');
    await page.click('#firstUseMainPc');
    await page.fill('#mainPcCode', `QELPC:127.0.0.1:${bridge.port}:${PC_TOKEN}`);
    await page.click('#mainPcConnect');
    // The page starts again on the main PC's records: its owner to pick, its clinic's name.
    await page.waitForSelector('.usr-pick .usr-btn');
    assert.match(await page.textContent('.usr-pick'), /หมอเอ/);
    await signInAs(page, 'หมอเอ', '2468');
    await page.waitForSelector('.brand-tag:has-text("คลินิกคอมหลัก")');
    // This PC's own database holds no clinic and no user.
    const own = await page.evaluate(() => new Promise((resolve, reject) => {
      const open = indexedDB.open('quelvane-clinic');
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const db = open.result;
        const count = (kind) => new Promise((res) => {
          if (!db.objectStoreNames.contains(kind)) { res(0); return; }
          const req = db.transaction(kind).objectStore(kind).count();
          req.onsuccess = () => res(req.result);
        });
        Promise.all([count('users'), count('meta')]).then(([users, meta]) => { db.close(); resolve({ users, meta }); });
      };
    }));
    assert.equal(own.users, 0);
    const metaClinic = await page.evaluate(() => new Promise((resolve) => {
      const open = indexedDB.open('quelvane-clinic');
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains('meta')) { db.close(); resolve(null); return; }
        const req = db.transaction('meta').objectStore('meta').get('clinic');
        req.onsuccess = () => { db.close(); resolve(req.result ?? null); };
      };
    }));
    assert.equal(metaClinic, null);

    // A vet signing in where the owner left the settings on show lands on
    // the first screen a vet may see, not on "no access".
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.waitForSelector('#mainPcCard');
    await page.evaluate(() => window.QelApp.switchUser());
    await signInAs(page, 'หมอวี', '1357');
    await page.waitForFunction(() => location.hash !== '#/settings');
    assert.equal(await page.locator('.content .alert-banner:has-text("ไม่มีสิทธิ์")').count(), 0);
    // The browser logs the refused request itself; the page logged nothing.
    const refused = (e) => e.url.includes('/rpc?t=wrong-token');
    assert.equal(second.consoleErrors.filter(refused).length, 1);
    second.consoleErrors.splice(0, Infinity, ...second.consoleErrors.filter((e) => !refused(e)));
    assertNoErrors(second);
  } finally {
    await bridge.close();
  }
  assertNoErrors(main);
});
