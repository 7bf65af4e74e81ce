// Reads of the clinic's records that the clinic's screens and the answers to
// phones share. Each takes the store facade to read through (the screen's
// user, or a phone's device), so both show the same figures from the same
// records.
import { addDays } from '../rules/dates.js';
import { DUE_SOON_DAYS } from '../rules/due.js';
import {
  OVERDUE_DAYS_SHOWN, dueReminders, filterCounts, matchesFilter, openReminderCount, remindersOfDoses,
} from '../rules/reminders.js';
import {
  COUNTS_ID, REMINDER_INDEX_ID, countedPart, dosesBetween, openDosesBetween, weekId, weekOf, weekRange,
} from '../rules/reminder-index.js';
import { isNewestVisit } from '../rules/clinical.js';
import { stayDosesPrefix } from '../rules/rounds.js';

const WARD_LIMIT = 500;

// The day's figures {salesSatang, bills, visits, waiting, creditSatang}:
// index counts and running totals (the day's takings among them, voided
// bills left out), never a whole store. `queue`: the
// promise of the day's queue entries where the caller reads them already.
export async function dayFigures(store, day, { queue: entries } = {}) {
  const [sales, visits, queue, creditSatang] = await Promise.all([
    store.salesOfDay(day),
    store.count('visits', 'date', { eq: day }),
    entries ?? store.query('queue', 'date', { eq: day }, { limit: 1000 }),
    store.creditTotal(),
  ]);
  return { ...sales, visits, waiting: queue.filter((q) => q.status === 'waiting').length, creditSatang };
}

// The most doses of one stay that the ward reads.
const STAY_DOSES_LIMIT = 100000;

// The most orders the ward reads in one request.
const WARD_ORDERS_LIMIT = WARD_LIMIT * 100;

/* The orders and pets of `stays` (admissions) and the ids of the doses
   recorded in them, in one round of requests. A dose's record is kept under its
   administrationId (admission, order and dose key), as marking writes it and
   refuses a second: the task list and the phones only ask whether a dose is
   done, so the ids are read by each stay's prefix from the records' own key,
   and the records themselves stay unread. With a `memory` (ward-memory.js),
   what it still holds is taken from it, not read. */
async function staysRecords(store, stays, memory) {
  const mark = memory?.mark();
  const kept = { orders: [], pets: [], doses: [] };
  const unknown = { orders: [], pets: [], doses: [] };
  for (const stay of stays) {
    const orders = memory?.ordersOf(stay.id);
    if (orders) kept.orders.push(...orders);
    else unknown.orders.push(stay);
    const pet = memory?.pet(stay.petId);
    if (pet) kept.pets.push(pet);
    else unknown.pets.push(stay.petId);
    const doses = memory?.dosesOf(stay.id);
    if (doses) kept.doses.push(...doses);
    else unknown.doses.push(stay);
  }
  const [orders, pets, ...doses] = await Promise.all([
    unknown.orders.length ? store.query('orders', 'admissionId', { anyOf: unknown.orders.map((a) => a.id) }, { limit: WARD_ORDERS_LIMIT }) : [],
    unknown.pets.length ? store.getMany('pets', unknown.pets) : [],
    ...unknown.doses.map((a) => store.query('administrations', null, { prefix: stayDosesPrefix(a.id) }, { limit: STAY_DOSES_LIMIT, idsOnly: true })),
  ]);
  if (memory && mark !== memory.mark()) {
    // A change came while reading, perhaps to what was taken from the
    // memory in the very turn that told it: that is read again.
    const took = unknown.orders.length < stays.length || unknown.pets.length < stays.length || unknown.doses.length < stays.length;
    if (took) return staysRecords(store, stays, null);
  } else if (memory) {
    memory.keep(mark, {
      orderStays: orders.length < WARD_ORDERS_LIMIT ? unknown.orders : [],
      orders,
      found: pets,
      doses: new Map(unknown.doses.map((a, i) => [a.id, doses[i]]).filter(([, ids]) => ids.length < STAY_DOSES_LIMIT)),
    });
  }
  return { orders: [...kept.orders, ...orders], pets: [...kept.pets, ...pets], doses: [...kept.doses, ...doses.flat()] };
}

