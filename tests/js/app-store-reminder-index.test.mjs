// The reminder lookup the store keeps: after every kind of change set, a
// rebuild, a restore, and on a database that has no lookup yet, the
// reminders read from it are exactly those worked out from all vaccine
// rows, and the read takes no vaccine row when the lookup is there.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadReminders, openReminderTotal, reminderPage } from '../../frontend/app/reads/clinic-reads.js';
import { addDays } from '../../frontend/app/rules/dates.js';
import { REMINDER_FILTERS, dueReminders, filterCounts, matchesFilter, openReminderCount } from '../../frontend/app/rules/reminders.js';
import { COUNTS_ID, REMINDER_INDEX_ID, WEEK_PREFIX, markDate, weekId } from '../../frontend/app/rules/reminder-index.js';
import { UPGRADES } from '../../frontend/app/store/schema.js';
import { freshName, openTestStore as open, owner, pet } from './lib/store-fixture.mjs';

const TODAY = '2026-12-17';

const dose = (id, petId, product, date, nextDue, over = {}) => ({
  id, petId, ownerId: `o-${petId}`, kind: 'vaccine', product, date, nextDue, lot: '', vetId: '', vetName: '', ...over,
});
const put = (record, base) => ({ op: 'put', kind: 'vaccines', record, ...(base ? { base } : {}) });

// The reminders as worked out from every vaccine row and mark of the store.
async function fromAllRows(s) {
  const vaccines = await s.query('vaccines', null, null, { limit: 100000 });
  const appointments = await s.query('appointments', null, null, { limit: 100000 });
  const done = new Set((await s.query('reminderMarks', null, null, { limit: 100000 })).map((m) => m.id));
  return dueReminders({ vaccines, appointments, today: TODAY, done });
}

// The store's public half that notes which kinds are queried.
function watched(s) {
  const kinds = [];
  const spy = { ...s };
  for (const m of ['get', 'getMany', 'query']) spy[m] = (kind, ...rest) => { kinds.push(kind); return s[m](kind, ...rest); };
  return { spy, kinds };
}

const ids = (list) => list.map((r) => `${r.id}${r.done ? ' done' : ''}`);

async function assertLookupAgrees(s, label) {
  assert.ok(await s.get('meta', REMINDER_INDEX_ID), `${label}: the lookup is complete`);
  const { spy, kinds } = watched(s);
  const { list } = await loadReminders(spy, TODAY);
  assert.deepEqual(ids(list), ids(await fromAllRows(s)), label);
  assert.ok(!kinds.includes('vaccines') && !kinds.includes('reminderMarks'), `${label}: read ${kinds}`);
  // The badge's count, from the lookup's day counts, is the list's.
  const counted = watched(s);
  assert.equal(await openReminderTotal(counted.spy, TODAY), openReminderCount(list), `${label}: the open count`);
  assert.ok(!counted.kinds.includes('vaccines'), `${label}: the count read ${counted.kinds}`);
  return list;
}

