// Reads of the clinic's records that the clinic's screens and the answers to
// phones share. Each takes the store facade to read through (the screen's
// user, or a phone's device), so both show the same figures from the same
// records.
import { addDays } from '../rules/dates.js';
import { DUE_SOON_DAYS } from '../rules/due.js';
import { OVERDUE_DAYS_SHOWN, dueReminders } from '../rules/reminders.js';
import { isNewestVisit } from '../rules/clinical.js';

const WARD_LIMIT = 500;
const READ_LIMIT = 5000;

// Today's sales and bills, once the point of sale keeps a "sales" store
// (date index, totalSatang); until then both are 0.
async function salesOfDay(store, kinds, day) {
  if (!kinds.includes('sales')) return { salesSatang: 0, bills: 0 };
  const rows = await store.query('sales', 'date', { eq: day }, { limit: 10000 });
  const bills = rows.filter((r) => r.status !== 'void');
  const salesSatang = bills.reduce((s, r) => s + (Number.isSafeInteger(r.totalSatang) ? r.totalSatang : 0), 0);
  return { salesSatang, bills: bills.length };
}

// The day's figures {salesSatang, bills, visits, waiting, creditSatang}:
// index counts and running totals, never a whole store.
export async function dayFigures(store, day) {
  const kinds = await store.kinds();
  const [sales, visits, queue, creditSatang] = await Promise.all([
    salesOfDay(store, kinds, day),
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

/* Every client reminder of `today` ({list, pets, owners}; each reminder with
   its done state). A vaccine row counts only when it is the newest of its
   pet and product, so the candidates' pets' other rows are read too. */
export async function loadReminders(store, today) {
  const [dueRows, appointments] = await Promise.all([
    store.query('vaccines', 'nextDue', { from: addDays(today, -OVERDUE_DAYS_SHOWN), to: addDays(today, DUE_SOON_DAYS) }, { limit: READ_LIMIT }),
    store.query('appointments', 'date', { eq: addDays(today, 1) }, { limit: READ_LIMIT }),
  ]);
  const petIds = [...new Set([...dueRows, ...appointments].map((r) => r.petId).filter(Boolean))];
  const petRows = await Promise.all([...new Set(dueRows.map((r) => r.petId))].map((id) => store.query('vaccines', 'petId', { eq: id }, { limit: 500 })));
  const candidates = dueReminders({ vaccines: petRows.flat(), appointments, today });
  const marks = await store.getMany('reminderMarks', candidates.map((r) => r.id));
  const done = new Set(marks.filter(Boolean).map((m) => m.id));
  const list = candidates.map((r) => ({ ...r, done: done.has(r.id) }));
  const pets = await store.getMany('pets', petIds);
  const owners = await store.getMany('owners', [...new Set(pets.filter(Boolean).map((p) => p.ownerId))]);
  return {
    list,
    pets: new Map(pets.filter(Boolean).map((p) => [p.id, p])),
    owners: new Map(owners.filter(Boolean).map((o) => [o.id, o])),
  };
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
