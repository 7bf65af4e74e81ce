/*
 * The medication record of a stay: what the doses' records say once their
 * corrections are read. Pure.
 *
 * A dose's record is never changed or deleted (the store refuses it): a
 * mistake is put right by a further record, a correction, that names the
 * dose's record in `corrects`, says why in `reason` and gives the dose's
 * state as it truly was (`skip`: true when it was not given). Corrections
 * of one dose are numbered from 1 (`correctionId`), so the last one is the
 * one that counts and two people correcting the same dose at once do not
 * both get through. A correction keeps the dose's admission, order, key and
 * time, so every list that pairs doses with their orders finds it beside
 * the dose it corrects.
 *
 * An extra dose (`extra: true`) is one the order allows beyond its plan
 * (`extraDoses`: how many in one clinic day); its key is its own time.
 */

import { CLINIC_TIME_ZONE, todayIn } from './dates.js';

// The most extra doses an order may allow in one clinic day.
export const MAX_EXTRA_DOSES = 24;

// The id of the n-th correction (n from 1) of the dose record `doseId`.
export const correctionId = (doseId, n) => `${doseId}|fix${n}`;

const CORRECTION_PATTERN = /^(.*)\|fix([1-9]\d{0,5})$/;

// {doseId, n} of a correction's id, or null for the id of a dose's own record.
export function correctionOf(id) {
  const m = CORRECTION_PATTERN.exec(String(id ?? ''));
  return m ? { doseId: m[1], n: Number(m[2]) } : null;
}

export const isCorrection = (record) => typeof record?.corrects === 'string' && record.corrects !== '';

// How many extra doses an order allows in one clinic day (0: none).
export function extraDosesAllowed(order) {
  const n = order?.extraDoses;
  return Number.isInteger(n) && n > 0 ? Math.min(n, MAX_EXTRA_DOSES) : 0;
}

/* The doses of a list of administrations with their corrections applied:
   the dose records only (corrections left out), each as its last
   correction says it was: `skip` and `note` from that correction, with
   `correction` (that last correction: its reason, who, when) and `original`
   (the record as first written). A dose without corrections is given as
   stored. A correction whose dose is not in the list is left out. */
export function correctedDoses(administrations) {
  const doses = [];
  const latest = new Map();
  for (const a of administrations || []) {
    if (!a) continue;
    if (!isCorrection(a)) {
      doses.push(a);
      continue;
    }
    const n = correctionOf(a.id)?.n ?? 0;
    const before = latest.get(a.corrects);
    if (!before || n > before.n) latest.set(a.corrects, { n, record: a });
  }
  const out = [];
  for (const dose of doses) {
    const last = dose.id === undefined ? null : latest.get(dose.id)?.record;
    out.push(last ? { ...dose, skip: last.skip === true, note: last.note ?? '', correction: last, original: dose } : dose);
  }
  return out;
}

// The number of the next correction of `doseId` among `administrations`.
export function nextCorrectionNumber(administrations, doseId) {
  let n = 0;
  for (const a of administrations || []) {
    if (a?.corrects === doseId) n = Math.max(n, correctionOf(a.id)?.n ?? 0);
  }
  return n + 1;
}

/* The record of a correction of the dose record `dose` (as stored, not a
   corrected view): the dose's state as it was (`skip`), why (`reason`),
   numbered `n`. Who writes it and when is the store's to say. */
export function correctionRecord(dose, { skip, reason, note = '', n, at }) {
  return {
    id: correctionId(dose.id, n), corrects: dose.id, admissionId: dose.admissionId, orderId: dose.orderId, key: dose.key,
    due: dose.due, skip: skip === true, note, reason, at, byName: '',
  };
}

// The clinic day of an instant (a day's allowance of extra doses).
export const doseDay = (instant, timeZone = CLINIC_TIME_ZONE) => todayIn(instant, timeZone);
