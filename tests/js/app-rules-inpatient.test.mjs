import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  administrationId, dueTasks, instantOf, orderProblem, plannedDoses, roundRows, stayDay, taskPlan, LATE_AFTER_MS, TASK_PLAN_SPAN_MS,
} from '../../frontend/app/rules/rounds.js';
import { dueReminders, fillTemplate, openReminderCount, readLineOaLink } from '../../frontend/app/rules/reminders.js';
import { isOutOfRange, monthTable, openAlarms, parseReading, alarmingReadings } from '../../frontend/app/rules/fridge.js';

const MIN = 60000;
const HOUR = 60 * MIN;
// Bangkok wall-clock time as an instant (UTC+7, no daylight saving).
const bkk = (date, time) => Date.parse(`${date}T${time}:00+07:00`);
const times = (doses) => doses.map((d) => new Date(d.due + 7 * HOUR).toISOString().slice(0, 16).replace('T', ' '));

test('wall-clock times read in the clinic zone, also across a daylight-saving change', () => {
  assert.equal(instantOf('2026-12-17', '08:00'), bkk('2026-12-17', '08:00'));
  assert.equal(instantOf('2026-12-17', '00:00'), bkk('2026-12-17', '00:00'));
  // A zone with daylight saving: the offsets on either side of the change.
  assert.equal(instantOf('2026-03-28', '12:00', 'Europe/Berlin'), Date.parse('2026-03-28T12:00:00+01:00'));
  assert.equal(instantOf('2026-03-30', '12:00', 'Europe/Berlin'), Date.parse('2026-03-30T12:00:00+02:00'));
  assert.equal(instantOf('2026-02-30', '08:00'), null);
  assert.equal(instantOf('2026-12-17', '24:00'), null);
});

test('order plans: times of day, every N hours across midnight, start and end', () => {
  const start = bkk('2026-12-17', '09:30');
  const from = bkk('2026-12-17', '00:00');
  const to = bkk('2026-12-19', '00:00');
  const cases = [
    ['times of day from the start on', { times: ['20:00', '08:00'], start },
      ['2026-12-17 20:00', '2026-12-18 08:00', '2026-12-18 20:00']],
    ['every 8 hours across midnight', { everyHours: 8, start },
      ['2026-12-17 09:30', '2026-12-17 17:30', '2026-12-18 01:30', '2026-12-18 09:30', '2026-12-18 17:30']],
    ['an order that ends (end excluded)', { everyHours: 6, start, end: bkk('2026-12-17', '21:30') },
      ['2026-12-17 09:30', '2026-12-17 15:30']],
    ['times repeated are planned once', { times: ['08:00', '08:00'], start: from, end: to },
      ['2026-12-17 08:00', '2026-12-18 08:00']],
    ['a dose at midnight', { times: ['00:00'], start: from }, ['2026-12-17 00:00', '2026-12-18 00:00']],
  ];
  for (const [name, order, expected] of cases) {
    assert.deepEqual(times(plannedDoses({ id: 'o', ...order }, from, to)), expected, name);
  }
  // The computer's own zone changing under the program moves nothing.
  const before = process.env.TZ;
  try {
    process.env.TZ = 'America/Los_Angeles';
    assert.deepEqual(times(plannedDoses({ id: 'o', times: ['08:00'], start: from }, from, to)), ['2026-12-17 08:00', '2026-12-18 08:00']);
  } finally {
    if (before === undefined) delete process.env.TZ; else process.env.TZ = before;
  }
  // A window that starts between two doses of an every-N order keeps the order's own rhythm.
  assert.deepEqual(times(plannedDoses({ id: 'o', everyHours: 8, start }, bkk('2026-12-18', '00:00'), bkk('2026-12-18', '12:00'))),
    ['2026-12-18 01:30', '2026-12-18 09:30']);
});