test('the lookup follows each change set: a newer dose replaces the older one, edits move it, deletes bring the older back', async () => {
  const s = await open();
  const v = {
    a1: dose('a1', 'pa', 'วัคซีนรวม', '2025-12-20', '2026-12-20'),
    b1: dose('b1', 'pb', 'พิษสุนัขบ้า', '2025-12-10', '2026-12-10'),
    c1: dose('c1', 'pc', 'ถ่ายพยาธิ', '2026-09-17', '2026-12-17', { kind: 'deworm' }),
    d1: dose('d1', 'pd', 'วัคซีนรวม', '2025-01-01', '2026-01-01'), // too long ago
  };
  await s.commit(Object.values(v).map((r) => put(r)));
  let list = await assertLookupAgrees(s, 'first doses');
  assert.deepEqual(ids(list), ['b1', 'c1', 'a1'].map((id) => `vac|${id}|${v[id].nextDue}`));

  const steps = [
    ['a newer dose of the same product replaces the older one', [put(dose('a2', 'pa', 'วัคซีนรวม', '2026-12-01', '2027-12-01'))], ['b1', 'c1']],
    ['a later row without a next dose replaces nothing', [put(dose('b2', 'pb', 'พิษสุนัขบ้า', '2026-12-12', ''))], ['b1', 'c1']],
    ['another product of the same pet is a reminder of its own', [put(dose('a3', 'pa', 'ไข้หวัด', '2025-12-25', '2026-12-25'))], ['b1', 'c1', 'a3']],
    ['the newer dose deleted: the older one is reminded of again', [{ op: 'delete', kind: 'vaccines', id: 'a2' }], ['b1', 'c1', 'a1', 'a3']],
    ['a due date edited into another week', [{ op: 'patch', kind: 'vaccines', id: 'c1', set: { nextDue: '2026-12-28' } }], ['b1', 'a1', 'a3', 'c1']],
    ['a due date edited out of the window', [{ op: 'patch', kind: 'vaccines', id: 'b1', set: { nextDue: '2027-03-01' } }], ['a1', 'a3', 'c1']],
    ['a row moved to another pet is reminded of under that pet', [{ op: 'patch', kind: 'vaccines', id: 'a3', set: { petId: 'pd', ownerId: 'o-pd' } }], ['a1', 'a3', 'c1']],
    ['a newer dose of another pet', [
      put(dose('e1', 'pe', 'วัคซีนรวม', '2025-12-01', '2026-12-15')),
      put(dose('e2', 'pe', 'วัคซีนรวม', '2026-12-10', '2027-12-10')),
    ], ['a1', 'a3', 'c1']],
    ['the newer dose\'s product renamed: the older one of the old name comes back', [
      { op: 'patch', kind: 'vaccines', id: 'e2', set: { product: 'วัคซีนใหม่' } }], ['e1', 'a1', 'a3', 'c1']],
    ['two rows of one change set: the newer one counts', [
      put(dose('f1', 'pf', 'วัคซีนรวม', '2025-12-19', '2026-12-19')),
      put(dose('f2', 'pf', 'วัคซีนรวม', '2025-12-21', '2026-12-21')),
    ], ['e1', 'a1', 'f2', 'a3', 'c1']],
    ['a row put, edited and deleted in one change set leaves nothing', [
      put(dose('g1', 'pg', 'วัคซีนรวม', '2025-12-18', '2026-12-18')),
      { op: 'patch', kind: 'vaccines', id: 'g1', set: { nextDue: '2026-12-19' } },
      { op: 'delete', kind: 'vaccines', id: 'g1' },
    ], ['e1', 'a1', 'f2', 'a3', 'c1']],
  ];
  for (const [label, changes, expected] of steps) {
    await s.commit(changes);
    list = await assertLookupAgrees(s, label);
    assert.deepEqual(list.map((r) => r.id.split('|')[1]), expected, label);
  }

  // Done marks are counted from the lookup too, for that date only.
  const mark = (r) => ({ op: 'put', kind: 'reminderMarks', record: { id: r.id, doneAt: 1 } });
  await s.commit([mark(list[0]), mark(list[2])]);
  list = await assertLookupAgrees(s, 'two marked done');
  assert.deepEqual(list.filter((r) => r.done).map((r) => r.id.split('|')[1]), ['e1', 'f2']);
  await s.commit([{ op: 'delete', kind: 'reminderMarks', id: list[0].id }, { op: 'patch', kind: 'vaccines', id: 'f2', set: { nextDue: '2026-12-22' } }]);
  list = await assertLookupAgrees(s, 'a mark taken back, a marked dose moved');
  assert.deepEqual(list.filter((r) => r.done), []);

  // What was kept step by step is what a rebuild makes.
  const kept = async () => (await s.query('meta', null, { prefix: 'reminderIndex' }, { limit: 1000 }))
    .map((m) => [m.id, m.value]).filter(([, value]) => Object.keys(value.doses ?? {}).length + Object.keys(value.marks ?? {}).length > 0 || value.weeks);
  const stepByStep = await kept();
  await s.local.rebuildDerived();
  assert.deepEqual(await kept(), stepByStep);
  await s.close();
});

test('more than 5,000 due doses are all counted, and tomorrow\'s appointments beside them', async () => {
  const s = await open();
  const vaccines = Array.from({ length: 5100 }, (_, n) => dose(`v${String(n).padStart(5, '0')}`, `p${n}`, 'วัคซีนรวม', '2025-12-01',
    `2026-${n % 2 ? '10' : '12'}-${String(1 + (n % 28)).padStart(2, '0')}`));
  const appointments = [{ id: 'ap1', petId: 'p1', ownerId: 'o-p1', date: '2026-12-18', time: '09:00', reason: 'ตัดไหม', status: 'booked' }];
  await s.local.replaceAll({ users: await s.local.readPage('users', null, { limit: 100 }), vaccines, appointments });
  let list = await assertLookupAgrees(s, '5,100 rows');
  assert.equal(list.length, 5101); // every row falls due in the window (October and December)
  await s.commit([put(dose('w1', 'p7', 'วัคซีนรวม', '2026-12-01', '2027-12-01'))]);
  list = await assertLookupAgrees(s, 'one replaced among them');
  assert.equal(list.length, 5100);
  await s.close();
});

