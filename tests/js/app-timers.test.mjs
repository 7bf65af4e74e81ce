// The kernel's timer service on a controlled clock: midnight in the clinic's
// time zone, a computer that slept across it, a clock set back, and daily
// times missed while asleep.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTimers } from '../../frontend/app/kernel/timers.js';

// Bangkok is UTC+7 all year: 16:59:59 UTC is 23:59:59 in the clinic.
const bangkok = (day, time) => Date.parse(`${day}T${time}+07:00`);

// A clock the test moves; scheduled beats run when the clock passes them.
function controlledClock(start) {
  let t = start;
  let queue = []; // {at, fn, id}
  let nextId = 1;
  const clock = {
    thrown: [], // what scheduled work threw (a page would show it in the console)
    now: () => t,
    schedule(fn, ms) { const id = nextId++; queue.push({ at: t + ms, fn, id }); return id; },
    cancel(id) { queue = queue.filter((q) => q.id !== id); },
    // Time passes normally: every beat on the way runs at its time.
    advance(ms) {
      const end = t + ms;
      for (;;) {
        queue.sort((a, b) => a.at - b.at);
        const next = queue[0];
        if (!next || next.at > end) break;
        queue.shift();
        t = next.at;
        try { next.fn(); } catch (e) { clock.thrown.push(e.message); }
      }
      t = end;
    },
    // The computer sleeps: the clock moves on (or is set) without any beat,
    // then the pending beat fires once on waking.
    jumpTo(instant) {
      t = instant;
      for (const q of queue) q.at = t;
      clock.advance(0);
    },
    pending: () => queue.length,
  };
  return clock;
}

function timersOn(clock) {
  return createTimers({ now: clock.now, schedule: clock.schedule, cancel: clock.cancel, beatMs: 1000 });
}

test('the day changes at the clinic\'s midnight, by normal time passing, a sleep across it, or the clock set', () => {
  // [what happens, start, step(clock), expected day changes [day, previous]]
  const cases = [
    ['midnight passes while awake', bangkok('2026-12-17', '23:59:58'), (c) => c.advance(5000), [['2026-12-18', '2026-12-17']]],
    ['UTC midnight is not the clinic\'s', bangkok('2026-12-18', '06:59:58'), (c) => c.advance(5000), []],
    ['slept from evening to the next morning', bangkok('2026-12-17', '20:00:00'),
      (c) => c.jumpTo(bangkok('2026-12-18', '08:10:00')), [['2026-12-18', '2026-12-17']]],
    ['slept over a whole weekend: one change, to the real day', bangkok('2026-12-18', '19:00:00'),
      (c) => c.jumpTo(bangkok('2026-12-21', '07:30:00')), [['2026-12-21', '2026-12-18']]],
    ['the clock set back a day', bangkok('2026-12-17', '10:00:00'),
      (c) => c.jumpTo(bangkok('2026-12-16', '10:00:00')), [['2026-12-16', '2026-12-17']]],
    ['a short sleep within the day', bangkok('2026-12-17', '10:00:00'), (c) => c.jumpTo(bangkok('2026-12-17', '11:00:00')), []],
  ];
  for (const [what, start, step, expected] of cases) {
    const clock = controlledClock(start);
    const timers = timersOn(clock);
    const changes = [];
    timers.onDayChange((day, previous) => changes.push([day, previous]));
    step(clock);
    assert.deepEqual(changes, expected, what);
  }
});

test('a daily time runs once a day, also when it passed while the computer slept, and not for a time already past', () => {
  const clock = controlledClock(bangkok('2026-12-17', '07:58:00'));
  const timers = timersOn(clock);
  const runs = [];
  timers.at('08:00', (day) => runs.push(['08:00', day]));
  timers.at('07:00', (day) => runs.push(['07:00', day])); // already past today: waits for tomorrow
  clock.advance(3 * 60 * 1000);
  assert.deepEqual(runs, [['08:00', '2026-12-17']]);
  clock.advance(60 * 60 * 1000);
  assert.deepEqual(runs, [['08:00', '2026-12-17']], 'once a day');
  // asleep from 09:00 until 10:00 the next day: both daily times run once on waking
  clock.jumpTo(bangkok('2026-12-18', '10:00:00'));
  assert.deepEqual(runs.slice(1).sort(), [['07:00', '2026-12-18'], ['08:00', '2026-12-18']]);
});

test('repeating work: on time while awake, once after a sleep or a clock set back, and stopped by its remover', () => {
  const clock = controlledClock(bangkok('2026-12-17', '09:00:00'));
  const timers = timersOn(clock);
  let runs = 0;
  const stop = timers.every(30000, () => { runs += 1; });
  clock.advance(95000);
  assert.equal(runs, 3);
  clock.jumpTo(clock.now() + 8 * 3600 * 1000);
  assert.equal(runs, 4, 'a sleep of hours runs the work once, not once per missed period');
  clock.advance(29000);
  assert.equal(runs, 4, 'then a full period later');
  clock.advance(2000);
  assert.equal(runs, 5);
  clock.jumpTo(clock.now() - 3600 * 1000);
  assert.equal(runs, 6, 'a clock set back an hour does not hold the work back an hour');
  stop();
  clock.advance(120000);
  assert.equal(runs, 6);
  assert.equal(clock.pending(), 0, 'nothing left waiting once nobody listens');
});

test('a failing listener does not stop the others, and a jump is announced', () => {
  const clock = controlledClock(bangkok('2026-12-17', '23:59:59'));
  const timers = timersOn(clock);
  const seen = [];
  timers.onDayChange(() => { throw new Error('boom'); });
  timers.onDayChange((day) => seen.push(day));
  timers.onClockJump(() => seen.push('jump'));
  clock.jumpTo(bangkok('2026-12-18', '06:00:00'));
  assert.deepEqual(seen, ['jump', '2026-12-18']);
  assert.deepEqual(clock.thrown, ['boom'], 'the failure still surfaces');
});

test('wrong arguments are refused', () => {
  const timers = timersOn(controlledClock(0));
  for (const call of [() => timers.every(0, () => {}), () => timers.at('24:00', () => {}), () => timers.at('8:00', () => {}),
    () => timers.onDayChange(null)]) {
    assert.throws(call, TypeError);
  }
});
