/*
 * The records that the phone page reads, built from the clinic's own
 * records: search rows, the pet record with its vaccine and visit rows,
 * queue entries and appointment rows. Field names are the phone page's;
 * texts are Thai (the phone page is Thai only); weights are kilograms and
 * temperatures degrees Celsius as numbers, or "" when not recorded.
 */

import { dueState, sortVaccineRows } from './due.js';
import { petAgeText } from './age.js';
import { formatPhone, SPECIES } from './validate.js';
import { dueTasks, stayDay } from './rounds.js';

const SEX_TEXT_TH = {
  male: 'ตัวผู้',
  female: 'ตัวเมีย',
  'male-neutered': 'ตัวผู้ ทำหมันแล้ว',
  'female-spayed': 'ตัวเมีย ทำหมันแล้ว',
  unknown: '',
};

function text(v) {
  return typeof v === 'string' ? v : '';
}

function speciesOf(pet) {
  return pet && SPECIES.includes(pet.species) ? pet.species : 'other';
}

function measure(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : '';
}

function mainPhone(owner) {
  return owner && Array.isArray(owner.phones) && owner.phones.length > 0 ? formatPhone(owner.phones[0]) : '';
}

function codeOrder(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Thai text of a sex code as the phone shows it ("" for unknown).
export function sexTextTh(sex) {
  return Object.hasOwn(SEX_TEXT_TH, sex) ? SEX_TEXT_TH[sex] : '';
}

// Search row {ownerId, petId, species, pet, hn, alert, owner, phone} of a pet and its owner.
export function searchRow(owner, pet) {
  return {
    ownerId: text(owner && owner.id),
    petId: text(pet.id),
    species: speciesOf(pet),
    pet: text(pet.name),
    hn: text(pet.hn),
    alert: text(pet.allergies) !== '',
    owner: text(owner && owner.name),
    phone: mainPhone(owner),
  };
}

// Vaccine row {name, date, nextDue, dueState} of a vaccine record on today.
export function vaccineRow(vaccine, today) {
  return {
    name: text(vaccine.product),
    date: text(vaccine.date),
    nextDue: text(vaccine.nextDue),
    dueState: dueState(vaccine.nextDue, today),
  };
}

// One line of a visit's medicines: "Amoxicillin 250 mg 14 เม็ด".
function medText(med) {
  const qty = typeof med.qty === 'number' && Number.isFinite(med.qty) ? String(med.qty) : '';
  return [text(med.name), text(med.dose), qty, text(med.unit)].filter((t) => t !== '').join(' ');
}

/* Visit row {date, weight, temp, vet, symptoms, diagnosis, treatment, meds}
   of a visit record; meds is one text, the medicines joined by ", ". */
export function visitRow(visit) {
  const meds = Array.isArray(visit.meds) ? visit.meds.filter((m) => m && typeof m === 'object') : [];
  return {
    date: text(visit.date),
    weight: measure(visit.weightKg),
    temp: measure(visit.tempC),
    vet: text(visit.vetName),
    symptoms: text(visit.symptoms),
    diagnosis: text(visit.diagnosis),
    treatment: text(visit.treatment),
    meds: meds.map(medText).filter((t) => t !== '').join(', '),
  };
}

// Order of visits: newest date first, then the later instant, then id.
export function compareVisitsNewestFirst(a, b) {
  return codeOrder(text(b.date), text(a.date)) ||
    (Number(b.at) || 0) - (Number(a.at) || 0) ||
    codeOrder(text(a.id), text(b.id));
}

/* The pet's next appointment on or after today among appointment records:
   the earliest "booked" one by date and time (an appointment without a time
   comes after the timed ones of its day), or null. */
export function nextAppointment(appointments, today) {
  let best = null;
  const key = (a) => text(a.date) + ' ' + (text(a.time) || '99:99');
  for (const a of appointments) {
    if (a.status !== 'booked' || text(a.date) < today) continue;
    if (best === null || key(a) < key(best)) best = a;
  }
  return best;
}

/* Pet record of the phone: the pet, its owner, the age and due states on
   today, the next appointment (a record or null; absent from the result when
   null), the vaccine rows newest first and the visit rows newest first. */
export function petRecord(owner, pet, visits, vaccines, nextAppt, today) {
  const record = {
    ownerId: text(owner && owner.id),
    petId: text(pet.id),
    species: speciesOf(pet),
    pet: text(pet.name),
    hn: text(pet.hn),
    owner: text(owner && owner.name),
    phone: mainPhone(owner),
    breed: text(pet.breed),
    sex: sexTextTh(pet.sex),
    age: petAgeText(pet, today, 'th'),
    weight: measure(pet.weightKg),
    allergies: text(pet.allergies),
    chronic: text(pet.chronic),
    caution: text(pet.caution),
    temper: text(pet.temper),
  };
  if (nextAppt) record.nextAppt = { date: text(nextAppt.date), time: text(nextAppt.time) };
  record.vaccines = sortVaccineRows(vaccines).map((v) => vaccineRow(v, today));
  record.visits = [...visits].sort(compareVisitsNewestFirst).map(visitRow);
  return record;
}

/* Queue entry of the phone for a queue record with its pet and owner (either
   may be null: a walk-in without records) at instant now (ms). waitMin is
   the whole minutes waited: until now while waiting, until the call-in once
   called. */
export function queueEntry(entry, pet, owner, now) {
  const arrivedAt = Number(entry.arrivedAt) || 0;
  let until = now;
  if (entry.status !== 'waiting') until = Number(entry.calledAt) || Number(entry.doneAt) || now;
  const waitMin = arrivedAt > 0 ? Math.max(0, Math.floor((until - arrivedAt) / 60000)) : 0;
  return {
    id: text(entry.id),
    no: entry.no,
    status: text(entry.status),
    waitMin,
    species: speciesOf(pet),
    pet: text(pet && pet.name),
    owner: text(owner && owner.name),
    reason: text(entry.reason),
    ownerId: text(owner && owner.id),
    petId: text(pet && pet.id),
  };
}

/* Appointment row {time, species, pet, owner, reason, ownerId, petId} of an
   appointment record with its pet and owner (either may be null). */
export function appointmentRow(appointment, pet, owner) {
  return {
    time: text(appointment.time),
    species: speciesOf(pet),
    pet: text(pet && pet.name),
    owner: text(owner && owner.name),
    reason: text(appointment.reason),
    ownerId: text(owner && owner.id),
    petId: text(pet && pet.id),
  };
}

/* The phones' in-patient list from the ward ({admissions, orders, cages,
   pets as a Map, and what was done: administrations, or `done`, the Set of
   their ids}) at instant now: tasks due within the task window with overdue
   ones, each named by adm, key and order as a mark names it; the patients
   admitted now; `write` whether the phone may mark tasks. */
export function inpatientList(ward, now, write) {
  const cageName = (id) => text(ward.cages.find((c) => c.id === id)?.name);
  const admissions = new Map(ward.admissions.map((a) => [a.id, a]));
  const orders = new Map(ward.orders.map((o) => [o.id, o]));
  const tasks = dueTasks({ admissions: ward.admissions, orders: ward.orders, administrations: ward.administrations, doneIds: ward.done, now })
    .map((task) => {
      const admission = admissions.get(task.adm);
      const pet = admission ? ward.pets.get(admission.petId) : null;
      const order = orders.get(task.order);
      return {
        due: task.due,
        cage: cageName(admission?.cageId),
        species: speciesOf(pet),
        pet: text(pet && pet.name),
        allergy: text(pet && pet.allergies),
        what: order ? [order.what, order.dose, order.route].filter((x) => typeof x === 'string' && x).join(' ') : '',
        note: text(order && order.note),
        adm: text(task.adm),
        key: text(task.key),
        order: text(task.order),
      };
    });
  const patients = ward.admissions.filter((a) => a.status === 'in').map((a) => {
    const pet = ward.pets.get(a.petId) ?? null;
    return {
      ownerId: text(a.ownerId), petId: text(a.petId), cage: cageName(a.cageId), species: speciesOf(pet),
      pet: text(pet && pet.name), day: stayDay(a.admittedAt, now), dx: text(a.diagnosis),
    };
  });
  return { tasks, patients, write: write === true };
}
