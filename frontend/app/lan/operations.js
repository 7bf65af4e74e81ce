// The one place that answers a phone's operation, whichever way it came: a
// phone on the clinic LAN (kind "phone"), another clinic PC (kind "pc") or a
// paired phone through the relay (kind "remote"). Every answer is an object
// {ok: true, ...} or {ok: false, reason}; nothing here throws.
//
// Reads act as the phone's device. Writes on the LAN act as the device too,
// which the store lets write only while the clinic's phone settings allow it
// (the author of each write is then "device:" + the phone's machineId);
// writes from outside act as the user whose edit pass the request carries.
import { PHONE_SETTINGS_ID, phoneSettings } from '../rules/phone-settings.js';
import { appointmentRow, inpatientList, nextAppointment, petRecord, queueEntry, searchRow } from '../rules/phone-records.js';
import { compareAppointments, queueStatusChange } from '../rules/clinical.js';
import { reminderId } from '../rules/reminders.js';
import { validateAppointment, validateAdministration, validateVaccine, validateVisit } from '../rules/validate.js';
import { administrationId, plannedDoses } from '../rules/rounds.js';
import { todayIn } from '../rules/dates.js';
import { satangToBaht } from '../rules/money.js';
import {
  dayFigures, distinctIds, lastWeightChange, loadWard, openReminderTotal, petsAndOwners, recordsById, tomorrowsAppointments,
} from '../reads/clinic-reads.js';
import { passRefusal, passes as pagePasses } from './passes.js';
import { fingerprint, phoneChangeSetId } from '../rules/change-set-ids.js';

const CALLER_KINDS = ['phone', 'pc', 'remote'];
const DAY_LIMIT = 1000;
const FIND_LIMIT = 30;
const QUERY_MAX = 200;
const TEXT_MAX = 4000;

// An answer that ends the operation early: {ok: false, reason}.
class Refusal extends Error {
  constructor(reason) {
    super(reason);
    this.reason = reason;
  }
}
const refuse = (reason) => { throw new Refusal(reason); };

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
// A device id: the phone's machineId ("PH-" and eight base-36 characters on
// phones; other callers name themselves alike).
const isDeviceId = (v) => typeof v === 'string' && /^[A-Za-z0-9._:-]{1,100}$/.test(v);

// An identifier the page sends back as text (or, from other callers, a number).
function idOf(v) {
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  if (typeof v === 'string' && v !== '' && v.length <= 200) return v;
  return refuse('BAD_INPUT');
}

// A text field of a payload: absent reads as "", anything but text is refused.
function textOf(obj, field, { trim = true } = {}) {
  const v = obj[field];
  if (v === undefined || v === null) return '';
  if (typeof v !== 'string' || v.length > TEXT_MAX) return refuse('BAD_INPUT');
  return trim ? v.trim() : v;
}

function objectOf(payload, field) {
  return isObject(payload[field]) ? payload[field] : refuse('BAD_INPUT');
}

// A store refusal as the phone's reason code.
function reasonOfStoreError(err, { remote }) {
  switch (err?.code) {
    case 'NOT_FOUND': return 'NOT_FOUND';
    case 'BAD_REQUEST': return 'BAD_INPUT';
    case 'FORBIDDEN': return remote ? 'NO_PERMISSION' : 'READ_ONLY';
    case 'CONFLICT': return 'CONFLICT';
    default: return 'ERROR';
  }
}

// --- what one request works with --------------------------------------------