// The stays ({id, petId}) that the last read of the ward found admitted.
// The next read asks for their records beside the admissions themselves, in
// one round; only what it did not guess (a stay admitted since, or moved to
// another pet) takes a second.
let lastStays = [];
const stayKey = (a) => `${a.id}\n${a.petId}`;

/* The ward as it stands: the cages, the current admissions with their
   orders and pets, and `done`, the ids of the doses recorded in their stays
   (see staysRecords; `memory` only where every change is told to it). With
   a memory, `generation` is its generation when every request of the read
   ran within it (two reads of one generation give the same ward), else null. */
export async function loadWard(store, memory = null) {
  const mark = memory?.mark();
  const whole = memory?.lastWard();
  if (whole) {
    // Unchanged since: given again, unless a change is told in this very turn.
    await null;
    return mark === memory.mark() ? copyOfWard(whole) : loadWard(store, null);
  }
  const kept = memory?.ward();
  const guessed = lastStays;
  const [cages, admissions, first] = await Promise.all([
    kept ? kept.cages : store.query('cages', 'order', null, { limit: WARD_LIMIT }),
    kept ? kept.admissions : store.query('admissions', 'status', { eq: 'in' }, { limit: WARD_LIMIT }),
    staysRecords(store, guessed, memory),
  ]);
  // A change told meanwhile, perhaps in the very turn that took the stays
  // from the memory: the ward is read afresh.
  if (kept && mark !== memory.mark()) return loadWard(store, null);
  if (memory && !kept && admissions.length < WARD_LIMIT && cages.length < WARD_LIMIT) memory.keepWard(mark, { cages, admissions });
  lastStays = admissions.map((a) => ({ id: a.id, petId: a.petId }));
  memory?.retain(admissions);
  const known = new Set(guessed.map(stayKey));
  const unguessed = admissions.filter((a) => !known.has(stayKey(a)));
  const more = unguessed.length ? await staysRecords(store, unguessed, memory) : { orders: [], pets: [], doses: [] };
  const admitted = new Set(admissions.map((a) => a.id));
  const orders = new Map([...first.orders, ...more.orders].filter((o) => admitted.has(o.admissionId)).map((o) => [o.id, o]));
  const petIds = new Set(admissions.map((a) => a.petId));
  const ward = {
    cages: cages.filter((c) => c.active !== false),
    admissions,
    orders: [...orders.values()],
    // Ids of doses of a stay no longer admitted name no planned dose of those that are.
    done: new Set([...first.doses, ...more.doses]),
    pets: new Map([...first.pets, ...more.pets].filter((p) => p && petIds.has(p.id)).map((p) => [p.id, p])),
    generation: memory && mark === memory.mark() ? mark : null,
  };
  if (ward.generation !== null) memory.keepLastWard(mark, ward);
  return copyOfWard(ward);
}

// A ward's lists of its own, so that a reader's changes to them never reach the memory's.
const copyOfWard = (ward) => ({
  ...ward, cages: [...ward.cages], admissions: [...ward.admissions], orders: [...ward.orders], done: new Set(ward.done), pets: new Map(ward.pets),
});

// A read of everything a range holds (the largest count IndexedDB takes).
const ALL = 2 ** 32 - 1;

/* The current doses filed in the store's reminder lookup for the weeks of
   from..to, and the done marks filed there ({doses, marks: Set}), or null
   while the database's lookup is not complete. */
async function indexedDoses(store, from, to) {
  const [complete, weeks] = await Promise.all([
    store.get('meta', REMINDER_INDEX_ID),
    store.query('meta', null, weekRange(from, to), { limit: ALL }),
  ]);
  if (!complete) return null;
  const doses = [];
  const marks = new Set();
  for (const { value } of weeks) {
    const week = weekOf(value);
    doses.push(...Object.values(week.doses));
    for (const id of Object.keys(week.marks)) marks.add(id);
  }
  return { doses, marks };
}