test('orders that cannot be planned plan nothing', () => {
  const start = bkk('2026-12-17', '09:00');
  const cases = [
    [{ times: [] , start }, 'times'], [{ times: ['8:00'], start }, 'times'], [{ start }, 'times'],
    [{ everyHours: 0, start }, 'every'], [{ everyHours: 1.5, start }, 'every'], [{ everyHours: 49, start }, 'every'],
    [{ everyHours: 4 }, 'start'], [{ everyHours: 4, start, end: start }, 'end'],
    [{ everyHours: 4, start, end: null }, ''], [{ times: ['08:00'], start }, ''],
  ];
  for (const [order, problem] of cases) {
    assert.equal(orderProblem(order), problem, JSON.stringify(order));
    if (problem) assert.deepEqual(plannedDoses({ id: 'o', ...order }, start - HOUR, start + 48 * HOUR), []);
  }
});

test('dose states: late only when more than 15 minutes past, records decide given and skipped', () => {
  const admission = { id: 'A1' };
  const start = bkk('2026-12-17', '08:00');
  const orders = [{ id: 'o1', admissionId: 'A1', everyHours: 12, start }];
  const rows = (now, administrations = []) => roundRows({
    admission, orders, administrations, from: start, to: start + 24 * HOUR, now,
  }).map((r) => r.state);
  assert.equal(LATE_AFTER_MS, 15 * MIN);
  assert.deepEqual(rows(start + 15 * MIN), ['due', 'due']);
  assert.deepEqual(rows(start + 16 * MIN), ['late', 'due']);
  const given = { admissionId: 'A1', orderId: 'o1', key: String(start), skip: false };
  const skipped = { admissionId: 'A1', orderId: 'o1', key: String(start + 12 * HOUR), skip: true, note: 'ไม่กินยา' };
  assert.deepEqual(rows(start + 13 * HOUR, [given, skipped]), ['given', 'skipped']);
  // Another admission's records never mark this round.
  assert.deepEqual(rows(start + 16 * MIN, [{ ...given, admissionId: 'A2' }]), ['late', 'due']);
  assert.equal(administrationId('A1', 'o1', String(start)), `A1|o1|${start}`);
});

test('an edited order keeps what was already given', () => {
  const admission = { id: 'A1' };
  const start = bkk('2026-12-17', '08:00');
  const given = { admissionId: 'A1', orderId: 'o1', key: String(start + 8 * HOUR), skip: false };
  // Every 8 hours became every 12 hours after the 16:00 dose was given: 16:00 is no longer
  // planned, but its record still shows in the round, in time order.
  const edited = [{ id: 'o1', admissionId: 'A1', everyHours: 12, start }];
  const rows = roundRows({
    admission, orders: edited, administrations: [given], from: start, to: start + 24 * HOUR, now: start + 9 * HOUR,
  });
  assert.deepEqual(rows.map((r) => [times([r])[0], r.state]), [
    ['2026-12-17 08:00', 'late'], ['2026-12-17 16:00', 'given'], ['2026-12-17 20:00', 'due'],
  ]);
  // An order deleted after a dose: the dose still shows.
  const gone = roundRows({ admission, orders: [], administrations: [given], from: start, to: start + 24 * HOUR, now: start });
  assert.deepEqual(gone.map((r) => r.state), ['given']);
});

test('tasks: open doses due within two hours, overdue ones included, discharged stays left out', () => {
  const now = bkk('2026-12-17', '23:00');
  const admissions = [{ id: 'A1' }, { id: 'A2' }, { id: 'A3', discharged: true }];
  const orders = [
    { id: 'o1', admissionId: 'A1', times: ['00:30', '22:00', '08:00'], start: bkk('2026-12-17', '00:00') },
    { id: 'o2', admissionId: 'A2', everyHours: 1, start: bkk('2026-12-17', '22:40') },
    { id: 'o3', admissionId: 'A3', everyHours: 1, start: bkk('2026-12-17', '22:40') },
  ];
  const administrations = [{ admissionId: 'A2', orderId: 'o2', key: String(bkk('2026-12-17', '22:40')), skip: false }];
  const tasks = dueTasks({ admissions, orders, administrations, now });
  assert.deepEqual(tasks.map((t) => [t.adm, t.order, times([t])[0], t.late]), [
    ['A1', 'o1', '2026-12-17 00:30', true],
    ['A1', 'o1', '2026-12-17 08:00', true],
    ['A1', 'o1', '2026-12-17 22:00', true],
    ['A2', 'o2', '2026-12-17 23:40', false],
    ['A1', 'o1', '2026-12-18 00:30', false],
    ['A2', 'o2', '2026-12-18 00:40', false],
  ]);
});

