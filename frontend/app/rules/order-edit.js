/*
 * A treatment order changed while the pet is in the ward. The changed order
 * takes over from the old one at the moment of saving (the old one ends
 * then, its doses recorded stay its own), so what matters is where the new
 * order's doses fall: an order changed in its dose or note alone keeps the
 * times it had, and a change of times that would bring a dose closer to one
 * already given than the order's interval is asked about first.
 */
import { parseTime, timeIn, todayIn, addDays, CLINIC_TIME_ZONE } from './dates.js';
import { instantOf, plannedDoses } from './rounds.js';

const HOUR = 3600000;
const DAY = 24 * HOUR;

/* The time between two doses of an order: N hours for an order every N
   hours; for times of day, the shortest gap between two of its times,
   across midnight too (a single time a day: 24 hours). 0 for no plan. */
export function orderIntervalMs({ times, everyHours }) {
  if (everyHours) return everyHours * HOUR;
  const minutes = [...new Set((times ?? []).map((t) => parseTime(t)?.minuteOfDay).filter((m) => m !== undefined))].sort((a, b) => a - b);
  if (minutes.length === 0) return 0;
  let gap = minutes[0] + 1440 - minutes[minutes.length - 1];
  for (let i = 1; i < minutes.length; i++) gap = Math.min(gap, minutes[i] - minutes[i - 1]);
  return gap * 60000;
}

/* The time of day an order's form shows as its first dose: the order's own
   (its start's wall time) when it is changed, the next full hour for a new
   one. */
export function firstAtShown(order, now, timeZone = CLINIC_TIME_ZONE) {
  if (order?.everyHours && Number.isFinite(order.start)) return timeIn(order.start, timeZone);
  return timeIn(now + HOUR, timeZone).slice(0, 2) + ':00';
}

/* The start of an order saved at `now` from its form. Times of day plan
   from now on. Every N hours: a new order, or a changed one whose first
   time or interval was changed, starts at that time today (or tomorrow
   when it is more than an hour past); a changed order whose first time and
   interval stay as they were keeps its doses where they were: it starts at
   the old order's next dose from now on. */
export function orderStart({ everyHours, firstAt, old = null, now, timeZone = CLINIC_TIME_ZONE }) {
  if (!everyHours) return now;
  const step = everyHours * HOUR;
  if (old && old.everyHours === everyHours && Number.isFinite(old.start) && timeIn(old.start, timeZone) === firstAt) {
    return old.start + Math.max(0, Math.ceil((now - old.start) / step)) * step;
  }
  const today = todayIn(now, timeZone);
  const start = instantOf(today, firstAt, timeZone);
  return start < now - HOUR ? instantOf(addDays(today, 1), firstAt, timeZone) : start;
}

/* The first dose of a changed order that would come closer than its
   interval to a dose already given under the order it replaces: {given,
   next} (instants: the planned time of the dose given, or when it was
   marked for a dose without one; the new order's dose), or null. `given`
   lists the doses given ({due, at}); skipped ones are not given. A dose
   marked a little after its time is not counted from the marking, or an
   unchanged order would be asked about. */
export function doseTooClose({ order, given, timeZone = CLINIC_TIME_ZONE }) {
  const interval = orderIntervalMs(order);
  if (!interval || !given?.length) return null;
  const doses = plannedDoses({ ...order, id: order.id ?? 'new' }, order.start, order.start + Math.max(interval, DAY), timeZone);
  for (const { due } of doses) {
    for (const g of given) {
      const at = Number.isFinite(g.due) ? g.due : g.at;
      if (Number.isFinite(at) && Math.abs(due - at) < interval) return { given: at, next: due };
    }
  }
  return null;
}
