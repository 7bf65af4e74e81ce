// Reads of the clinic's records that the clinic's screens and the answers to
// phones share. Each takes the store facade to read through (the screen's
// user, or a phone's device), so both show the same figures from the same
// records.
import { addDays } from '../rules/dates.js';
import { DUE_SOON_DAYS } from '../rules/due.js';
import { OVERDUE_DAYS_SHOWN, dueReminders, openReminderCount, remindersOfDoses } from '../rules/reminders.js';
import { COUNTS_ID, REMINDER_INDEX_ID, openDosesBetween, weekOf, weekRange } from '../rules/reminder-index.js';
import { isNewestVisit } from '../rules/clinical.js';

const WARD_LIMIT = 500;

// The day's sales and bills: the bills dated that day, voided ones left out.
async function salesOfDay(store, day) {
  const rows = await store.query('bills', 'date', { eq: day }, { limit: 10000 });
  const bills = rows.filter((r) => r.status !== 'void');
  const salesSatang = bills.reduce((s, r) => s + (Number.isSafeInteger(r.totalSatang) ? r.totalSatang : 0), 0);
  return { salesSatang, bills: bills.length };
}

// The day's figures {salesSatang, bills, visits, waiting, creditSatang}:
// index counts and running totals, never a whole store.
export async function dayFigures(store, day) {
  const [sales, visits, queue, creditSatang] = await Promise.all([
    salesOfDay(store, day),
    store.count('visits', 'date', { eq: day }),
    store.query('queue', 'date', { eq: day }, { limit: 1000 }),
    store.creditTotal(),
  ]);
  return { ...sales, visits, waiting: queue.filter((q) => q.status === 'waiting').length, creditSatang };
}

// How far back the ward reads the doses recorded: the task list looks a day
// back, and an admission's round of the day from the clinic's midnight.
const WARD_DOSES_BACK_MS = 36 * 3600000;
const WARD_DOSES_LIMIT = 100000;

// The ward as it stands at `now`: cages, current admissions, their orders
// and the doses recorded in the last WARD_DOSES_BACK_MS, with the admitted
// pets and their owners as Maps. A handful of requests whatever the number
// of patients: the doses by their time, the orders by their admissions.
export async function loadWard(store, now = Date.now()) {
  const [cages, admissions, recorded] = await Promise.all([
    store.query('cages', 'order', null, { limit: WARD_LIMIT }),
    store.query('admissions', 'status', { eq: 'in' }, { limit: WARD_LIMIT }),
    store.query('administrations', 'due', { from: now - WARD_DOSES_BACK_MS }, { limit: WARD_DOSES_LIMIT }),
  ]);
  const admitted = new Set(admissions.map((a) => a.id));
  // The owners as the admissions name them come with the pets; a pet that
  // changed hands since brings its owner in one more read.
  const [orders, pets, named] = await Promise.all([
    store.query('orders', 'admissionId', { anyOf: [...admitted] }, { limit: WARD_LIMIT * 100 }),
    store.getMany('pets', admissions.map((a) => a.petId)),
    store.getMany('owners', [...new Set(admissions.map((a) => a.ownerId).filter(Boolean))]),
  ]);
  const found = new Set(named.filter(Boolean).map((o) => o.id));
  const others = [...new Set(pets.filter(Boolean).map((p) => p.ownerId).filter((id) => id && !found.has(id)))];
  const owners = others.length ? [...named, ...(await store.getMany('owners', others))] : named;
  return {
    cages: cages.filter((c) => c.active !== false),
    admissions,
    orders,
    administrations: recorded.filter((a) => admitted.has(a.admissionId)),
    pets: new Map(pets.filter(Boolean).map((p) => [p.id, p])),
    owners: new Map(owners.filter(Boolean).map((o) => [o.id, o])),
  };
}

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

/* Every client reminder of `today` ({list}, soonest first, each with its
   done state), none left out however many fall due. */
export async function loadReminders(store, today) {
  const from = addDays(today, -OVERDUE_DAYS_SHOWN);
  const to = addDays(today, DUE_SOON_DAYS);
  const [indexed, appointments] = await Promise.all([
    indexedDoses(store, from, to),
    store.query('appointments', 'date', { eq: addDays(today, 1) }, { limit: ALL }),
  ]);
  if (indexed) return { list: remindersOfDoses({ doses: indexed.doses, appointments, today, done: indexed.marks }) };
  // Done marks read one by one: only while the lookup is not complete.
  const candidates = dueReminders({ vaccines: await dueRowsWithTheirPets(store, from, to), appointments, today });
  const done = new Set((await store.getMany('reminderMarks', candidates.map((r) => r.id))).filter(Boolean).map((m) => m.id));
  return { list: candidates.map((r) => ({ ...r, done: done.has(r.id) })) };
}

/* The number of open reminders of `today` (the navigation's badge, the
   phones' view): the doses from the lookup's counts and tomorrow's
   appointments with their done marks, or the whole list counted while the
   lookup has no counts. */
export async function openReminderTotal(store, today) {
  const tomorrow = addDays(today, 1);
  const [complete, counts, appointments] = await Promise.all([
    store.get('meta', REMINDER_INDEX_ID),
    store.get('meta', COUNTS_ID),
    store.query('appointments', 'date', { eq: tomorrow }, { limit: ALL }),
  ]);
  if (!complete || !counts) return openReminderCount((await loadReminders(store, today)).list);
  const appts = remindersOfDoses({ appointments, today });
  const done = new Set((await store.getMany('reminderMarks', appts.map((r) => r.id))).filter(Boolean).map((m) => m.id));
  return openDosesBetween(counts.value, addDays(today, -OVERDUE_DAYS_SHOWN), addDays(today, DUE_SOON_DAYS))
    + appts.filter((r) => !done.has(r.id)).length;
}

/* The pets that `records` name and their owners (also those the records
   name themselves), as Maps by id. The owners the records name are read
   beside the pets; the owner of a pet that changed hands since comes in one
   more read. */
export async function petsAndOwners(store, records) {
  const isId = (id) => typeof id === 'string' && id !== '';
  const petIds = [...new Set(records.map((r) => r.petId).filter(isId))];
  const namedIds = new Set(records.map((r) => r.ownerId).filter(isId));
  const [found, named] = await Promise.all([store.getMany('pets', petIds), store.getMany('owners', [...namedIds])]);
  const pets = found.filter(Boolean);
  const others = [...new Set(pets.map((p) => p.ownerId).filter((id) => isId(id) && !namedIds.has(id)))];
  const owners = [...named, ...(others.length ? await store.getMany('owners', others) : [])].filter(Boolean);
  return { pets: new Map(pets.map((p) => [p.id, p])), owners: new Map(owners.map((o) => [o.id, o])) };
}

/* The newest visit's weight becomes the pet's last weight, in the same
   change set as the visit: the patch of that one field of the stored pet,
   or null when the visit has no weight or an newer visit exists. */
export async function lastWeightChange(store, visit) {
  if (visit.weightKg === null || visit.weightKg === undefined) return null;
  const [latest] = await store.query('visits', 'petId_date',
    { from: [visit.petId, ''], to: [visit.petId, '\uffff'] }, { limit: 1, reverse: true });
  if (!isNewestVisit(visit, latest ?? null)) return null;
  return { op: 'patch', kind: 'pets', id: visit.petId, set: { weightKg: visit.weightKg } };
}
