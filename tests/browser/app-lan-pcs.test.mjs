// The main PC and a second PC, two pages of the built application joined
// through a stand-in for the LAN server's network side (lib/lan-bridge.mjs):
// a save on the main PC shows on the second PC's open screen within 2 s; the
// second PC keeps working with phones switched off (the phone token is
// refused then), and phones keep working with the other PCs switched off
// (the pc token is refused then); with both off the server stops.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addPet, assertNoErrors, openPet, signIn, useClinicApp } from './lib/clinic-app.mjs';
import { lanBridge } from './lib/lan-bridge.mjs';

const { openApp, openSignedIn } = useClinicApp();

const LAN = { addresses: ['127.0.0.1'], firewallCheck: '' };
const SHOWS_WITHIN_MS = 2000;
const PHONE = { op: 'm.view', payload: {}, from: { machineId: 'PH-test0001', kind: 'phone' } };

const lanCalls = (page, name) => page.evaluate((n) => window.__qelNative.calls.filter((c) => c.name === n).map((c) => c.args), `core.invoke:${name}`);
const started = (page) => page.evaluate(() => ({ ...window.__qelNative.lan }));

// Flips a switch of the LAN settings screen and waits until it shows the new state.
async function flip(page, id) {
  const was = await page.locator(`#${id}`).getAttribute('aria-checked');
  await page.click(`#${id}`);
  await page.waitForFunction(([i, w]) => document.getElementById(i)?.getAttribute('aria-checked') !== w && !document.getElementById(i).disabled, [id, was]);
}

// Saves on the main PC (save(arg) in its page) and measures until `text` is
// on the second PC's screen.
async function shownOnSecond(main, second, save, text, arg = null) {
  const before = Date.now();
  const saved = await main.evaluate(save, arg);
  assert.equal(saved.ok, true, JSON.stringify(saved));
  await second.waitForFunction((t) => document.querySelector('#content')?.innerText.includes(t), text, { timeout: 10000 });
  return Date.now() - before;
}

test('a save on the main PC shows on the second PC\'s open screen within 2 s; each switch refuses its own token only', async (t) => {
  const bridge = lanBridge();
  const mainRec = await openSignedIn({ native: { lan: LAN }, beforeLoad: bridge.attach });
  const main = mainRec.page;
  const port = await bridge.listen();
  try {
    // The other PCs switched on first: the server checks the pc token only.
    await main.evaluate(() => { location.hash = '#/phones'; });
    await main.waitForSelector('#pcsOn');
    await flip(main, 'pcsOn');
    await main.waitForSelector('#pcToken');
    const pcOnly = (await started(main)).started;
    assert.match(pcOnly.token, /^[A-Za-z0-9_-]{43}$/);
    assert.equal(pcOnly.phoneToken, '', 'phones are off: no phone token opens the server');
    assert.equal(await main.locator('#phoneLink').count(), 0);
    // Phones on too: started again with both tokens.
    await flip(main, 'phonesOn');
    await main.waitForSelector('#phoneLinkText');
    const both = (await started(main)).started;
    assert.equal(both.token, pcOnly.token);
    assert.match(both.phoneToken, /^[A-Za-z0-9_-]{43}$/);
    const { pet } = await addPet(main, { owner: 'สมศรี', pet: 'ทองดี' });

    // The second PC, set to work on the main PC's records, signs in there.
    const secondRec = await openApp();
    const second = secondRec.page;
    await second.evaluate((setting) => localStorage.setItem('qelv.mainPc', JSON.stringify(setting)), { address: '127.0.0.1', port, token: both.token });
    await second.reload();
    await signIn(second);
    assert.equal(await second.evaluate(() => window.QelStore.mainPc.port), port);

    // The owners list open on the second PC: a new owner saved on the main PC shows.
    await second.evaluate(() => { location.hash = '#/owners'; });
    await second.waitForFunction(() => document.querySelector('#content')?.innerText.includes('สมศรี'));
    const list = await shownOnSecond(main, second, () => window.QelApp.commit([{ op: 'put', kind: 'owners', record: {
      name: 'มานีจากคอมหลัก', phones: ['0899999999'], address: '', lineId: '', creditSatang: 0, note: '' } }]), 'มานีจากคอมหลัก');
    assert.ok(list < SHOWS_WITHIN_MS, `the owners list showed it after ${list} ms`);
    t.diagnostic(`owners list on the second PC: ${list} ms`);

    // The pet's page open on the second PC: the main PC renames the pet.
    await openPet(second, pet.id);
    const renamed = await shownOnSecond(main, second, (id) => window.QelApp.commit([{ op: 'patch', kind: 'pets', id, set: { name: 'ทองดีศรี' }, was: { name: 'ทองดี' } }]), 'ทองดีศรี', pet.id);
    assert.ok(renamed < SHOWS_WITHIN_MS, `the pet's page showed it after ${renamed} ms`);
    t.diagnostic(`pet's page on the second PC: ${renamed} ms`);

    // Phones off: the phone token is refused, the second PC keeps working and hearing.
    await main.evaluate(() => { location.hash = '#/phones'; });
    await main.waitForSelector('#phonesOn');
    await flip(main, 'phonesOn');
    const noPhones = (await started(main)).started;
    assert.deepEqual([noPhones.token, noPhones.phoneToken], [both.token, '']);
    assert.equal((await bridge.send(port, both.phoneToken, PHONE)).status, 401);
    const fromSecond = await second.evaluate(() => window.QelApp.commit([{ op: 'put', kind: 'owners', record: {
      name: 'ชูใจจากคอมสอง', phones: ['0877777777'], address: '', lineId: '', creditSatang: 0, note: '' } }]));
    assert.equal(fromSecond.ok, true, JSON.stringify(fromSecond));
    await second.evaluate(() => { location.hash = '#/owners'; });
    const stillHears = await shownOnSecond(main, second, () => window.QelApp.commit([{ op: 'put', kind: 'owners', record: {
      name: 'ปิติหลังปิดมือถือ', phones: ['0866666666'], address: '', lineId: '', creditSatang: 0, note: '' } }]), 'ปิติหลังปิดมือถือ');
    assert.ok(stillHears < SHOWS_WITHIN_MS, `after phones were switched off it showed after ${stillHears} ms`);
    t.diagnostic(`owners list with phones off: ${stillHears} ms`);

    // Phones on, other PCs off: the pc token is refused, phones are answered.
    await flip(main, 'phonesOn');
    await flip(main, 'pcsOn');
    const noPcs = (await started(main)).started;
    assert.equal(noPcs.token, '');
    assert.equal(noPcs.phoneToken, both.phoneToken);
    const view = await bridge.send(port, both.phoneToken, PHONE);
    assert.deepEqual([view.status, view.answer.ok], [200, true]);
    assert.equal((await bridge.send(port, both.token, { op: 'store', method: 'listUsers', args: [] })).status, 401);
    const refused = await second.evaluate(() => window.QelApp.commit([{ op: 'put', kind: 'owners', record: {
      name: 'ไม่ควรบันทึก', phones: ['0855555555'], address: '', lineId: '', creditSatang: 0, note: '' } }]));
    assert.equal(refused.code, 'BAD_TOKEN');

    // Both off: the server stops.
    await flip(main, 'phonesOn');
    assert.equal((await started(main)).running, false);
    assert.equal((await bridge.send(port, both.phoneToken, PHONE)).status, 0);
    assert.ok((await lanCalls(main, 'lan_stop')).length >= 3);
    assertNoErrors(mainRec);
  } finally {
    await bridge.close();
  }
});