function contextOf(caller, deps) {
  const stores = deps.stores ?? globalThis.QelStore;
  const now = (deps.now ?? (() => Date.now()))();
  const passSet = deps.passes ?? pagePasses;
  const reader = stores.as({ device: caller.device });
  const remote = caller.kind === 'remote';
  let settings = null;
  let holder;
  const ctx = {
    caller, reader, now, remote, today: todayIn(now),
    // Read once per request, however many ask for it meanwhile.
    settings() {
      settings ??= reader.get('meta', PHONE_SETTINGS_ID).then((found) => phoneSettings(found?.value));
      return settings;
    },
    // The live edit pass of a remote request (counts as a use), or null.
    holder() {
      if (holder === undefined) holder = remote ? passSet.use(caller.device, caller.pass) : null;
      return holder;
    },
    // Whether this caller may write now.
    async mayWrite() {
      if (remote) return caller.editAllowed === true && ctx.holder() !== null;
      const s = await ctx.settings();
      return s.on && s.write;
    },
    /* The store acting for this caller's writes, or the refusal: on the LAN
       READ_ONLY while the clinic does not let phones write; from outside
       REMOTE_VIEW_ONLY when this phone may not edit, NEED_LOGIN without a
       live pass. */
    async writer() {
      if (remote) {
        if (caller.editAllowed !== true) refuse('REMOTE_VIEW_ONLY');
        const held = ctx.holder();
        if (!held) refuse('NEED_LOGIN');
        return stores.as({ userId: held.userId });
      }
      if (!(await ctx.mayWrite())) refuse('READ_ONLY');
      return reader;
    },
    // The name a write is signed with where a record keeps one.
    authorName() {
      return remote ? ctx.holder()?.name ?? '' : caller.device;
    },
    /* The vet a visit or vaccination names when the phone names none: the
       user whose edit pass the request carries; on the LAN, where a phone
       writes as itself, nobody (a phone's id is no vet's name). */
    vetName() {
      return remote ? ctx.holder()?.name ?? '' : '';
    },
    // A write the phone sends again under its id (its answer was lost) is
    // applied once: the change set made from it carries that id, and the
    // request it was made from stands for its content (the change set is
    // made afresh, at a later time, each try).
    async commit(changes) {
      const store = await ctx.writer();
      const id = phoneChangeSetId(caller.device, ctx.payload?.cid);
      try {
        return await store.commit(changes, id ? { id, fingerprint: fingerprint([ctx.op, ctx.payload]) } : {});
      } catch (err) {
        return refuse(reasonOfStoreError(err, { remote }));
      }
    },
    passes: passSet,
  };
  return ctx;
}

// The pet of a payload's ownerId/petId pair, or NOT_FOUND.
async function petOf(ctx, payload) {
  const ownerId = idOf(payload.ownerId);
  const petId = idOf(payload.petId);
  const pet = await ctx.reader.get('pets', petId);
  if (!pet || String(pet.ownerId ?? '') !== ownerId) refuse('NOT_FOUND');
  return pet;
}

// The first DAY_LIMIT of a day's appointments as the date index gives them,
// cancelled ones left out, in the order of the day.
const dayList = (read) => read.slice(0, DAY_LIMIT).filter((a) => a.status !== 'cancelled').sort(compareAppointments);

// --- the operations ------------------------------------------------------------

/* The pets, owners and done marks of tomorrow's appointments that the last
   view read. The next view asks for them in its first turn, beside its
   lists: a phone asks for the view again and again, and the day's lists
   seldom change between two asks, so the records they name come in the
   same round as the lists instead of a round after them. Only what the
   guess missed (a list that changed since) is read after the lists, and a
   record guessed but no longer named is read for nothing: the answer is
   the same either way. Only ids are kept; every record is read afresh. */
let lastNamed = { pets: [], owners: [], marks: [] };

