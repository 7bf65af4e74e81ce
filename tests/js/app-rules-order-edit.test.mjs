// A treatment order changed in the ward keeps its schedule, and a change of
// times that brings a dose too close to one given is found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { doseTooClose, firstAtShown, orderIntervalMs, orderStart } from '../../frontend/app/rules/order-edit.js';
import { plannedDoses } from '../../frontend/app/rules/rounds.js';

const MIN = 60000;
const HOUR = 60 * MIN;
const bkk = (date, time) => Date.parse(`${date}T${time}:00+07:00`);
const wall = (ms) => new Date(ms + 7 * HOUR).toISOString().slice(0, 16).replace('T', ' ');

test('the interval of an order: every N hours, or the shortest gap between its times, across midnight too', () => {
  const cases = [
    [{ everyHours: 8 }, 8 * HOUR],
    [{ times: ['08:00', '20:00'] }, 12 * HOUR],
    [{ times: ['10:15', '18:15'] }, 8 * HOUR],
    [{ times: ['22:00', '01:00', '12:00'] }, 3 * HOUR],
    [{ times: ['09:00'] }, 24 * HOUR],
    [{ times: ['09:00', '09:00'] }, 24 * HOUR],
    [{ times: [] }, 0],
  ];
  for (const [order, expected] of cases) assert.equal(orderIntervalMs(order), expected, JSON.stringify(order));
});

test('the form opens with an order\'s own first time; a new order with the next full hour', () => {
  const now = bkk('2026-12-17', '12:40');
  assert.equal(firstAtShown({ everyHours: 8, start: bkk('2026-12-17', '10:15') }, now), '10:15');
  assert.equal(firstAtShown(null, now), '13:00');
  assert.equal(firstAtShown({ times: ['08:00'], start: now }, now), '13:00');
});

test('the start of a saved order: the old doses stay where they were unless the times change', () => {
  const old = { everyHours: 8, start: bkk('2026-12-17', '10:15') };
  const cases = [
    // [name, input, expected start]
    ['changed in its dose only: the next dose of the old order', { everyHours: 8, firstAt: '10:15', old, now: bkk('2026-12-17', '12:40') }, '2026-12-17 18:15'],
    ['saved a day later', { everyHours: 8, firstAt: '10:15', old, now: bkk('2026-12-18', '03:00') }, '2026-12-18 10:15'],
    ['saved at a dose\'s own minute', { everyHours: 8, firstAt: '10:15', old, now: bkk('2026-12-17', '18:15') }, '2026-12-17 18:15'],
    ['saved before the old order started', { everyHours: 8, firstAt: '10:15', old, now: bkk('2026-12-17', '09:00') }, '2026-12-17 10:15'],
    ['a new first time: that time today', { everyHours: 8, firstAt: '13:00', old, now: bkk('2026-12-17', '12:40') }, '2026-12-17 13:00'],
    ['a new interval: the first time today', { everyHours: 6, firstAt: '10:15', old, now: bkk('2026-12-17', '10:40') }, '2026-12-17 10:15'],
    ['a new first time more than an hour past: tomorrow', { everyHours: 8, firstAt: '08:00', old, now: bkk('2026-12-17', '12:40') }, '2026-12-18 08:00'],
    ['a new order', { everyHours: 12, firstAt: '20:00', now: bkk('2026-12-17', '12:40') }, '2026-12-17 20:00'],
  ];
  for (const [name, input, expected] of cases) assert.equal(wall(orderStart(input)), expected, name);
  const now = bkk('2026-12-17', '12:40');
  assert.equal(orderStart({ everyHours: null, firstAt: '', now }), now, 'times of day plan from now');
});

test('changed in its dose only, the order plans the doses the old one planned from then on', () => {
  const old = { id: 'o1', everyHours: 8, start: bkk('2026-12-17', '10:15'), end: null };
  const now = bkk('2026-12-17', '12:40');
  const start = orderStart({ everyHours: 8, firstAt: firstAtShown(old, now), old, now });
  const from = now;
  const to = bkk('2026-12-19', '00:00');
  assert.deepEqual(plannedDoses({ ...old, id: 'o2', start }, from, to).map((d) => wall(d.due)),
    plannedDoses(old, from, to).map((d) => wall(d.due)));
});

test('a dose brought closer than the interval to one given is found; one at the interval is not', () => {
  const given = [{ due: bkk('2026-12-17', '10:15'), at: bkk('2026-12-17', '10:16') }];
  const now = bkk('2026-12-17', '10:40');
  const cases = [
    ['every 8 h from 11:00, 45 min after the 10:15 dose', { everyHours: 8, start: bkk('2026-12-17', '11:00') }, ['2026-12-17 10:15', '2026-12-17 11:00']],
    ['times 11:00/19:00', { times: ['11:00', '19:00'], start: now }, ['2026-12-17 10:15', '2026-12-17 11:00']],
    ['every 8 h from 18:15 (unchanged)', { everyHours: 8, start: bkk('2026-12-17', '18:15') }, null],
    ['times 18:15/02:15 (8 h apart)', { times: ['18:15', '02:15'], start: now }, null],
    ['every 4 h from 14:15: exactly the new interval', { everyHours: 4, start: bkk('2026-12-17', '14:15') }, null],
    ['every 12 h from 20:00: 10 h after, less than 12', { everyHours: 12, start: bkk('2026-12-17', '20:00') }, ['2026-12-17 10:15', '2026-12-17 20:00']],
  ];
  for (const [name, order, expected] of cases) {
    const close = doseTooClose({ order, given });
    assert.deepEqual(close && [wall(close.given), wall(close.next)], expected, name);
  }
  assert.equal(doseTooClose({ order: { everyHours: 8, start: now }, given: [] }), null, 'nothing given');
  // A dose given early (its due still ahead) counts too: the new order would plan it again.
  const early = [{ due: bkk('2026-12-17', '18:15'), at: bkk('2026-12-17', '17:50') }];
  assert.deepEqual(wall(doseTooClose({ order: { everyHours: 8, start: bkk('2026-12-17', '18:15') }, given: early }).next), '2026-12-17 18:15');
});