// Without the lookup: the vaccine rows due in from..to with all other rows
// of their pets (a newer row may replace one).
async function dueRowsWithTheirPets(store, from, to) {
  const due = await store.query('vaccines', 'nextDue', { from, to }, { limit: ALL });
  const petIds = [...new Set(due.map((r) => r.petId).filter((id) => typeof id === 'string' && id))];
  return (await Promise.all(petIds.map((id) => store.query('vaccines', 'petId', { eq: id }, { limit: ALL })))).flat();
}

/* Every appointment of the day after `today`, cancelled ones too, in the
   order of the date index: the reminders count all of them. */
export const tomorrowsAppointments = (store, today) => store.query('appointments', 'date', { eq: addDays(today, 1) }, { limit: ALL });

/* Every client reminder of `today` ({list}, soonest first, each with its
   done state), none left out however many fall due. */
export async function loadReminders(store, today) {
  const from = addDays(today, -OVERDUE_DAYS_SHOWN);
  const to = addDays(today, DUE_SOON_DAYS);
  const [indexed, appointments] = await Promise.all([
    indexedDoses(store, from, to),
    tomorrowsAppointments(store, today),
  ]);
  if (indexed) return { list: remindersOfDoses({ doses: indexed.doses, appointments, today, done: indexed.marks }) };
  // Done marks read one by one: only while the lookup is not complete.
  const candidates = dueReminders({ vaccines: await dueRowsWithTheirPets(store, from, to), appointments, today });
  const done = new Set((await store.getMany('reminderMarks', candidates.map((r) => r.id))).filter(Boolean).map((m) => m.id));
  return { list: candidates.map((r) => ({ ...r, done: done.has(r.id) })) };
}

// The first and last day of the reminders' window of `today`.
const reminderWindow = (today) => [addDays(today, -OVERDUE_DAYS_SHOWN), addDays(today, DUE_SOON_DAYS)];

/* What the reminder reads start from, in one request: whether the lookup is
   complete, its counts record's value, and tomorrow's appointments (as
   tomorrowsAppointments reads them; `tomorrows` when the caller reads them
   already). */
async function reminderBasis(store, today, tomorrows = tomorrowsAppointments(store, today)) {
  const [complete, counts, appointments] = await Promise.all([
    store.get('meta', REMINDER_INDEX_ID),
    store.get('meta', COUNTS_ID),
    tomorrows,
  ]);
  return { complete: !!complete, counts: counts?.value ?? null, appointments };
}

/* The records of `kind` under `ids`, as [id, record or null] pairs. Those
   that `known` holds (a Map of records read already in this request, null
   where there is none) are taken from it; the others are read in one
   request, which is left out when none is missing of a known map. */
async function recordsUnder(store, kind, ids, known) {
  const missing = known ? ids.filter((id) => !known.has(id)) : ids;
  const read = known && !missing.length ? [] : await store.getMany(kind, missing);
  const found = new Map(missing.map((id, i) => [id, read[i] ?? null]));
  return ids.map((id) => [id, known?.has(id) ? known.get(id) : found.get(id)]);
}

const presentRecords = (pairs) => pairs.map(([, record]) => record).filter(Boolean);

/* The records of `kind` under `ids` as a Map id -> record or null (the
   `known` that recordsUnder takes), read only when there are ids. */
export const recordsById = (store, kind, ids) => (ids.length
  ? recordsUnder(store, kind, ids).then((pairs) => new Map(pairs))
  : Promise.resolve(new Map()));

const isId = (id) => typeof id === 'string' && id !== '';
// The distinct ids among `ids`, empty and missing ones left out.
export const distinctIds = (ids) => [...new Set(ids.filter(isId))];