// Every read of the view is sent in one turn, so that they share one read
// transaction: the lists first (the database answers a transaction's
// requests in order), then the records the last view named, then the rest.
async function view(payload, ctx) {
  const store = ctx.reader;
  const { today, now } = ctx;
  // Tomorrow's appointments are read once, in full: the reminders count them all.
  const tomorrowsRead = tomorrowsAppointments(store, today);
  // The day's queue, in the order of its numbers: the list and the number
  // waiting (the store numbers every entry it keeps).
  const queueRead = store.query('queue', 'date_no', { from: [today], to: [today, '\uffff'] }, { limit: DAY_LIMIT });
  const lists = Promise.all([
    queueRead,
    store.query('appointments', 'date', { eq: today }, { limit: DAY_LIMIT }).then(dayList),
    tomorrowsRead.then(dayList),
  ]);
  const guess = lastNamed;
  const known = Promise.all([recordsById(store, 'pets', guess.pets), recordsById(store, 'owners', guess.owners)]);
  const knownMarks = recordsById(store, 'reminderMarks', guess.marks);
  const named = Promise.all([lists, known]).then(([[entries, todays, tomorrows], [knownPets, knownOwners]]) =>
    petsAndOwners(store, [...entries, ...todays, ...tomorrows], { known: { pets: knownPets, owners: knownOwners } }));
  const [[entries, todays, tomorrows], { pets, owners }, clinic, figures, remind, write, remote] = await Promise.all([
    lists,
    named,
    store.get('meta', 'clinic'),
    dayFigures(store, today, { queue: queueRead }),
    openReminderTotal(store, today, { tomorrows: tomorrowsRead, marks: knownMarks }),
    ctx.mayWrite(),
    ctx.remote ? ctx.passes.remoteCaps(store, ctx.holder(), ctx.caller.editAllowed === true) : null,
  ]);
  const records = [...entries, ...todays, ...tomorrows];
  lastNamed = {
    pets: distinctIds(records.map((r) => r.petId)),
    owners: distinctIds([...records.map((r) => r.ownerId), ...[...pets.values()].map((p) => p.ownerId)]),
    marks: (await tomorrowsRead).filter((a) => a.status !== 'cancelled').map(reminderId.appointment),
  };
  const ownerOf = (record, pet) => owners.get(pet?.ownerId ?? record.ownerId) ?? null;
  const rowOf = (a) => {
    const pet = pets.get(a.petId) ?? null;
    return appointmentRow(a, pet, ownerOf(a, pet));
  };
  const caps = { write };
  if (ctx.remote) caps.remote = remote;
  return {
    view: {
      clinic: typeof clinic?.value?.name === 'string' ? clinic.value.name : '',
      at: now,
      today: {
        sales: satangToBaht(figures.salesSatang),
        bills: figures.bills,
        visits: figures.visits,
        waiting: figures.waiting,
        due: Number.isSafeInteger(figures.creditSatang) ? satangToBaht(figures.creditSatang) : 0,
      },
      queue: entries.map((e) => {
        const pet = pets.get(e.petId) ?? null;
        return queueEntry(e, pet, ownerOf(e, pet), now);
      }),
      apptsToday: todays.map(rowOf),
      apptsTomorrow: tomorrows.map(rowOf),
      remind,
      caps,
    },
  };
}

// Pets whose owner or own row matches the search text, as search rows.
async function find(payload, ctx) {
  const q = textOf(payload, 'q', { trim: false });
  if (q.trim() === '' || q.length > QUERY_MAX) refuse('BAD_INPUT');
  const store = ctx.reader;
  const found = await store.search(q, { limit: FIND_LIMIT });
  const ownersPets = await Promise.all(found.owners.map((o) => store.query('pets', 'ownerId', { eq: o.id }, { limit: FIND_LIMIT })));
  const hits = (await store.getMany('pets', found.pets.map((p) => p.id))).filter(Boolean);
  const seen = new Set();
  const list = [...hits, ...ownersPets.flat()].filter((p) => !seen.has(p.id) && seen.add(p.id)).slice(0, FIND_LIMIT);
  const { owners } = await petsAndOwners(store, list);
  return { rows: list.map((p) => searchRow(owners.get(p.ownerId) ?? null, p)) };
}

// The pet's record: the pet, its owner and its rows are read at once (the
// payload names both ids); they are answered only for a pet of that owner.
async function pet(payload, ctx) {
  const ownerId = idOf(payload.ownerId);
  const petId = idOf(payload.petId);
  const store = ctx.reader;
  const [found, owner, visits, vaccines, appointments] = await Promise.all([
    store.get('pets', petId),
    store.get('owners', ownerId),
    store.query('visits', 'petId_date', { from: [petId, ''], to: [petId, '\uffff'] }, { limit: 100, reverse: true }),
    store.query('vaccines', 'petId', { eq: petId }, { limit: 500 }),
    store.query('appointments', 'petId', { eq: petId }, { limit: 500 }),
  ]);
  if (!found || String(found.ownerId ?? '') !== ownerId) refuse('NOT_FOUND');
  // An owner id kept as a number reads apart (the payload's is always text).
  const ownerOfPet = found.ownerId === ownerId ? owner : await store.get('owners', found.ownerId);
  return { pet: petRecord(ownerOfPet, found, visits, vaccines, nextAppointment(appointments, ctx.today), ctx.today) };
}