test('times of day across daylight-saving changes, one at midnight among them', () => {
  const at = (text) => Date.parse(text);
  const cases = [
    // Spring: 02:00 becomes 03:00; a skipped 02:30 is read with the offset before the change.
    ['Europe/Berlin', ['01:00', '02:30', '08:00'], '2026-03-28T12:00:00+01:00', '2026-03-30T12:00:00+02:00',
      ['2026-03-28T01:00:00+01:00', '2026-03-28T02:30:00+01:00', '2026-03-28T08:00:00+01:00',
        '2026-03-29T01:00:00+01:00', '2026-03-29T02:30:00+01:00', '2026-03-29T08:00:00+02:00',
        '2026-03-30T01:00:00+02:00', '2026-03-30T02:30:00+02:00', '2026-03-30T08:00:00+02:00']],
    // Autumn: 03:00 becomes 02:00 again; a repeated 02:30 is its first occurrence.
    ['Europe/Berlin', ['02:30', '20:00'], '2026-10-24T00:00:00+02:00', '2026-10-26T00:00:00+01:00',
      ['2026-10-24T02:30:00+02:00', '2026-10-24T20:00:00+02:00', '2026-10-25T02:30:00+02:00', '2026-10-25T20:00:00+01:00']],
    // A zone whose clocks jump at midnight: 00:00 and 00:30 do not exist that day.
    ['America/Havana', ['00:00', '00:30', '08:00'], '2026-03-07T00:00:00-05:00', '2026-03-09T00:00:00-04:00',
      ['2026-03-07T00:00:00-05:00', '2026-03-07T00:30:00-05:00', '2026-03-07T08:00:00-05:00',
        '2026-03-08T00:00:00-05:00', '2026-03-08T00:30:00-05:00', '2026-03-08T08:00:00-04:00']],
  ];
  for (const [zone, times_, from, to, expected] of cases) {
    const order = { id: 'o', times: times_, start: at(from) - 3 * 24 * HOUR };
    const doses = plannedDoses(order, at(from) - 24 * HOUR, at(to), zone).filter((d) => d.due >= at(from) - 24 * HOUR);
    const inWindow = doses.filter((d) => d.due >= Date.parse(expected[0]));
    assert.deepEqual(inWindow.map((d) => new Date(d.due).toISOString()), expected.map((e) => new Date(at(e)).toISOString()), zone);
    for (const e of expected) {
      const local = e.slice(0, 10);
      const clock = e.slice(11, 16);
      assert.equal(instantOf(local, clock, zone), at(e), `${zone} ${e}`);
    }
  }
  // The same day asked of two zones keeps each zone's own offset.
  assert.equal(instantOf('2026-03-29', '08:00', 'Asia/Bangkok'), at('2026-03-29T08:00:00+07:00'));
  assert.equal(instantOf('2026-03-29', '08:00', 'Europe/Berlin'), at('2026-03-29T08:00:00+02:00'));
});