test('a restore and a rebuild make the lookup afresh; a stale week record is emptied', async () => {
  const name = freshName();
  const s = await open({ name });
  await s.commit([put(dose('a1', 'pa', 'วัคซีนรวม', '2025-12-20', '2026-12-20')), put(dose('b1', 'pb', 'วัคซีนรวม', '2025-12-10', '2026-12-10'))]);
  const all = async (kind) => s.local.readPage(kind, null, { limit: 100000 });
  const stores = { users: await all('users'), vaccines: [
    dose('r1', 'pr', 'พิษสุนัขบ้า', '2025-12-11', '2026-12-11'), dose('r2', 'pr', 'พิษสุนัขบ้า', '2025-12-01', '2026-12-01'),
  ], reminderMarks: [{ id: 'vac|r1|2026-12-11', doneAt: 1 }] };
  await s.local.replaceAll(stores);
  const list = await assertLookupAgrees(s, 'restored');
  assert.deepEqual(ids(list), ['vac|r1|2026-12-11 done']);
  assert.equal((await s.get('meta', weekId('2026-12-20')))?.value.doses['pa|วัคซีนรวม'], undefined);

  // A week record that no longer matches the rows (written outside the store) is made afresh.
  await rawPut(name, { id: weekId('2026-12-20'), value: { doses: { 'px|x': dose('zz', 'px', 'x', '2025-12-20', '2026-12-20') }, marks: {} } });
  assert.equal((await loadReminders(s, TODAY)).list.length, 2);
  await s.local.rebuildDerived();
  await assertLookupAgrees(s, 'rebuilt');
  await s.close();
});

test('a database from before the lookup gets it at its upgrade; one without a complete lookup answers from its rows', async () => {
  const name = freshName();
  const old = await open({ name, upgrades: UPGRADES.slice(0, UPGRADES.findIndex((step) => step.name === 'buildReminderLookup')) });
  await old.commit([
    put(dose('a1', 'pa', 'วัคซีนรวม', '2025-12-20', '2026-12-20')), put(dose('a2', 'pa', 'วัคซีนรวม', '2026-12-01', '2027-12-01')),
    put(dose('b1', 'pb', 'วัคซีนรวม', '2025-12-10', '2026-12-10')), put(dose('c1', 'pc', 'วัคซีนรวม', '2025-12-12', '2026-12-12')),
    { op: 'put', kind: 'reminderMarks', record: { id: 'vac|b1|2026-12-10', doneAt: 1 } },
  ]);
  await old.close();
  await rawDeleteLookup(name); // as a program of that version left it
  const s = await open({ name });
  await assertLookupAgrees(s, 'upgraded');

  await rawDeleteLookup(name);
  const { spy, kinds } = watched(s);
  assert.deepEqual(ids((await loadReminders(spy, TODAY)).list), ['vac|b1|2026-12-10 done', 'vac|c1|2026-12-12']);
  assert.ok(kinds.includes('vaccines'), 'read from the rows');
  await s.local.rebuildDerived();
  await assertLookupAgrees(s, 'rebuilt');
  await s.close();
});

/* A clinic over many weeks: doses due from four months back to a month
   ahead (some replaced by a newer dose of the same product, some without a
   pet's newer row), done marks on some, doses and appointments (one done,
   one cancelled, one without a time) tomorrow. */
function manyWeeks() {
  const vaccines = [];
  for (let n = 0; n < 240; n++) {
    const due = addDays(TODAY, (n * 37) % 150 - 120);
    vaccines.push(dose(`v${n}`, `p${n % 80}`, ['วัคซีนรวม', 'พิษสุนัขบ้า', 'ถ่ายพยาธิ'][n % 3], addDays(due, -365), due,
      n % 3 === 2 ? { kind: 'deworm' } : {}));
  }
  // Newer doses of some products: the older ones are no longer reminded of.
  for (let n = 0; n < 240; n += 11) vaccines.push(dose(`w${n}`, `p${n % 80}`, vaccines[n].product, addDays(TODAY, -3), addDays(TODAY, 2 + (n % 9))));
  for (const n of [0, 1, 2]) vaccines.push(dose(`t${n}`, `pt${n}`, 'วัคซีนรวม', '2025-12-18', addDays(TODAY, 1)));
  const tomorrow = addDays(TODAY, 1);
  const appt = (id, time, over = {}) => ({ id, petId: `p${id.length}`, ownerId: 'o-p1', date: tomorrow, time, reason: 'ตรวจ', status: 'booked', ...over });
  const appointments = [appt('ap1', '09:00'), appt('ap2', '08:30'), appt('ap3', ''), appt('ap4', '10:00', { status: 'cancelled' }),
    appt('ap5', '11:00'), appt('ap6', '09:00', { date: addDays(TODAY, 2) })];
  return { vaccines, appointments };
}