// A record checked by its validator, or BAD_INPUT.
function checked(validator, record) {
  const result = validator(record);
  return result.ok ? result.value : refuse('BAD_INPUT');
}

async function visit(payload, ctx) {
  const v = objectOf(payload, 'visit');
  const found = await petOf(ctx, payload);
  const [weight, temp, symptoms, diagnosis, treatment, vet] = ['weight', 'temp', 'symptoms', 'diagnosis', 'treatment', 'vet'].map((f) => textOf(v, f));
  // The phone sends a treatment only with something written or a weight.
  if (!symptoms && !diagnosis && !treatment && !weight) refuse('BAD_INPUT');
  const record = checked(validateVisit, {
    petId: found.id, ownerId: found.ownerId, date: ctx.today, at: ctx.now, weightKg: weight, tempC: temp,
    symptoms, diagnosis, treatment, vetId: '', vetName: vet || ctx.vetName(), meds: [], labs: [],
  });
  await ctx.writer();
  const weightChange = await lastWeightChange(ctx.reader, record);
  await ctx.commit([{ op: 'put', kind: 'visits', record }, ...(weightChange ? [weightChange] : [])]);
  return {};
}

async function vac(payload, ctx) {
  const v = objectOf(payload, 'v');
  const found = await petOf(ctx, payload);
  const record = checked(validateVaccine, {
    petId: found.id, ownerId: found.ownerId, kind: 'vaccine', product: textOf(v, 'name'), date: textOf(v, 'date'),
    nextDue: textOf(v, 'nextDue'), lot: textOf(v, 'lot'), vetId: '', vetName: textOf(v, 'vet') || ctx.vetName(),
  });
  await ctx.commit([{ op: 'put', kind: 'vaccines', record }]);
  return {};
}

async function appt(payload, ctx) {
  const v = objectOf(payload, 'v');
  const found = await petOf(ctx, payload);
  const record = checked(validateAppointment, {
    petId: found.id, ownerId: found.ownerId, date: textOf(v, 'date'), time: textOf(v, 'time'), reason: textOf(v, 'reason'), status: 'booked',
  });
  await ctx.commit([{ op: 'put', kind: 'appointments', record }]);
  return {};
}

async function ipd(payload, ctx) {
  const [ward, write] = await Promise.all([loadWard(ctx.reader), ctx.mayWrite()]);
  return inpatientList(ward, ctx.now, write);
}

// A dose given or skipped: the task must be a planned dose of an order of a
// pet still admitted; a dose marked already (here or on the clinic PC) is no
// longer a task.
async function mar(payload, ctx) {
  const adm = idOf(payload.adm);
  const orderId = idOf(payload.order);
  const key = idOf(payload.key);
  if (typeof payload.skip !== 'boolean' || !/^\d{1,16}$/.test(key)) refuse('BAD_INPUT');
  const note = textOf(payload, 'note', { trim: false });
  const [admission, order] = await Promise.all([ctx.reader.get('admissions', adm), ctx.reader.get('orders', orderId)]);
  if (!admission || admission.status !== 'in' || !order || order.admissionId !== adm) refuse('NOT_FOUND');
  const due = Number(key);
  if (!plannedDoses(order, due, due + 1).some((d) => d.key === key)) refuse('NOT_FOUND');
  const record = checked(validateAdministration, {
    id: administrationId(adm, orderId, key), admissionId: adm, orderId, key, due, skip: payload.skip,
    note: payload.skip ? note : '', at: ctx.now, byName: ctx.authorName(),
  });
  try {
    await ctx.commit([{ op: 'put', kind: 'administrations', record }]);
  } catch (err) {
    if (err instanceof Refusal && err.reason === 'CONFLICT') refuse('NOT_FOUND');
    throw err;
  }
  return {};
}

