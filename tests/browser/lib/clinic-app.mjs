// The clinic application under test: the built page in headless Chromium
// with the stand-in for the shell's interface object, and the steps every
// test of its screens takes (first start, sign-in, looking into the store).
// Each page is served from its own origin, so each starts with an empty
// clinic database.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { builtFrontend, launchBrowser, serveDir } from './harness.mjs';
import { isFaviconNoise, openRecordedPage } from './frontend-under-test.mjs';
import { installNativeStandIn } from './native-stand-in.mjs';

/* Builds the front end and starts the browser before the file's tests, and
   closes every page, server and the browser after them. Returns openApp():
   openApp({native, viewport}) opens the application on a fresh origin, with
   the stand-in answering as `native` says (null: a plain browser without
   the desktop program), and resolves to {page, consoleErrors, pageErrors}
   once the first-start form or the frame is on screen. openSignedIn(options,
   clinic) also makes the first start, so the clinic's owner is signed in.
   browserArgs are given to chromium (e.g. the computer's language). */
export function useClinicApp({ viewport = { width: 1280, height: 900 }, browserArgs = [] } = {}) {
  let browser;
  let distDir;
  const cleanups = [];
  before(async () => {
    distDir = await builtFrontend();
    browser = await launchBrowser(browserArgs);
  });
  after(async () => {
    for (const fn of cleanups.reverse()) await fn();
    await browser?.close();
  });
  // `clockAt`: the page's clock starts at that instant and runs on from it
  // (for tests whose screens depend on the time of day). `beforeLoad(page)`
  // runs before the page loads (init scripts, test hooks).
  // `ready`: what shows once the page is up (the first-start form or the frame unless given).
  async function openApp({ native = {}, viewport: size = viewport, clockAt = null, beforeLoad = null, ready = '.usr-pick form, .app' } = {}) {
    const server = await serveDir(distDir);
    cleanups.push(server.close);
    const rec = await openRecordedPage(browser.context);
    cleanups.push(() => rec.page.close());
    if (clockAt) await rec.page.clock.install({ time: clockAt });
    if (native) await installNativeStandIn(rec.page, native);
    if (beforeLoad) await beforeLoad(rec.page);
    await rec.page.setViewportSize(size);
    await rec.page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
    await rec.page.waitForSelector(ready);
    return rec;
  }
  async function openSignedIn(options, clinic) {
    const rec = await openApp(options);
    await firstStart(rec.page, clinic);
    return rec;
  }
  return { openApp, openSignedIn };
}

// First start: the clinic's name and its owner with a PIN; the owner is signed in afterwards.
export async function firstStart(page, { clinic = 'คลินิกรักสัตว์', owner = 'หมอเอ', pin = '2468' } = {}) {
  await page.fill('#clinicName', clinic);
  await page.fill('#ownerName', owner);
  await page.fill('#pin', pin);
  await page.fill('#pinAgain', pin);
  await page.press('#pinAgain', 'Enter');
  await page.waitForSelector('.app .sidebar');
}

// Signs the first user of the picker in with the PIN.
export async function signIn(page, pin = '2468') {
  await page.waitForSelector('.usr-pick .usr-btn');
  await page.click('.usr-btn');
  await page.fill('#pinEntry', pin);
  await page.press('#pinEntry', 'Enter');
  await page.waitForSelector('.app .sidebar');
}

// An owner and a pet put straight into the store, as the screens save them;
// returns their records. `extra` and `ownerExtra` change fields of the pet and owner.
export async function addPet(page, { owner = 'สมศรี', pet = 'ทองดี', species = 'dog', extra = {}, ownerExtra = {} } = {}) {
  return page.evaluate(async ({ owner, pet, species, extra, ownerExtra }) => {
    const { saved: [o] } = await window.QelApp.store().commit([{ op: 'put', kind: 'owners', record: {
      name: owner, phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: '', ...ownerExtra } }]);
    const { saved: [p] } = await window.QelApp.store().commit([{ op: 'put', kind: 'pets', record: {
      ownerId: o.id, name: pet, species, breed: '', sex: 'female', birthDate: '', ageMode: 'birth', colour: '', microchip: '',
      hn: '', weightKg: 4, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false, ...extra } }]);
    return { owner: o, pet: p };
  }, { owner, pet, species, extra, ownerExtra });
}

// The records of a kind as the database holds them (users with their PIN digests).
export const storedRecords = (page, kind) => page.evaluate((kind) => new Promise((resolve, reject) => {
  const req = indexedDB.open('quelvane-clinic');
  req.onerror = () => reject(req.error);
  req.onsuccess = () => {
    const db = req.result;
    const all = db.transaction(kind).objectStore(kind).getAll();
    all.onsuccess = () => { db.close(); resolve(all.result); };
    all.onerror = () => reject(all.error);
  };
}), kind);