test('tasks of a full ward are the open doses of each admission\'s own round', () => {
  const now = bkk('2026-12-18', '00:10');
  const admissions = Array.from({ length: 12 }, (_, i) => ({ id: `A${String(i).padStart(2, '0')}` }));
  const shapes = [{ times: ['08:00', '20:00'] }, { times: ['00:00', '23:30'] }, { everyHours: 4 }, { everyHours: 1 }];
  const orders = admissions.flatMap((a, i) => shapes.map((shape, k) => ({
    id: `o${i}-${k}`, admissionId: a.id, start: bkk('2026-12-16', '09:00') + i * 7 * MIN, end: k === 3 && i % 3 === 0 ? now - HOUR : null, ...shape,
  })));
  const from = now - 24 * HOUR;
  const to = now + 2 * HOUR + 1;
  // Every third planned dose recorded, alternately given and skipped.
  const administrations = [];
  for (const order of orders) {
    plannedDoses(order, from, to).forEach((d, n) => {
      if (n % 3 === 0) administrations.push({ admissionId: order.admissionId, orderId: order.id, key: d.key, skip: n % 2 === 1 });
    });
  }
  const tasks = dueTasks({ admissions, orders, administrations, now });
  const expected = admissions.flatMap((admission) => roundRows({ admission, orders, administrations, from, to, now })
    .filter((r) => !r.administration)
    .map((r) => ({ adm: admission.id, order: r.order, key: r.key, due: r.due, late: r.state === 'late' })))
    .sort((a, b) => a.due - b.due || (a.adm < b.adm ? -1 : a.adm > b.adm ? 1 : 0));
  assert.deepEqual(tasks, expected);
  assert.ok(tasks.some((t) => t.late) && tasks.some((t) => !t.late) && administrations.length > 0);
  // Given as the ids of the records alone, what was done leaves the same tasks.
  const doneIds = new Set(administrations.map((a) => administrationId(a.admissionId, a.orderId, a.key)));
  assert.deepEqual(dueTasks({ admissions, orders, doneIds, now }), expected);
  // Part given as records and part as ids, the same again.
  const half = administrations.filter((a, n) => n % 2 === 0);
  const halfIds = new Set(administrations.filter((a, n) => n % 2 === 1).map((a) => administrationId(a.admissionId, a.orderId, a.key)));
  assert.deepEqual(dueTasks({ admissions, orders, administrations: half, doneIds: halfIds, now }), expected);
});

test('a ward\'s task plan gives at every instant of its span the tasks worked out afresh, and nothing beyond it', () => {
  const cases = [
    // Doses entering the window ahead, leaving the one behind and turning late, orders starting and ending within the span.
    ['Asia/Bangkok', bkk('2026-12-18', '00:10')],
    // Across an autumn change (a repeated hour) and a spring one (a skipped hour).
    ['Europe/Berlin', Date.parse('2026-10-25T01:40:00+02:00')],
    ['Europe/Berlin', Date.parse('2026-03-29T01:40:00+01:00')],
  ];
  for (const [timeZone, now] of cases) {
    const admissions = [...Array.from({ length: 6 }, (_, i) => ({ id: `A${i}` })), { id: 'A9', discharged: true }];
    const shapes = [{ times: ['08:00', '20:00'] }, { times: ['00:00', '02:30', '23:30'] }, { everyHours: 4 }, { everyHours: 1 }, { everyHours: 48 }];
    const orders = admissions.flatMap((a, i) => shapes.map((shape, k) => ({
      id: `o${i}-${k}`, admissionId: a.id, ...shape,
      start: k === 4 ? now + (i + 1) * 9 * MIN : now - 30 * HOUR + i * 7 * MIN,
      end: k === 3 && i % 2 === 0 ? now + i * 11 * MIN : null,
    })));
    // Every third dose in reach recorded, as the ids of its record.
    const doneIds = new Set(orders.flatMap((o) => plannedDoses(o, now - 30 * HOUR, now + 4 * HOUR, timeZone)
      .filter((d, n) => n % 3 === 0).map((d) => administrationId(o.admissionId, o.id, d.key))));
    const plan = taskPlan({ admissions, orders, doneIds, now, timeZone });
    const instants = [];
    for (let t = now; t <= now + TASK_PLAN_SPAN_MS; t += MIN / 2) instants.push(t, t + 1, t + MIN - 1);
    let changes = 0;
    let before = null;
    for (const later of instants.filter((t) => t <= now + TASK_PLAN_SPAN_MS)) {
      const fresh = dueTasks({ admissions, orders, doneIds, now: later, timeZone });
      assert.deepEqual(plan.at(later), fresh, `${timeZone} ${new Date(later).toISOString()}`);
      if (before && JSON.stringify(before) !== JSON.stringify(fresh)) changes++;
      before = fresh;
    }
    assert.ok(changes > 5, `${timeZone}: the tasks moved on within the span`);
    for (const outside of [now - 1, now + TASK_PLAN_SPAN_MS + 1]) {
      assert.equal(plan.covers(outside), false);
      assert.equal(plan.at(outside), null);
    }
  }
});

