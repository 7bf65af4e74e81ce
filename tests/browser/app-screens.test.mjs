// How screens load and what the shared controls do, in headless Chromium on
// a computer whose language is US English (the date field must not care):
// a slow read of pet A overtaken by opening pet B, reloads only for the
// kinds a screen shows, the date field (typed B.E. dates, its refusals, the
// calendar), and a form that opens after a read opened once by a double click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addDays } from '../../frontend/app/rules/dates.js';
import { addPet, allRecords as all, assertNoErrors, errorOf, openPet, today, typedDate, useClinicApp } from './lib/clinic-app.mjs';

const clinicApp = useClinicApp({ browserArgs: ['--lang=en-US'] });
const openApp = (options) => clinicApp.openSignedIn(options, { clinic: 'คลินิกทดสอบ' });

/* Puts a stand-in in front of the page's store whose reads of one record
   wait until the test lets them go, and which counts the reads of each
   record. A screen that asks for the store afresh on every read (as the
   kernel's app.store() does) goes through it. */
async function holdReads(page) {
  await page.evaluate(() => {
    const held = new Map(); // "kind/id" -> {promise, release}
    const reads = new Map(); // "kind/id" -> count
    const wrap = (real) => {
      const store = {};
      for (const [name, value] of Object.entries(real)) store[name] = typeof value === 'function' ? value.bind(real) : value;
      store.get = async (kind, id) => {
        const key = `${kind}/${id}`;
        reads.set(key, (reads.get(key) || 0) + 1);
        if (held.has(key)) await held.get(key).promise;
        return real.get(kind, id);
      };
      if (typeof real.as === 'function') store.as = (...args) => wrap(real.as(...args));
      return store;
    };
    window.QelStore = wrap(window.QelStore);
    window.__reads = {
      hold(key) { let release; const promise = new Promise((r) => { release = r; }); held.set(key, { promise, release }); },
      release(key) { held.get(key)?.release(); held.delete(key); },
      count: (key) => reads.get(key) || 0,
    };
  });
}

test('a slow read of pet A overtaken by opening pet B: A never shows, B\'s page and printed card carry B\'s owner', async () => {
  const rec = await openApp({ native: { defaultPrinter: 'Card-Printer', printers: ['Card-Printer'] } });
  const { page } = rec;
  const a = await addPet(page, { owner: 'เจ้าของเอ', pet: 'สัตว์เอ', ownerExtra: { phones: ['0811111111'] } });
  const b = await addPet(page, { owner: 'เจ้าของบี', pet: 'สัตว์บี', ownerExtra: { phones: ['0822222222'] } });
  await holdReads(page);
  await page.evaluate((id) => window.__reads.hold(`owners/${id}`), a.owner.id);

  await page.evaluate((id) => { location.hash = `#/pets/${id}`; }, a.pet.id);
  await page.waitForFunction((id) => window.__reads.count(`owners/${id}`) === 1, a.owner.id);
  assert.equal(await page.locator('.content .pcard').count(), 0, 'nothing of A is drawn while its owner is being read');
  await openPet(page, b.pet.id, '.content .pcard');
  await page.evaluate((id) => window.__reads.release(`owners/${id}`), a.owner.id);
  // A's read has now finished; give its result every chance to land
  await page.evaluate(() => new Promise((r) => { setTimeout(r, 50); }));

  const content = await page.textContent('#content');
  assert.match(content, /สัตว์บี/);
  assert.match(content, /เจ้าของบี/);
  assert.doesNotMatch(content, /สัตว์เอ|เจ้าของเอ|081-111-1111/);
  assert.equal(await page.textContent('.topbar h1'), 'สัตว์บี');
  await page.click('.card-h button:has-text("พิมพ์")');
  await page.waitForFunction(() => window.__qelNative.pendingPrints() === 1);
  const printed = await page.evaluate(() => window.__qelNative.settlePrint(true).atCall.printArea);
  assert.match(printed, /สัตว์บี[\s\S]*082-222-2222/);
  assert.doesNotMatch(printed, /081-111-1111|เจ้าของเอ/);
  assertNoErrors(rec);
});

