/*
 * The medication round of in-patients, worked out from the treatment orders.
 *
 * The planned doses are never stored: they follow from each order (times of
 * day, or every N hours from its start, until its end). What was done is a
 * record of its own, an administration, keyed by the admission, the order and
 * the dose's key. So editing an order can move or drop doses still to come
 * but never loses a dose already given or skipped: such a dose keeps showing
 * from its administration even when the edited order no longer plans it.
 *
 * Instants are Unix milliseconds; times of day are wall-clock times in the
 * clinic's time zone, so a round reads the same whatever the computer's own
 * zone or clock setting is.
 */

import { CLINIC_TIME_ZONE, daysBetween, isValidDate, parseTime, todayIn } from './dates.js';
import { DAY, MOST_AHEAD_OF_UTC, MOST_BEHIND_UTC, exactInstant, steadyOffset, wallInstant } from './time-zones.js';
import { correctedDoses } from './dose-records.js';

const MINUTE = 60000;
const HOUR = 60 * MINUTE;

// A dose is late when it is more than this past its time without a record.
export const LATE_AFTER_MS = 15 * MINUTE;
// The task list shows what is due within this window ahead ...
export const TASKS_AHEAD_MS = 2 * HOUR;
// ... and what is overdue and still open, as far back as this.
export const TASKS_BEHIND_MS = 24 * HOUR;
// An order planned every N hours takes N from 1 to 48.
export const MAX_EVERY_HOURS = 48;
// A round never plans more doses than this for one order in one window.
const MAX_DOSES_PER_WINDOW = 2000;

/* The instant of a wall-clock time ("HH:MM") on a calendar date in a zone.
   A time that a daylight-saving change skips is read with the offset before
   the change; a repeated hour gives its first occurrence. */