test('day of the stay follows the clinic calendar', () => {
  const admitted = bkk('2026-12-17', '23:50');
  assert.equal(stayDay(admitted, admitted), 1);
  assert.equal(stayDay(admitted, bkk('2026-12-18', '00:05')), 2);
  assert.equal(stayDay(admitted, bkk('2026-12-20', '12:00')), 4);
});

test('reminders: due soon, overdue, tomorrow, done; the newest dose of a product counts', () => {
  const today = '2026-12-17';
  const vaccines = [
    { id: 'v1', petId: 'p1', product: 'วัคซีนรวม', date: '2025-12-20', nextDue: '2026-12-20' },
    { id: 'v2', petId: 'p1', product: 'วัคซีนรวม', date: '2026-12-01', nextDue: '2027-12-01' }, // replaced v1
    { id: 'v3', petId: 'p2', product: 'พิษสุนัขบ้า', date: '2025-12-10', nextDue: '2026-12-10' }, // late
    { id: 'v4', petId: 'p3', product: 'ถ่ายพยาธิ', kind: 'deworm', date: '2026-09-17', nextDue: '2026-12-17' }, // soon
    { id: 'v5', petId: 'p4', product: 'วัคซีนรวม', date: '2025-01-01', nextDue: '2026-01-01' }, // too long ago
    { id: 'v6', petId: 'p5', product: 'วัคซีนรวม', date: '2026-06-01', nextDue: '2027-02-01' }, // not due
  ];
  const appointments = [
    { id: 'a1', petId: 'p1', date: '2026-12-18', time: '10:00', reason: 'ตัดไหม' },
    { id: 'a2', petId: 'p2', date: '2026-12-18', time: '09:00', reason: 'x', status: 'cancelled' },
    { id: 'a3', petId: 'p2', date: '2026-12-19', time: '09:00', reason: 'y' },
  ];
  const done = new Set(['vac|v4|2026-12-17']);
  const list = dueReminders({ vaccines, appointments, today, done });
  assert.deepEqual(list.map((r) => [r.id, r.kind, r.state, r.done]), [
    ['vac|v3|2026-12-10', 'vaccine', 'late', false],
    ['vac|v4|2026-12-17', 'deworm', 'soon', true],
    ['appt|a1|2026-12-18', 'appointment', 'tomorrow', false],
  ]);
  assert.equal(openReminderCount(list), 2);
  // Done holds for that date only: the dose moved to a new date is a new reminder.
  const moved = dueReminders({ vaccines: [{ ...vaccines[3], nextDue: '2026-12-18' }], today, done });
  assert.equal(moved[0].done, false);
});

test('message templates fill only their own values; the share link carries the text', () => {
  const values = { owner: 'คุณสมชาย', pet: 'ข้าวปั้น', date: '20 ธ.ค. 2569' };
  assert.equal(fillTemplate('เรียน {owner} น้อง{pet} ครบกำหนด {date} {unknown} {constructor}', values),
    'เรียน คุณสมชาย น้องข้าวปั้น ครบกำหนด 20 ธ.ค. 2569 {unknown} {constructor}');
  assert.equal(fillTemplate(undefined, values), '');
});