test('a screen loads again after a change of a kind it shows, and not after a change of any other', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page);
  await holdReads(page);
  await openPet(page, pet.id);
  const reads = () => page.evaluate((id) => window.__reads.count(`pets/${id}`), pet.id);
  const before = await reads();
  await page.evaluate(() => window.QelApp.store().commit([{ op: 'put', kind: 'meta', record: { id: 'printers', value: { card: '' } } }]));
  await page.evaluate(() => new Promise((r) => { setTimeout(r, 50); }));
  assert.equal(await reads(), before, 'a change of the printers setting does not reload the pet\'s page');
  await page.evaluate((p) => window.QelApp.store().commit([{ op: 'put', kind: 'visits', record: {
    petId: p.id, ownerId: p.ownerId, date: '2026-01-05', at: 1, weightKg: null, tempC: null, symptoms: 'ไอ', diagnosis: '',
    treatment: '', vetId: '', vetName: '', meds: [], labs: [] } }]), pet);
  await page.waitForSelector('.record-visits .visit-row');
  assert.equal(await reads(), before + 1, 'a new visit of the pet reloads it once');
  assertNoErrors(rec);
});

/* Puts a stand-in in front of the page's store whose next read of the
   products (the product screen's load) is made at once but given only when
   the test lets it go: what it gives is what the store held when it was
   asked. */
async function holdNextProductsRead(page) {
  await page.evaluate(() => {
    let hold = null;
    const wrap = (real) => {
      const store = {};
      for (const [name, value] of Object.entries(real)) store[name] = typeof value === 'function' ? value.bind(real) : value;
      store.query = async (kind, ...args) => {
        const answer = await real.query(kind, ...args);
        if (kind === 'products' && hold) {
          const { promise } = hold;
          hold.asked = true;
          await promise;
        }
        return answer;
      };
      if (typeof real.as === 'function') store.as = (...args) => wrap(real.as(...args));
      return store;
    };
    window.QelStore = wrap(window.QelStore);
    window.__productsRead = {
      hold() { let release; const promise = new Promise((r) => { release = r; }); hold = { promise, release, asked: false }; },
      asked: () => !!hold?.asked,
      release() { const h = hold; hold = null; h?.release(); },
    };
  });
}

const PRODUCTS_NAV = '.navi:has-text("สินค้าและบริการ")';
// The products' button of the navigation clicked from inside the page.
const clickProducts = () => [...document.querySelectorAll('.sidebar .navi')].find((b) => b.textContent.includes('สินค้าและบริการ')).click();
const putProduct = (page, name) => page.evaluate((n) => window.QelApp.store().commit([{ op: 'put', kind: 'products', record: {
  id: `p-${n}`, name: n, category: 'controlled', unit: 'ขวด', priceSatang: 1000, type: 'good', barcodes: [], reorderLevel: 0,
  drug: null, register: '', items: [], retired: false } }]), name);
const onQueue = async (page) => {
  await page.click('.navi:has-text("คิววันนี้")');
  await page.waitForFunction(() => location.hash === '#/queue' && !document.querySelector('#content .screen-loading'));
};

test('a screen opened from the navigation: the one on show stays under its address while its data is read, then it draws without a loading step; what changed meanwhile is read afresh', async () => {
  const rec = await openApp();
  const { page } = rec;
  await putProduct(page, 'ยาหยอดหู');
  await onQueue(page);

  // Read at once: drawn with no "loading" step on the way.
  await page.evaluate(`window.__clickProducts = ${clickProducts}`);
  const loadingSeen = await page.evaluate(() => new Promise((resolve) => {
    let seen = false;
    const watch = new MutationObserver(() => {
      seen ||= !!document.querySelector('#content .screen-loading');
      if (document.querySelector('#content [data-product]')) { watch.disconnect(); resolve(seen); }
    });
    watch.observe(document.getElementById('root'), { childList: true, subtree: true });
    window.__clickProducts();
  }));
  assert.equal(loadingSeen, false);
  assert.equal(await page.evaluate(() => location.hash), '#/products');
  await onQueue(page);

  // While the read runs, the queue stays on show under its own address.
  await holdNextProductsRead(page);
  await page.evaluate(() => window.__productsRead.hold());
  const meanwhile = await page.evaluate(async () => {
    window.__clickProducts();
    for (let i = 0; i < 1000 && !window.__productsRead.asked(); i++) await null;
    return { hash: location.hash, route: window.QelApp.route().id, products: !!document.querySelector('#content [data-product]') };
  });
  assert.deepEqual(meanwhile, { hash: '#/queue', route: 'queue', products: false });
  // A product put meanwhile: the read that was made before it is not shown.
  await putProduct(page, 'ยาถ่ายพยาธิ');
  await page.evaluate(() => window.__productsRead.release());
  await page.waitForSelector('#content [data-product="p-ยาถ่ายพยาธิ"]');
  assert.equal(await page.evaluate(() => location.hash), '#/products');
  await onQueue(page);

  // A read that takes longer than the wait: the screen is entered and shows "loading" until it comes.
  await page.evaluate(() => window.__productsRead.hold());
  await page.click(PRODUCTS_NAV);
  await page.waitForSelector('#content .screen-loading', { state: 'attached' });
  assert.equal(await page.evaluate(() => location.hash), '#/products');
  await page.evaluate(() => window.__productsRead.release());
  await page.waitForSelector('#content [data-product="p-ยาหยอดหู"]');
  assertNoErrors(rec);
});