test('the reminder screen\'s page: counts and rows of each filter as the full list has them, reading only the weeks of the rows drawn', async () => {
  const s = await open();
  const { vaccines, appointments } = manyWeeks();
  await s.commit([...vaccines.map((r) => put(r)), ...appointments.map((record) => ({ op: 'put', kind: 'appointments', record }))]);
  // Owners and pets of some rows; every fifth pet changed hands since its doses were recorded.
  await s.commit([
    ...Array.from({ length: 60 }, (_, n) => ({ op: 'put', kind: 'owners', record: { id: `o-p${n}`, ...owner({ name: `เจ้าของ ${n}` }) } })),
    { op: 'put', kind: 'owners', record: { id: 'o-new', ...owner({ name: 'เจ้าของใหม่' }) } },
    ...Array.from({ length: 60 }, (_, n) => ({ op: 'put', kind: 'pets', record: { id: `p${n}`, ...pet(n % 5 ? `o-p${n}` : 'o-new', { name: `ตัว ${n}` }) } })),
  ]);
  const full = (await loadReminders(s, TODAY)).list;
  await s.commit(full.filter((r, i) => i % 4 === 1 || r.id.startsWith('appt|ap2')).map((r) => ({ op: 'put', kind: 'reminderMarks', record: { id: r.id, doneAt: 1 } })));

  const agrees = async (label) => {
    const list = (await loadReminders(s, TODAY)).list;
    assert.ok((await s.get('meta', COUNTS_ID)).value.done, `${label}: the marked doses are counted`);
    assert.ok(list.length > 150 && list.some((r) => r.done), `${label}: a fixture of many reminders`);
    for (const filter of REMINDER_FILTERS) {
      const chosen = list.filter((r) => matchesFilter(r, filter));
      // Each "more" asks for a longer page; the rows before it stay as they were.
      for (const limit of [1, 7, 50, chosen.length, chosen.length + 50]) {
        const { spy, kinds } = watched(s);
        const page = await reminderPage(spy, TODAY, { filter, limit });
        assert.deepEqual(page.counts, filterCounts(list), `${label}, ${filter}: counts`);
        assert.deepEqual(ids(page.rows), ids(chosen.slice(0, limit)), `${label}, ${filter} ${limit}: rows`);
        const petIds = new Set(page.rows.map((r) => r.petId).filter((id) => /^p\d+$/.test(id) && Number(id.slice(1)) < 60));
        assert.deepEqual([...page.pets.keys()].sort(), [...petIds].sort(), `${label}, ${filter} ${limit}: the rows' pets`);
        for (const p of page.pets.values()) assert.ok(page.owners.has(p.ownerId), `${label}: the owner of ${p.id}`);
        assert.ok(!kinds.includes('vaccines'), `${label}: read ${kinds}`);
      }
    }
    assert.equal(await openReminderTotal(s, TODAY), filterCounts(list).open, `${label}: the badge`);
    return list;
  };
  const list = await agrees('marked');
  assert.ok(list.some((r) => r.kind === 'appointment' && r.done) && list.some((r) => r.date === addDays(TODAY, 1) && r.kind !== 'appointment'));

  // A short page reads the weeks its rows are in, not the window's; the appointments' filter reads none.
  const weeksRead = async (filter, limit) => {
    const read = [];
    const spy = { ...s, query: (kind, index, range, options) => s.query(kind, index, range, options).then((found) => {
      if (kind === 'meta') read.push(...found.map((m) => m.id).filter((id) => id.startsWith(WEEK_PREFIX)));
      return found;
    }) };
    await reminderPage(spy, TODAY, { filter, limit });
    return read;
  };
  const allWeeks = (await s.query('meta', null, { prefix: WEEK_PREFIX }, { limit: 1000 })).length;
  assert.ok((await weeksRead('open', 1)).length <= 2);
  assert.ok((await weeksRead('soon', 7)).every((id) => id >= weekId(TODAY)));
  assert.deepEqual(await weeksRead('tomorrow', 50), []);
  assert.ok((await weeksRead('done', 50)).length < allWeeks);

  // The counts follow change sets: a mark taken back, a newer dose of a marked one, a dose moved into the window.
  const marked = list.find((r) => r.done && r.kind === 'vaccine');
  const row = vaccines.find((v) => marked.id === `vac|${v.id}|${v.nextDue}`);
  await s.commit([{ op: 'delete', kind: 'reminderMarks', id: list.filter((r) => r.done)[1].id }]);
  await agrees('a mark taken back');
  await s.commit([put(dose('n1', row.petId, row.product, TODAY, addDays(TODAY, 5)))]);
  await agrees('a newer dose of a marked one');
  await s.commit([{ op: 'patch', kind: 'vaccines', id: 'v7', set: { nextDue: TODAY } }, { op: 'put', kind: 'appointments', record: { id: 'ap7', petId: 'p3', ownerId: 'o-p3', date: addDays(TODAY, 1), time: '07:00', reason: '', status: 'booked' } }]);
  await agrees('a dose moved, an appointment added');
  await s.local.rebuildDerived();
  await agrees('rebuilt');

  await s.close();
});