test('the clinic\'s LINE official account link: the lin.ee short link only', () => {
  const cases = [
    ['https://lin.ee/AbCd123', 'https://lin.ee/AbCd123'],
    ['  lin.ee/AbCd123/ ', 'https://lin.ee/AbCd123'],
    ['HTTPS://LIN.EE/AbCd123', 'https://lin.ee/AbCd123'],
    ['', ''],
    ['https://line.me/R/ti/p/@clinic', null],
    ['http://lin.ee/AbCd123', null],
    ['https://lin.ee.example.com/AbCd123', null],
    ['https://lin.ee/', null],
    ['https://lin.ee/a?b=1', null],
    ['https://user@lin.ee/abc', null],
    ['javascript:alert(1)//lin.ee/x', null],
  ];
  for (const [typed, expected] of cases) {
    const read = readLineOaLink(typed);
    assert.deepEqual(expected === null ? read : read.value, expected === null ? { error: 'lineOa' } : expected, typed);
  }
});

test('fridge readings: 2.0 and 8.0 in range, 1.9 and 8.1 out; typed readings', () => {
  for (const [c, bad] of [[1.9, true], [2.0, false], [5, false], [8.0, false], [8.1, true], [-1, true], [null, false]]) {
    assert.equal(isOutOfRange(c), bad, String(c));
  }
  for (const [typed, value] of [['4.5', 4.5], [' 4,5 ', 4.5], ['-2', -2], ['8', 8], ['', null], ['4.55', null], ['abc', null], ['99', null]]) {
    assert.equal(parseReading(typed), value, typed);
  }
  const rows = monthTable(2026, 2, [
    { date: '2026-02-01', slot: 'am', celsius: 4 }, { date: '2026-02-01', slot: 'pm', celsius: 8.1 },
    { date: '2026-02-28', slot: 'am', celsius: 1.9 }, { date: '2026-02-28', slot: 'am', celsius: 3 },
    { date: '2026-02-10', slot: 'noon', celsius: 50 },
  ]);
  assert.equal(rows.length, 28);
  assert.deepEqual(rows[0], { date: '2026-02-01', am: 4, pm: 8.1, bad: { am: false, pm: true } });
  assert.deepEqual(rows[27], { date: '2026-02-28', am: 3, pm: null, bad: { am: false, pm: false } });
  assert.deepEqual(alarmingReadings([{ date: '2026-02-01', celsius: 8.1 }, { date: '2026-02-01', celsius: 5 }], '2026-02-01').length, 1);
});

test('care records: stored shapes pass the strict restore check, damaged ones are refused', async () => {
  const { recordValidators } = await import('../../frontend/app/rules/validate.js');
  const common = { created: 1, updated: 1, by: 'u1' };
  const good = {
    cages: { id: 'c1', name: 'กรง 1', order: 1, active: true },
    admissions: { id: 'a1', petId: 'p1', ownerId: 'o1', cageId: 'c1', status: 'in', admittedAt: 5, reason: 'x', diagnosis: '', vetId: '', vetName: '', expectedDays: 0, dischargedAt: 0 },
    orders: { id: 'r1', admissionId: 'a1', what: 'ยา', dose: '', route: 'PO', times: ['08:00'], everyHours: null, start: 1, end: null, days: 0, note: '', byName: '' },
    administrations: { id: 'a1|r1|1', admissionId: 'a1', orderId: 'r1', key: '1', due: 1, skip: false, note: '', at: 2, byName: '' },
    reminderMarks: { id: 'vac|v1|2026-12-20', doneAt: 3 },
    fridge: { id: '2026-12-17|am', date: '2026-12-17', slot: 'am', celsius: 4.5 },
  };
  for (const [kind, record] of Object.entries(good)) {
    const r = recordValidators[kind]({ ...record, ...common }, { strict: true });
    assert.equal(r.ok, true, `${kind}: ${JSON.stringify(r.errors)}`);
  }
  const bad = [
    ['orders', { times: ['8:00'] }, 'times'], ['orders', { everyHours: 0, times: null }, 'everyHours'],
    ['orders', { end: -1 }, 'end'], ['admissions', { status: 'gone' }, 'status'],
    ['fridge', { celsius: 99 }, 'celsius'], ['fridge', { slot: 'noon' }, 'slot'], ['fridge', { celsius: null }, 'celsius'],
    ['administrations', { skip: 'yes' }, 'skip'], ['cages', { name: '' }, 'name'],
  ];
  for (const [kind, change, field] of bad) {
    const r = recordValidators[kind]({ ...good[kind], ...common, ...change }, { strict: true });
    assert.equal(r.ok, false, `${kind} ${JSON.stringify(change)}`);
    assert.ok(Object.hasOwn(r.errors, field), `${kind}: ${JSON.stringify(r.errors)}`);
  }
});