test('a record opened by app.go: the screen on show stays under its address while the record is read, then the record draws', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page, { owner: 'คุณแดง', pet: 'ส้มโอ' });
  await onQueue(page);
  await holdReads(page);
  await page.evaluate((id) => window.__reads.hold(`pets/${id}`), pet.id);
  const meanwhile = await page.evaluate(async (id) => {
    window.QelApp.go('pets', id);
    for (let i = 0; i < 1000 && window.__reads.count(`pets/${id}`) === 0; i++) await null;
    return { hash: location.hash, route: window.QelApp.route().id, queue: !!document.querySelector('.navi.active[aria-current="page"]') };
  }, pet.id);
  assert.deepEqual(meanwhile, { hash: '#/queue', route: 'queue', queue: true });
  await page.evaluate((id) => window.__reads.release(`pets/${id}`), pet.id);
  await page.waitForSelector('#content .pcard');
  assert.equal(await page.evaluate(() => location.hash), `#/pets/${pet.id}`);
  assertNoErrors(rec);
});

test('the date field: a B.E. date typed is stored as its day and shown in Thai; impossible days and years refused beside it', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page);
  const day = await today(page);
  const thisYearBE = Number(day.slice(0, 4)) + 543;
  await openPet(page, pet.id);
  await page.click('.record-actions button:has-text("ฉีดวัคซีน")');
  await page.waitForSelector('#modal-root #product');
  await page.fill('#product', 'วัคซีนรวมสุนัข (5 โรค)');
  await page.fill('#nextDue', '');

  // [typed, Thai message beside the field]
  const refused = [
    [`17/12/${thisYearBE - 543}`, `ปี พ.ศ. ต้องอยู่ระหว่าง ${thisYearBE - 50} ถึง ${thisYearBE + 10}`], // a Christian year by habit
    [`01/01/${thisYearBE + 11}`, `ปี พ.ศ. ต้องอยู่ระหว่าง ${thisYearBE - 50} ถึง ${thisYearBE + 10}`],
    [`31/04/${thisYearBE}`, 'ไม่มีวันที่นี้ในปฏิทิน'],
    [`29/02/2569`, 'ไม่มีวันที่นี้ในปฏิทิน'],
    ['2026-03-01', 'กรอกวันที่เป็น วัน/เดือน/ปี พ.ศ. เช่น 17/12/2569'],
    ['12/17', 'กรอกวันที่เป็น วัน/เดือน/ปี พ.ศ. เช่น 17/12/2569'],
  ];
  for (const [typed, message] of refused) {
    await page.fill('#date', typed);
    await page.click('#modal-root button[type=submit]');
    assert.equal(await errorOf(page, 'date'), message, typed);
    assert.equal(await page.getAttribute('#date', 'aria-invalid'), 'true');
    assert.equal(await page.inputValue('#date'), typed, 'what was typed is kept to be put right');
  }
  assert.equal((await all(page, 'vaccines')).length, 0, 'nothing written on a refused date');

  await page.fill('#date', '1/3/2568');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('.record-vaccines .vac-row');
  const [stored] = await all(page, 'vaccines');
  assert.equal(stored.date, '2025-03-01', 'B.E. 2568 is 2025');
  assert.match(await page.textContent('.record-vaccines .vac-row'), /1 มี\.ค\. 2568/);
  await page.click('.record-vaccines .vac-row button:has-text("แก้ไข")');
  await page.waitForSelector('#modal-root #date');
  assert.equal(await page.inputValue('#date'), '01/03/2568', 'the stored day reads back as day/month/B.E. year');
  assertNoErrors(rec);
});

