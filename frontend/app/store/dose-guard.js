// What the store holds to for the medication record (the administrations),
// whoever writes it, in every role:
// - a dose's record is added, never changed or deleted; a mistake is put
//   right by a correction, a further record naming the one it corrects and
//   why (rules/dose-records.js);
// - who gave or skipped a dose is the one who wrote its record: the name it
//   shows is the store's (the user's name, or the phone's id), whatever
//   name the change carried;
// - a dose belongs to a time its order plans, or is an extra dose the order
//   allows (at most so many in one clinic day), marked as such; and doses
//   and corrections are recorded while the stay lasts, so the bill made at
//   discharge counts every dose given.
import { recordValidators } from '../rules/validate.js';
import { administrationId, plannedDoses, stayDosesPrefix } from '../rules/rounds.js';
import { correctionId, correctionOf, doseDay, extraDosesAllowed, isCorrection } from '../rules/dose-records.js';
import { StoreError } from './messages.js';

export const DOSE_KIND = 'administrations';

export const DOSE_TEXTS = Object.freeze({
  appendOnly: 'บันทึกการให้ยาแก้ไขหรือลบไม่ได้ ให้บันทึกการแก้ไขเป็นรายการใหม่พร้อมเหตุผล',
  notPlanned: 'เวลานี้ไม่อยู่ในแผนการให้ยาของคำสั่งนี้',
  noExtra: 'คำสั่งนี้ไม่ได้อนุญาตให้ให้ยาเพิ่มนอกเวลา หรือให้ครบจำนวนของวันนี้แล้ว',
  notInStay: 'สัตว์ตัวนี้ไม่ได้อยู่ในการรักษาแบบพักรักษาตัวแล้ว บันทึกการให้ยาไม่ได้',
  needReason: 'การแก้ไขบันทึกการให้ยาต้องมีเหตุผล',
});

const forbidden = (detail, text) => new StoreError('FORBIDDEN', detail, {}, text);
const bad = (detail) => new StoreError('BAD_REQUEST', detail);
const refusedDose = (detail, text) => new StoreError('CONSTRAINT', detail, {}, text);

// Further stores a dose's change reads for its checks.
export const doseStoresToCheck = (change) => (change.kind === DOSE_KIND ? ['admissions', 'orders'] : []);

function checkShape(next) {
  const checked = recordValidators[DOSE_KIND](next);
  if (checked.ok) return;
  const field = Object.keys(checked.errors)[0];
  throw bad(`${DOSE_KIND}.${field}: ${checked.errors[field].key}`);
}

// The name a dose record shows for the actor who writes it.
async function authorName(tx, actor) {
  if (actor.id.startsWith('device:')) return actor.id.slice('device:'.length);
  const user = await tx.objectStore('users').get(actor.id);
  return typeof user?.name === 'string' ? user.name : actor.id;
}

async function stayOf(tx, record) {
  const [admission, order] = await Promise.all([
    tx.objectStore('admissions').get(record.admissionId), tx.objectStore('orders').get(record.orderId),
  ]);
  if (!admission || admission.status !== 'in') throw refusedDose(`admission ${record.admissionId} is not in the ward`, DOSE_TEXTS.notInStay);
  if (!order || order.admissionId !== admission.id) throw bad(`order ${record.orderId} is not an order of admission ${admission.id}`);
  return { admission, order };
}

// A dose's own record: at a time its order plans, or an extra one it allows.
async function checkDose(tx, id, next) {
  if (id !== administrationId(next.admissionId, next.orderId, next.key)) throw bad('a dose record\'s id is its admission, order and key');
  if (next.key !== String(next.due)) throw bad('a dose\'s key is its time');
  if (next.corrects !== undefined || next.reason !== undefined) throw bad('only a correction names a record it corrects');
  const { order } = await stayOf(tx, next);
  if (next.extra === undefined || next.extra === false) {
    if (!plannedDoses(order, next.due, next.due + 1).some((d) => d.key === next.key)) {
      throw refusedDose(`order ${order.id} plans no dose at ${next.key}`, DOSE_TEXTS.notPlanned);
    }
    return;
  }
  if (next.extra !== true) throw bad('extra is true or false');
  if (next.skip) throw bad('an extra dose is recorded when it is given');
  const allowed = extraDosesAllowed(order);
  const inOrder = next.due >= order.start && (order.end === null || order.end === undefined || next.due < order.end);
  if (!allowed || !inOrder) throw refusedDose(`order ${order.id} allows no extra dose at ${next.key}`, DOSE_TEXTS.noExtra);
  const prefix = administrationId(next.admissionId, next.orderId, '');
  const same = await tx.objectStore(DOSE_KIND).getAll(IDBKeyRange.bound(prefix, prefix + '\uffff'));
  const day = doseDay(next.due);
  const taken = same.filter((a) => a.extra === true && !isCorrection(a) && doseDay(a.due) === day).length;
  if (taken >= allowed) throw refusedDose(`order ${order.id} allows ${allowed} extra doses a day`, DOSE_TEXTS.noExtra);
}

// A correction: of a dose's own record, numbered after the ones before it,
// about the same dose, with a reason.
async function checkCorrection(tx, id, next) {
  const doses = tx.objectStore(DOSE_KIND);
  const numbered = correctionOf(id);
  if (!numbered || numbered.doseId !== next.corrects || id !== correctionId(next.corrects, numbered.n)) {
    throw bad('a correction\'s id is the corrected record\'s id and its number');
  }
  const first = numbered.n === 1;
  const [dose, before] = await Promise.all([
    doses.get(next.corrects), first ? null : doses.getKey(correctionId(next.corrects, numbered.n - 1)),
  ]);
  if (!dose || isCorrection(dose)) throw new StoreError('NOT_FOUND', `no dose record ${next.corrects}`);
  if (!first && before === undefined) throw bad(`correction ${numbered.n - 1} of ${next.corrects} is not there`);
  for (const field of ['admissionId', 'orderId', 'key', 'due']) {
    if (next[field] !== dose[field]) throw bad(`a correction keeps the dose's ${field}`);
  }
  if ((next.extra ?? false) !== (dose.extra ?? false)) throw bad('a correction keeps whether the dose was extra');
  if (typeof next.reason !== 'string' || !next.reason.trim()) throw refusedDose('a correction says why', DOSE_TEXTS.needReason);
  await stayOf(tx, next);
}

/* Checks one change of a dose record inside the transaction `tx` and gives
   the record to store (`next` signed with its author's name); `existing`
   is the stored record or null, `next` null for a delete. Changes of other
   kinds pass as they are. */
export async function checkDoseChange(tx, actor, change, existing, next) {
  if (change.kind !== DOSE_KIND) return next;
  if (change.op !== 'put' || existing || !next) throw forbidden(`${DOSE_KIND} are added, never changed or deleted`, DOSE_TEXTS.appendOnly);
  const signed = { ...next, byName: await authorName(tx, actor) };
  checkShape(signed);
  if (!signed.id.startsWith(stayDosesPrefix(signed.admissionId))) throw bad('a dose record\'s id starts with its admission');
  if (isCorrection(signed)) await checkCorrection(tx, signed.id, signed);
  else await checkDose(tx, signed.id, signed);
  return signed;
}