test('the phones\' in-patient list: tasks named as a mark names them, patients with their day and diagnosis', async () => {
  const { inpatientList } = await import('../../frontend/app/rules/phone-records.js');
  const now = bkk('2026-12-17', '09:20');
  const ward = {
    cages: [{ id: 'c1', name: 'กรง 1' }],
    admissions: [{ id: 'A1', petId: 'p1', ownerId: 'o1', cageId: 'c1', status: 'in', admittedAt: bkk('2026-12-16', '18:00'), diagnosis: 'ลำไส้อักเสบ' }],
    orders: [{ id: 'r1', admissionId: 'A1', what: 'Metronidazole', dose: '50 mg', route: 'PO', times: ['09:00', '21:00'], start: bkk('2026-12-16', '18:00'), note: 'หลังอาหาร' }],
    administrations: [],
    pets: new Map([['p1', { id: 'p1', name: 'โกโก้', species: 'cat', allergies: 'ยาซัลฟา' }]]),
  };
  const list = inpatientList(ward, now, true);
  assert.deepEqual(list, {
    tasks: [{
      due: bkk('2026-12-17', '09:00'), cage: 'กรง 1', species: 'cat', pet: 'โกโก้', allergy: 'ยาซัลฟา',
      what: 'Metronidazole 50 mg PO', note: 'หลังอาหาร', adm: 'A1', key: String(bkk('2026-12-17', '09:00')), order: 'r1',
    }, {
      due: bkk('2026-12-16', '21:00'), cage: 'กรง 1', species: 'cat', pet: 'โกโก้', allergy: 'ยาซัลฟา',
      what: 'Metronidazole 50 mg PO', note: 'หลังอาหาร', adm: 'A1', key: String(bkk('2026-12-16', '21:00')), order: 'r1',
    }].sort((a, b) => a.due - b.due),
    patients: [{ ownerId: 'o1', petId: 'p1', cage: 'กรง 1', species: 'cat', pet: 'โกโก้', day: 2, dx: 'ลำไส้อักเสบ' }],
    write: true,
  });
  assert.equal(inpatientList(ward, now, undefined).write, false);
});

test('fridge alarms wait until acknowledged, newest first; a reading in range raises none', () => {
  const r = (date, slot, celsius, ackAt) => ({ id: `${date}|${slot}`, date, slot, celsius, ...(ackAt === undefined ? {} : { ackAt }) });
  const readings = [r('2026-12-15', 'pm', 9), r('2026-12-16', 'am', 1.5), r('2026-12-16', 'pm', 8.5), r('2026-12-17', 'am', 5),
    r('2026-12-17', 'pm', 10, 1765950000000), r('2026-12-14', 'am', 12, 0), null];
  assert.deepEqual(openAlarms(readings).map((x) => x.id), ['2026-12-16|pm', '2026-12-16|am', '2026-12-15|pm', '2026-12-14|am']);
  assert.deepEqual(openAlarms([]), []);
});
