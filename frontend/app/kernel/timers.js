// The one timer service of the application: repeating work (app.every), work
// at a wall-clock time of the clinic's day (app.at) and the change of the
// clinic's day (app.onDayChange). Everything runs off one heartbeat that
// reads the wall clock each time, so a computer that slept, or whose clock
// was set forward or back, is noticed at the next beat: the day change is
// announced once, a daily time that passed while asleep runs once on waking,
// and repeating work runs once and is then due again a full period later
// (never a burst of the beats that were missed).
import { timeIn, todayIn } from '../rules/dates.js';

const BEAT_MS = 1000;
// A beat that arrives this much later than planned (or earlier than the
// last one) means the computer slept or its clock was moved.
const JUMP_TOLERANCE_MS = 5000;
const HH_MM = /^([01]\d|2[0-3]):[0-5]\d$/;

/* createTimers({now, schedule, cancel, beatMs}): now() gives Unix ms,
   schedule(fn, ms) / cancel(handle) wait like setTimeout / clearTimeout.
   The clinic's day and time of day come from the clinic's time zone. */
export function createTimers({
  now = () => Date.now(),
  schedule = (fn, ms) => setTimeout(fn, ms),
  cancel = (handle) => clearTimeout(handle),
  beatMs = BEAT_MS,
} = {}) {
  const repeats = new Set(); // {periodMs, due, fn}
  const dailies = new Set(); // {time, lastDay, fn}
  const dayListeners = new Set();
  const jumpListeners = new Set();
  let lastBeat = now();
  let day = todayIn(lastBeat);
  let handle = null;

  const safely = (fn, ...args) => {
    try {
      const result = fn(...args);
      if (result && typeof result.catch === 'function') result.catch((e) => reportLater(e));
    } catch (e) {
      reportLater(e);
    }
  };
  // One listener's failure must not stop the others; it still reaches the console.
  const reportLater = (e) => schedule(() => { throw e; }, 0);

  function arm() {
    if (handle !== null || (repeats.size === 0 && dailies.size === 0 && dayListeners.size === 0 && jumpListeners.size === 0)) return;
    handle = schedule(() => { handle = null; check(); arm(); }, beatMs);
  }

  function disarmIfIdle() {
    if (handle !== null && repeats.size === 0 && dailies.size === 0 && dayListeners.size === 0 && jumpListeners.size === 0) {
      cancel(handle);
      handle = null;
    }
  }

  // One beat: looks at the clock and runs what is due. Also called when the
  // page becomes visible again, so a woken computer does not wait for a beat.
  function check() {
    const t = now();
    const jumped = t < lastBeat || t - lastBeat > beatMs + JUMP_TOLERANCE_MS;
    lastBeat = t;
    if (jumped) {
      // after a jump, repeating work runs at once, then a full period later
      for (const r of repeats) r.due = Math.min(r.due, t);
      for (const fn of [...jumpListeners]) safely(fn);
    }
    const today = todayIn(t);
    if (today !== day) {
      const previous = day;
      day = today;
      for (const fn of [...dayListeners]) safely(fn, today, previous);
    }
    const clock = timeIn(t);
    for (const d of [...dailies]) {
      if (d.lastDay !== today && clock >= d.time) {
        d.lastDay = today;
        safely(d.fn, today);
      }
    }
    for (const r of [...repeats]) {
      if (t >= r.due) {
        r.due = t + r.periodMs;
        safely(r.fn);
      }
    }
  }

  const remover = (set, item) => () => { set.delete(item); disarmIfIdle(); };

  return {
    // Runs fn every periodMs (at least one beat) until the returned function is called.
    every(periodMs, fn) {
      if (!(periodMs > 0) || typeof fn !== 'function') throw new TypeError('every(periodMs > 0, fn)');
      const item = { periodMs: Math.max(periodMs, beatMs), due: now() + Math.max(periodMs, beatMs), fn };
      repeats.add(item);
      arm();
      return remover(repeats, item);
    },
    // Runs fn(day) once each clinic day when the clinic's clock reaches "HH:MM"
    // (from the next such moment on: a time already past today waits for tomorrow).
    at(time, fn) {
      if (!HH_MM.test(time) || typeof fn !== 'function') throw new TypeError('at("HH:MM", fn)');
      const t = now();
      const item = { time, fn, lastDay: timeIn(t) >= time ? todayIn(t) : '' };
      dailies.add(item);
      arm();
      return remover(dailies, item);
    },
    // fn(day, previousDay) when the clinic's day has changed (midnight, or a wake after it).
    onDayChange(fn) {
      if (typeof fn !== 'function') throw new TypeError('onDayChange(fn)');
      dayListeners.add(fn);
      arm();
      return remover(dayListeners, fn);
    },
    // fn() when the wall clock jumped (sleep, or the clock set forward or back).
    onClockJump(fn) {
      if (typeof fn !== 'function') throw new TypeError('onClockJump(fn)');
      jumpListeners.add(fn);
      arm();
      return remover(jumpListeners, fn);
    },
    check,
    today: () => day,
  };
}