test('counts kept without the marked doses: the page is worked out from the whole list, and the upgrade counts them', async () => {
  const name = freshName();
  const old = await open({ name, upgrades: UPGRADES.slice(0, UPGRADES.findIndex((step) => step.name === 'countMarkedReminders')) });
  const { vaccines, appointments } = manyWeeks();
  await old.commit([...vaccines.map((r) => put(r)), ...appointments.map((record) => ({ op: 'put', kind: 'appointments', record }))]);
  const marks = (await loadReminders(old, TODAY)).list.filter((r, i) => i % 3 === 0);
  await old.commit(marks.map((r) => ({ op: 'put', kind: 'reminderMarks', record: { id: r.id, doneAt: 1 } })));
  await old.close();
  // As the program before this one left them: open doses only.
  await rawMeta(name, (meta) => {
    const req = meta.get(COUNTS_ID);
    req.onsuccess = () => meta.put({ ...req.result, value: { weeks: req.result.value.weeks } });
  });
  const page = async (s, label) => {
    const list = (await loadReminders(s, TODAY)).list;
    for (const filter of REMINDER_FILTERS) {
      const got = await reminderPage(s, TODAY, { filter, limit: 20 });
      assert.deepEqual(got.counts, filterCounts(list), `${label}, ${filter}`);
      assert.deepEqual(ids(got.rows), ids(list.filter((r) => matchesFilter(r, filter)).slice(0, 20)), `${label}, ${filter}`);
    }
  };
  const before = await open({ name, upgrades: UPGRADES.slice(0, UPGRADES.findIndex((step) => step.name === 'countMarkedReminders')) });
  assert.equal((await before.get('meta', COUNTS_ID)).value.done, undefined);
  await page(before, 'old counts');
  await before.commit([{ op: 'delete', kind: 'reminderMarks', id: marks[0].id }]);
  assert.equal((await before.get('meta', COUNTS_ID)).value.done, undefined, 'a change set keeps the old shape');
  await page(before, 'old counts after a change');
  await before.close();
  const s = await open({ name });
  assert.ok((await s.get('meta', COUNTS_ID)).value.done);
  await page(s, 'upgraded');
  await s.close();
});

test('a reminder id files its mark under its date; weeks start on Monday', () => {
  assert.equal(markDate('vac|7f3e|2026-12-10'), '2026-12-10');
  assert.equal(markDate('appt|a|b|2026-02-29'), null);
  assert.equal(markDate('nothing'), null);
  for (const [day, week] of [['2026-12-14', '2026-12-14'], ['2026-12-20', '2026-12-14'], ['2026-12-21', '2026-12-21'], ['1970-01-01', '1969-12-29']]) {
    assert.equal(weekId(day), `reminderIndex:${week}`, day);
  }
});

// Runs `work(meta store)` straight on the database `name`, past the store.
function rawMeta(name, work) {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(name);
    req.onsuccess = () => {
      const db = req.result;
      const tx = db.transaction('meta', 'readwrite');
      work(tx.objectStore('meta'));
      tx.oncomplete = () => { db.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
    req.onerror = () => reject(req.error);
  });
}
const rawPut = (name, record) => rawMeta(name, (meta) => meta.put(record));
const rawDeleteLookup = (name) => rawMeta(name, (meta) => meta.delete(IDBKeyRange.bound(REMINDER_INDEX_ID, `${REMINDER_INDEX_ID}\uffff`)));