// The reminders of tomorrow's appointments, each with its done mark
// (`known`: marks read already, see recordsUnder).
async function appointmentReminders(store, today, appointments, known) {
  const list = remindersOfDoses({ appointments, today });
  const marked = new Set(presentRecords(await recordsUnder(store, 'reminderMarks', list.map((r) => r.id), known)).map((m) => m.id));
  return list.map((r) => ({ ...r, done: marked.has(r.id) }));
}

/* The number of open reminders of `today` (the navigation's badge, the
   phones' view): the doses from the lookup's counts and tomorrow's
   appointments with their done marks, or the whole list counted while the
   lookup has no counts. `tomorrows`: the promise of tomorrowsAppointments
   that the caller has asked for already (read then only once); `marks`:
   the promise of a Map of done marks the caller has read already (see
   recordsUnder), so that only the others are asked for. */
export async function openReminderTotal(store, today, { tomorrows = tomorrowsAppointments(store, today), marks = null } = {}) {
  // The appointments' done marks are asked for as soon as the appointments
  // come (the appointments are read first), while the rest is still read.
  const [{ complete, counts }, openAppointments] = await Promise.all([
    reminderBasis(store, today, tomorrows),
    Promise.all([tomorrows, marks]).then(([appointments, known]) => appointmentReminders(store, today, appointments, known ?? undefined))
      .then(openReminderCount),
  ]);
  if (!complete || !counts) return openReminderCount((await loadReminders(store, today)).list);
  const [from, to] = reminderWindow(today);
  return openDosesBetween(counts, from, to) + openAppointments;
}

/* The last week record needed for the first `limit` doses counted in
   `days` (a part of the counts record) due from..to: the week where that
   many are reached, the last one that counts any when fewer are due, or
   null when none is. */
function lastWeekHolding(days, from, to, limit) {
  const { running } = dosesBetween(days, from, to);
  if (!running.length || limit <= 0) return null;
  return (running.find(([, n]) => n >= limit) ?? running[running.length - 1])[0];
}

// The doses filed in week records and the reminder ids marked done there.
function dosesOfWeeks(records) {
  const doses = [];
  const marked = new Set();
  for (const record of records) {
    const week = weekOf(record?.value);
    doses.push(...Object.values(week.doses));
    for (const id of Object.keys(week.marks)) marked.add(id);
  }
  return { doses, marked };
}

/* The reminder screen's data of `today`: how many reminders each filter
   holds ({open, late, soon, tomorrow, done}), the first `limit` of `filter`
   (rows as loadReminders lists them, in its order), and the pets and owners
   of those rows ({counts, rows, pets, owners}). From the lookup's counts,
   only the weeks that hold those rows are read (a filter of tomorrow's
   appointments reads none), whatever the number of reminders due. */