test('the calendar beside the date field: opened, moved and picked with the keyboard, Esc closes it alone', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page, { pet: 'มะลิ' });
  const day = await today(page);
  await openPet(page, pet.id);
  await page.click('.record-actions button:has-text("นัดหมาย")');
  await page.waitForSelector('#modal-root #date');
  const offered = addDays(day, 7);
  assert.equal(await page.inputValue('#date'), typedDate(offered));
  await page.click('#modal-root .date-pick');
  await page.waitForSelector('.date-cal');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.date), offered, 'the calendar opens at the field\'s day');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.date-cal').count(), 0);
  assert.equal(await page.locator('#modal-root .modal').count(), 1, 'Esc closes the calendar, not the form');

  await page.click('#modal-root .date-pick');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const picked = addDays(offered, 8);
  assert.equal(await page.inputValue('#date'), typedDate(picked));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'date', 'the focus goes back to the field');
  await page.fill('#reason', 'ตรวจซ้ำ');
  await page.click('#modal-root button[type=submit]');
  await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  assert.deepEqual((await all(page, 'appointments')).map((a) => a.date), [picked]);
  assertNoErrors(rec);
});

test('a form that opens after a read opens once however quickly its button is clicked twice', async () => {
  const rec = await openApp();
  const { page } = rec;
  const { pet } = await addPet(page, { extra: { allergies: 'เพนนิซิลลิน' } });
  await openPet(page, pet.id);
  // [button, the form's first field]
  const cases = [['บันทึกการรักษา', '#weightKg'], ['ฉีดวัคซีน', '#product']];
  for (const [label, first] of cases) {
    await page.dblclick(`.record-actions button:has-text("${label}")`);
    await page.waitForSelector(`#modal-root ${first}`);
    await page.evaluate(() => new Promise((r) => { setTimeout(r, 100); }));
    assert.equal(await page.locator('#modal-root .modal').count(), 1, label);
    // the vaccination form shows the allergy as the visit form does
    assert.match(await page.textContent('#modal-root .pet-header .alert-banner'), /เพนนิซิลลิน/, label);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#modal-root .modal', { state: 'detached' });
  }
  assertNoErrors(rec);
});

test('a large outstanding total stays inside its dashboard tile and a long user name inside the sidebar, wide and narrow', async () => {
  const longName = 'สัตวแพทย์หญิงประภาพรรณ ศรีสุวรรณรัตนากุลวงศ์';
  const rec = await clinicApp.openSignedIn({}, { clinic: 'คลินิกทดสอบ', owner: longName });
  const { page } = rec;
  await addPet(page, { ownerExtra: { creditSatang: 630655197 } }); // 6,306,551.97 baht
  const overflow = (selector, boxSelector) => page.evaluate(([s, b]) => {
    const el = document.querySelector(s);
    const box = el.closest(b).getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return { text: el.textContent.trim(), out: Math.max(0, r.right - box.right, box.left - r.left), clipped: el.scrollWidth > el.clientWidth + 1 };
  }, [selector, boxSelector]);
  for (const size of [{ width: 1366, height: 900 }, { width: 1024, height: 768 }, { width: 390, height: 844 }]) {
    await page.setViewportSize(size);
    await page.evaluate(() => { location.hash = '#/dashboard'; });
    await page.waitForFunction(() => document.querySelector('[data-tile=credit] .val')?.textContent.includes('6,306,551.97'));
    const figure = await overflow('[data-tile=credit] .val', '.stat-text');
    assert.equal(figure.out, 0, `the figure stays inside its tile at ${size.width}px`);
    assert.equal(figure.clipped, false, `the figure is whole at ${size.width}px`);
    const icon = await page.evaluate(() => {
      const v = document.querySelector('[data-tile=credit] .val').getBoundingClientRect();
      return v.right <= document.querySelector('[data-tile=credit] .sico').getBoundingClientRect().left;
    });
    assert.ok(icon, `the figure does not run under the tile's badge at ${size.width}px`);
    if (size.width > 900) {
      const user = await overflow('.side-user', '.sidebar');
      assert.equal(user.out, 0, `the user's name stays inside the sidebar at ${size.width}px`);
      assert.equal(await page.getAttribute('.side-user', 'title'), longName, 'the whole name is a hover away');
    }
  }
  assertNoErrors(rec);
});