async function queue(payload, ctx) {
  const id = idOf(payload.id);
  const status = payload.status;
  if (status !== 'examining' && status !== 'done') refuse('BAD_INPUT');
  const entry = await ctx.reader.get('queue', id);
  if (!entry) refuse('NOT_FOUND');
  await ctx.writer();
  if (entry.status !== status) await ctx.commit([queueStatusChange(entry, status, ctx.now)]);
  return {};
}

// The edit pass exists only for requests from outside: on the LAN the
// clinic's setting decides what phones may write.
async function login(payload, ctx) {
  if (!ctx.remote) refuse('BAD_INPUT');
  try {
    const sess = await ctx.passes.login(ctx.reader, {
      device: ctx.caller.device, pin: payload.pin, userId: payload.user, allowed: ctx.caller.editAllowed === true,
    });
    return { sess };
  } catch (err) {
    const reason = passRefusal(err);
    return reason ? refuse(reason) : Promise.reject(err);
  }
}

async function logout(payload, ctx) {
  if (ctx.remote) ctx.passes.logout(ctx.caller.device);
  return {};
}

const OPERATIONS = Object.freeze({
  'm.view': view, 'm.find': find, 'm.pet': pet, 'm.visit': visit, 'm.vac': vac, 'm.appt': appt,
  'm.ipd': ipd, 'm.mar': mar, 'm.queue': queue, 'm.login': login, 'm.logout': logout,
});

// The operations that read and never write.
const READING_OPERATIONS = new Set(['m.view', 'm.find', 'm.pet', 'm.ipd']);

// The outcome of a promise, never rejected: {ok: true, value} or {ok: false, error}.
const settled = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));

// The answer for an operation that threw.
function failureAnswer(err) {
  if (err instanceof Refusal) return { ok: false, reason: err.reason };
  if (err?.code === 'NOT_FOUND') return { ok: false, reason: 'NOT_FOUND' };
  if (err?.code === 'BAD_REQUEST') return { ok: false, reason: 'BAD_INPUT' };
  return { ok: false, reason: 'ERROR' };
}

// Whether `op` names a phone operation.
export const isPhoneOperation = (op) => typeof op === 'string' && Object.hasOwn(OPERATIONS, op);

/* Answers `request` ({op, payload}) for `caller` ({kind: 'phone' | 'pc' |
   'remote', device, pass?, compress?, editAllowed?}; editAllowed: whether
   the clinic lets this paired phone edit from outside). `deps` replaces the
   page's store (`stores`: what QelStore.as comes from), clock (`now`) and
   edit passes (`passes`) in tests. */
export async function answerOperation(request, caller, deps = {}) {
  try {
    if (!isObject(request) || !isPhoneOperation(request.op)) return { ok: false, reason: 'BAD_INPUT' };
    const payload = request.payload === undefined ? {} : request.payload;
    if (!isObject(payload) || !isObject(caller) || !CALLER_KINDS.includes(caller.kind) || !isDeviceId(caller.device)) {
      return { ok: false, reason: 'BAD_INPUT' };
    }
    const ctx = contextOf(caller, deps);
    ctx.op = request.op;
    ctx.payload = payload;
    const operation = OPERATIONS[request.op];
    if (ctx.remote) return { ok: true, ...(await operation(payload, ctx)) };
    // Phone use switched off on the clinic PC: the LAN answers nothing else.
    // An operation that only reads starts beside that check (they share a
    // read transaction) and its answer, whatever it is, is then dropped.
    const running = READING_OPERATIONS.has(request.op) ? settled(operation(payload, ctx)) : null;
    if (!(await ctx.settings()).on) return { ok: false, reason: 'PHONE_OFF' };
    const outcome = await (running ?? settled(operation(payload, ctx)));
    return outcome.ok ? { ok: true, ...outcome.value } : failureAnswer(outcome.error);
  } catch (err) {
    return failureAnswer(err);
  }
}