export async function reminderPage(store, today, { filter = 'open', limit = 50 } = {}) {
  const [from, to] = reminderWindow(today);
  const tomorrow = addDays(today, 1);
  // The days of the doses a filter can show.
  const span = { open: [from, to], late: [from, addDays(today, -1)], soon: [today, to], done: [from, to] }[filter] ?? null;
  // The week of the filter's first day is read beside the counts: at a
  // clinic with many reminders due it holds the whole page.
  const firstWeek = span ? weekId(span[0]) : null;
  const [{ complete, counts, appointments }, first] = await Promise.all([
    reminderBasis(store, today),
    firstWeek && limit > 0 ? store.get('meta', firstWeek) : null,
  ]);
  const [open, done] = [countedPart(counts, 'weeks'), countedPart(counts, 'done')];
  if (!complete || !open || !done) {
    const { list } = await loadReminders(store, today);
    const rows = list.filter((r) => matchesFilter(r, filter)).slice(0, limit);
    return { counts: filterCounts(list), rows, ...(await petsAndOwners(store, rows)) };
  }
  const last = span ? lastWeekHolding(filter === 'done' ? done : open, ...span, limit) : null;
  // Asked for in one turn, so that they share one request: the marks of
  // tomorrow's appointments, the further weeks the page needs, and (when
  // the first week holds the page before tomorrow's appointments) its pets.
  const more = last && last > firstWeek
    ? store.query('meta', null, { from: firstWeek, fromOpen: true, to: last }, { limit: ALL }) : null;
  const apptsRead = appointmentReminders(store, today, appointments);
  const chosen = (list) => list.filter((r) => matchesFilter(r, filter)).slice(0, limit);
  let early = null;
  if (last && !more) {
    const { doses, marked } = dosesOfWeeks([first]);
    const rows = chosen(remindersOfDoses({ doses, today, done: marked }));
    if (rows.length === limit && rows[limit - 1].date < tomorrow) early = { rows, read: petsAndOwners(store, rows) };
  }
  const weeks = last ? [first, ...(more ? await more : [])] : [];
  const appts = await apptsRead;
  const { doses, marked } = dosesOfWeeks(weeks);
  for (const r of appts) if (r.done) marked.add(r.id);
  const rows = early?.rows ?? chosen(remindersOfDoses({ doses, appointments, today, done: marked }));
  const openAppts = openReminderCount(appts);
  const late = dosesBetween(open, from, addDays(today, -1)).total;
  const soon = dosesBetween(open, today, to).total;
  return {
    counts: {
      open: late + soon + openAppts, late, soon, tomorrow: openAppts,
      done: dosesBetween(done, from, to).total + appts.length - openAppts,
    },
    rows,
    ...(await (early?.read ?? petsAndOwners(store, rows))),
  };
}

/* The pets that `records` name and their owners (also those the records
   name themselves), as Maps by id. The owners the records name are read
   beside the pets; the owner of a pet that changed hands since comes in one
   more read. `known` ({pets, owners}): Maps of those read already in this
   request (see recordsUnder); only the others are read. */
export async function petsAndOwners(store, records, { known } = {}) {
  const petIds = distinctIds(records.map((r) => r.petId));
  // The owners the records name are read beside the pets; a pet's owner
  // that the records do not name, in one more read.
  const [pets, named] = await Promise.all([
    recordsUnder(store, 'pets', petIds, known?.pets),
    recordsUnder(store, 'owners', distinctIds(records.map((r) => r.ownerId)), known?.owners),
  ]).then((found) => found.map(presentRecords));
  const have = new Set(named.map((o) => o.id));
  const others = distinctIds(pets.map((p) => p.ownerId)).filter((id) => !have.has(id));
  const owners = others.length ? [...named, ...presentRecords(await recordsUnder(store, 'owners', others, known?.owners))] : named;
  return { pets: new Map(pets.map((p) => [p.id, p])), owners: new Map(owners.map((o) => [o.id, o])) };
}

/* The newest visit's weight becomes the pet's last weight, in the same
   change set as the visit: the patch of that one field of the stored pet,
   or null when nothing changes. A visit is held against the newest of the
   pet's other visits; when the stored newest visit is moved back behind
   another one, that one's weight becomes the pet's again, so the weight
   that doses are worked out from is never an older visit's. */
export async function lastWeightChange(store, visit) {
  if (visit.weightKg === null || visit.weightKg === undefined) return null;
  const newest = await store.query('visits', 'petId_date',
    { from: [visit.petId, ''], to: [visit.petId, '\uffff'] }, { limit: 2, reverse: true });
  const other = newest.find((v) => v.id !== visit.id) ?? null;
  if (isNewestVisit(visit, other)) return { op: 'patch', kind: 'pets', id: visit.petId, set: { weightKg: visit.weightKg } };
  const wasNewest = visit.id !== undefined && newest[0]?.id === visit.id;
  if (!wasNewest || typeof other.weightKg !== 'number') return null;
  return { op: 'patch', kind: 'pets', id: visit.petId, set: { weightKg: other.weightKg } };
}