/* Changes fields of a stored record in the database itself, past the store
   (as time passing or another program would): for what no caller may write. */
export async function changeStored(page, kind, id, fields) {
  await page.evaluate(({ kind, id, fields }) => new Promise((resolve, reject) => {
    const req = indexedDB.open('quelvane-clinic');
    req.onerror = () => reject(req.error);
    req.onsuccess = () => {
      const db = req.result;
      const tx = db.transaction(kind, 'readwrite');
      const store = tx.objectStore(kind);
      const get = store.get(id);
      get.onsuccess = () => store.put({ ...get.result, ...fields });
      tx.oncomplete = () => { db.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), { kind, id, fields });
}

// Two owners, a pet with visits today and earlier and three queue entries,
// records of full shape as the screens save them, put straight into the store.
export async function seedClinic(page) {
  return page.evaluate(async () => {
    const S = window.QelApp.store();
    const day = window.QelApp.today();
    const shift = (n) => { const d = new Date(day + 'T00:00:00Z'); d.setUTCDate(d.getUTCDate() + n); return d.toISOString().slice(0, 10); };
    const owner = (name, phone, creditSatang) => ({ name, phones: [phone], address: 'ถนนสุขุมวิท', lineId: '', creditSatang, note: '' });
    const { saved: [a, b] } = await S.commit([
      { op: 'put', kind: 'owners', record: owner('สมศรี มีสุข', '0812345678', 15050) },
      { op: 'put', kind: 'owners', record: owner('มานะ ใจดี', '0898765432', 2000) },
    ]);
    const { saved: [pet] } = await S.commit([{ op: 'put', kind: 'pets', record: {
      ownerId: a.id, name: 'ทองดี', species: 'cat', breed: '', sex: 'female', birthDate: '', ageMode: 'birth', colour: '',
      microchip: '', hn: '', weightKg: 4.2, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false } }]);
    const visit = (date) => ({ op: 'put', kind: 'visits', record: {
      petId: pet.id, ownerId: a.id, date, at: Date.now(), weightKg: 4.2, tempC: 38.5, symptoms: 'ซึม', diagnosis: '', treatment: '',
      vetId: '', vetName: '', meds: [], labs: [] } });
    // The store gives each entry its number, in the order they are put.
    const queue = (no, status) => ({ op: 'put', kind: 'queue', record: {
      date: day, petId: pet.id, ownerId: a.id, reason: '', status, arrivedAt: Date.now(), calledAt: 0, doneAt: 0 } });
    await S.commit([visit(day), visit(day), visit(day), visit(shift(-2)), visit(shift(-20)), visit(shift(-200)),
      queue(1, 'waiting'), queue(2, 'waiting'), queue(3, 'done')]);
    return { ownerA: a.id, ownerB: b.id, pet: pet.id, day };
  });
}

// Opens the pet's record and waits for `ready` on it.
export async function openPet(page, petId, ready = '.record-actions') {
  await page.evaluate((id) => { location.hash = `#/pets/${id}`; }, petId);
  await page.waitForSelector(ready);
}

// The page logged no error and threw nothing.
export function assertNoErrors(rec) {
  assert.deepEqual(rec.consoleErrors.filter((e) => !isFaviconNoise(e)), []);
  assert.deepEqual(rec.pageErrors, []);
}

/* A date as staff type it into the application's date field: day/month/B.E.
   year. Any "YYYY-MM-DD" text, also one that is not a real day, becomes the
   same digits typed ("2025-02-30" -> "30/02/2568"). */
export function typedDate(iso) {
  const [y, m, d] = iso.split('-');
  return `${d}/${m}/${Number(y) + 543}`;
}
// Types a date into the date field `id`; inputValue of the field reads it back typed.
export const typeDate = (page, id, iso) => page.fill(`#${id}`, typedDate(iso));

// The message shown beside the field `id`.
export const errorOf = (page, id) => page.locator(`#${id}-err`).textContent();
export const storeCount = (page, kind) => page.evaluate((k) => window.QelApp.store().count(k), kind);
export const allRecords = (page, kind) => page.evaluate((k) => window.QelApp.store().query(k, null, null, { limit: 1000 }), kind);
export const today = (page) => page.evaluate(() => window.QelApp.today());
// Opens a screen through the sidebar.
export const nav = (page, text) => page.click(`.navi:has-text("${text}")`);