export function instantOf(date, time, timeZone = CLINIC_TIME_ZONE) {
  const t = parseTime(time);
  if (!isValidDate(date) || !t) return null;
  const [y, m, d] = date.split('-').map(Number);
  return wallInstant(Date.UTC(y, m - 1, d, t.hours, t.minutes), timeZone);
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/* What is wrong with an order's plan, or '' when it can be planned:
   'times' (no valid time of day), 'every' (N not a whole number of hours
   from 1 to MAX_EVERY_HOURS), 'start', 'end' (before the start). */
export function orderProblem(order) {
  if (!order || typeof order !== 'object') return 'start';
  if (!finite(order.start)) return 'start';
  if (order.end !== null && order.end !== undefined && (!finite(order.end) || order.end <= order.start)) return 'end';
  if (order.everyHours !== null && order.everyHours !== undefined) {
    const n = order.everyHours;
    return Number.isInteger(n) && n >= 1 && n <= MAX_EVERY_HOURS ? '' : 'every';
  }
  const times = Array.isArray(order.times) ? order.times : [];
  return times.length > 0 && times.every((t) => parseTime(t) !== null) ? '' : 'times';
}

/* The doses an order plans with their time in [from, to), in time order:
   [{order, key, due}]. `key` is the dose's instant as decimal text, so a dose
   and its administration stay paired however the order is edited later.
   An order whose plan is not valid plans nothing. */
export function plannedDoses(order, from, to, timeZone = CLINIC_TIME_ZONE) {
  if (orderProblem(order) || !finite(from) || !finite(to) || to <= from) return [];
  return dueTimes(order, from, to, timeZone).map((due) => ({ order: order.id, key: String(due), due }));
}

// The instants of plannedDoses for an order whose plan is valid.
function dueTimes(order, from, to, timeZone) {
  const start = Math.max(from, order.start);
  const end = finite(order.end) ? Math.min(to, order.end) : to;
  if (end <= start) return [];
  const dues = [];
  if (order.everyHours) {
    const step = order.everyHours * HOUR;
    const k0 = Math.max(0, Math.ceil((start - order.start) / step));
    for (let k = k0; dues.length < MAX_DOSES_PER_WINDOW; k++) {
      const due = order.start + k * step;
      if (due >= end) break;
      dues.push(due);
    }
    return dues;
  }
  const minutes = [...new Set(order.times.map((t) => parseTime(t).minuteOfDay))].sort((a, b) => a - b);
  // Walk the calendar days whose wall times can fall in [start, end) in any
  // zone: a day's times lie between its wall midnight less the largest
  // offset ahead of UTC and its end plus the largest one behind.
  const firstDay = Math.floor((start - MOST_BEHIND_UTC - DAY) / DAY) * DAY;
  const firstOffset = steadyOffset(firstDay, timeZone);
  let oneOffset = firstOffset !== null;
  for (let day = firstDay; day < end + MOST_AHEAD_OF_UTC && dues.length < MAX_DOSES_PER_WINDOW; day += DAY) {
    const offset = steadyOffset(day, timeZone);
    if (offset !== firstOffset) oneOffset = false;
    for (const minute of minutes) {
      const wall = day + minute * MINUTE;
      const due = offset === null ? exactInstant(wall, timeZone) : wall - offset;
      if (due >= start && due < end) dues.push(due);
    }
  }
  // Under one offset throughout, the days' distinct times come in order. A
  // repeated hour can give two wall times one instant, a skipped one can put
  // a later time before an earlier one.
  return oneOffset ? dues : [...new Set(dues)].sort((a, b) => a - b);
}

// The key under which a dose's administration is stored: one record per dose,
// so a dose marked twice meets a record that is already there.
export const administrationId = (admissionId, orderId, key) => `${stayDosesPrefix(admissionId)}${orderId}|${key}`;
// The text that the ids of every dose of one stay start with.
export const stayDosesPrefix = (admissionId) => `${admissionId}|`;

/* The state of one dose at `now`: 'given', 'skipped', 'late' (open and more
   than LATE_AFTER_MS past its time) or 'due'. */
export function doseState(due, administration, now) {
  if (administration) return administration.skip ? 'skipped' : 'given';
  return now - due > LATE_AFTER_MS ? 'late' : 'due';
}

const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/* The orders and administrations of each admission, in one pass over each:
   Map admissionId -> {orders, done} with done a Map `${orderId}|${key}` ->
   administration. */
function byAdmission(orders, administrations) {
  const ward = new Map();
  const entry = (id) => {
    let e = ward.get(id);
    if (!e) {
      e = { orders: [], done: new Map() };
      ward.set(id, e);
    }
    return e;
  };
  for (const order of orders || []) if (order) entry(order.admissionId).orders.push(order);
  for (const a of administrations || []) if (a) entry(a.admissionId).done.set(`${a.orderId}|${a.key}`, a);
  return ward;
}

const NOTHING = Object.freeze({ orders: [], done: new Map() });

/* The round of one admission between `from` and `to`: every planned dose of
   its orders joined with its administration, plus every administration in
   the window whose dose the orders no longer plan (an order edited or ended
   after the dose was recorded). Rows: {order, key, due, state, administration}
   in time order, then by order id; a corrected dose shows as its last
   correction says (rules/dose-records.js), with `administration.correction`. */
export function roundRows({ admission, orders, administrations, from, to, now, timeZone = CLINIC_TIME_ZONE }) {
  const own = byAdmission(orders, correctedDoses(administrations)).get(admission.id) ?? NOTHING;
  const rows = [];
  const seen = new Set();
  for (const order of own.orders) {
    for (const dose of plannedDoses(order, from, to, timeZone)) {
      const id = `${order.id}|${dose.key}`;
      seen.add(id);
      const administration = own.done.get(id) ?? null;
      rows.push({ ...dose, state: doseState(dose.due, administration, now), administration });
    }
  }
  for (const [id, a] of own.done) {
    const due = Number(a.key);
    if (seen.has(id) || !finite(due) || due < from || due >= to) continue;
    rows.push({ order: a.orderId, key: a.key, due, state: doseState(due, a, now), administration: a });
  }
  rows.sort((a, b) => a.due - b.due || byText(String(a.order), String(b.order)));
  return rows;
}

/* The instants whose doses the task list at `now` shows: {from, to}, both
   included. */
export const taskWindow = (now) => ({ from: now - TASKS_BEHIND_MS, to: now + TASKS_AHEAD_MS });

/* The nursing tasks at `now`: open doses of every admission still in its
   stay that are due within TASKS_AHEAD_MS, overdue ones (as far back as
   TASKS_BEHIND_MS) included, soonest first. Each task names the admission,
   the order and the dose key, as the dose is marked by. What was done comes
   as administrations, or as `doneIds`, the ids of administrations
   (administrationId): a list only needs to know that a dose's record is
   there. One pass over the orders, whatever the number of admissions. */
export function dueTasks({ admissions, orders, administrations = [], doneIds = null, now, timeZone = CLINIC_TIME_ZONE }) {
  const recorded = new Set((administrations || []).filter(Boolean).map((a) => administrationId(a.admissionId, a.orderId, a.key)));
  const done = doneIds === null ? recorded : recorded.size === 0 ? doneIds : { has: (id) => recorded.has(id) || doneIds.has(id) };
  const { from, to } = taskWindow(now);
  return openDoses({ admissions, orders, done, from, to, timeZone }).map((dose) => taskAt(dose, now));
}

// A task of an open dose at `now`.
const taskAt = (dose, now) => ({ ...dose, late: now - dose.due > LATE_AFTER_MS });

/* The open doses ({adm, order, key, due}) due from `from` to `to`, both
   included, in the task list's order. A dose's due time follows from its
   order alone (the window only bounds which are planned), and the order
   does not depend on the window: the doses of a smaller window are those
   of a larger one that fall in it, in the same order. */
function openDoses({ admissions, orders, done, from, to, timeZone }) {
  const ward = byAdmission(orders, []);
  const doses = [];
  for (const admission of admissions || []) {
    if (admission.discharged) continue;
    const own = ward.get(admission.id);
    if (!own) continue;
    for (const order of own.orders) {
      if (orderProblem(order)) continue;
      const idBeforeKey = administrationId(admission.id, order.id, '');
      for (const due of dueTimes(order, from, to + 1, timeZone)) {
        const key = String(due);
        if (done.has(idBeforeKey + key)) continue;
        doses.push({ adm: admission.id, order: order.id, key, due });
      }
    }
  }
  doses.sort((a, b) => a.due - b.due || byText(String(a.adm), String(b.adm)) || byText(String(a.order), String(b.order)));
  return doses;
}

// How far ahead of its making a ward's task plan serves.
export const TASK_PLAN_SPAN_MS = HOUR;

/* The task lists of one ward at every instant from `now` to `now` +
   TASK_PLAN_SPAN_MS, its doses planned once: plan.at(later) is exactly
   dueTasks of the same ward at `later` while plan.covers(later), and null
   otherwise. For a ward that stays unchanged while the clock moves (a
   screen opened again and again). Exact because a window of one plan
   holds fewer doses of one order than a round ever cuts at (a day has
   1,440 minutes; an order every N hours plans one dose per N hours). */
export function taskPlan({ admissions, orders, doneIds, now, timeZone = CLINIC_TIME_ZONE }) {
  const start = taskWindow(now).from;
  const end = taskWindow(now + TASK_PLAN_SPAN_MS).to;
  const doses = openDoses({ admissions, orders, done: doneIds, from: start, to: end, timeZone });
  const covers = (later) => later >= now && later <= now + TASK_PLAN_SPAN_MS;
  return {
    covers,
    at(later) {
      if (!covers(later)) return null;
      const { from, to } = taskWindow(later);
      return doses.filter((d) => d.due >= from && d.due < to + 1).map((dose) => taskAt(dose, later));
    },
  };
}

/* Day of the stay (the day of admission is day 1) on the clinic's calendar. */
export function stayDay(admittedAt, now, timeZone = CLINIC_TIME_ZONE) {
  if (!finite(admittedAt) || !finite(now)) return 0;
  return Math.max(1, daysBetween(todayIn(admittedAt, timeZone), todayIn(now, timeZone)) + 1);
}
