/* What the ward last read, kept between reads of the ward so that a ward
   that has not changed is not read again, and one that has reads only what
   changed: its cages and admitted stays, the orders and pets of each stay,
   and the ids of the doses recorded in it. Reading a stay's orders through
   their index and its doses' ids are the dearest parts of the ward's reads;
   the cages and admissions are a round with the database of their own.

   Sound only where every change set of the records is told to forget(): the
   store of this PC's own database tells each one made through it (this PC's
   screens, the phones, the clinic's other PCs) and a restore. A change of
   cages or admissions forgets both (and so does one of the users: a read of
   the store checks its reader, the memory does not); a change of orders or
   pets forgets that kind whole; a dose's record put or deleted forgets the
   doses of every stay whose prefix its id starts with (the stays a prefix
   read would find it in). What a read started before a change brings back
   is not kept.

   Every forgetting that touches the ward moves the memory's generation on:
   two reads whose requests all ran within one generation saw the same
   ward. */
import { stayDosesPrefix } from '../rules/rounds.js';

// The kinds whose change forgets the cages and admitted stays.
const WARD_KINDS = ['cages', 'admissions', 'users'];

export function wardMemory() {
  let generation = 0;
  let ordersByStay = new Map(); // admissionId -> every order of that stay
  let pets = new Map(); // petId -> pet
  let dosesByStay = new Map(); // admissionId -> ids of the doses under its prefix
  let stays = null; // {cages, admissions}: every cage and every stay admitted
  let last = null; // {generation, ward}: the ward as loadWard last gave it

  return {
    // touched: the store's list of changes [{kind, id, op}]; a restore is op 'replace'.
    forget(touched) {
      const kept = ['orders', 'pets', 'administrations', ...WARD_KINDS];
      if (!touched.some((c) => c.op === 'replace' || kept.includes(c.kind))) return;
      generation++;
      if (touched.some((c) => c.op === 'replace' || WARD_KINDS.includes(c.kind))) stays = null;
      if (touched.some((c) => c.op === 'replace')) {
        ordersByStay = new Map();
        pets = new Map();
        dosesByStay = new Map();
        return;
      }
      if (touched.some((c) => c.kind === 'orders')) ordersByStay = new Map();
      if (touched.some((c) => c.kind === 'pets')) pets = new Map();
      for (const c of touched) {
        if (c.kind !== 'administrations') continue;
        for (const stay of dosesByStay.keys()) {
          if (String(c.id).startsWith(stayDosesPrefix(stay))) dosesByStay.delete(stay);
        }
      }
    },
    // Only what `stays` (the admissions in the ward now) need stays kept.
    retain(stays) {
      const ids = new Set(stays.map((a) => a.id));
      const petIds = new Set(stays.map((a) => a.petId));
      for (const id of ordersByStay.keys()) if (!ids.has(id)) ordersByStay.delete(id);
      for (const id of dosesByStay.keys()) if (!ids.has(id)) dosesByStay.delete(id);
      for (const id of pets.keys()) if (!petIds.has(id)) pets.delete(id);
    },
    // Taken before a read: keep() stores its answers only if nothing was told meanwhile.
    mark: () => generation,
    // The ward a read gave whose every request ran within this generation, or undefined.
    lastWard: () => (last?.generation === generation ? last.ward : undefined),
    keepLastWard(mark, ward) {
      if (mark === generation) last = { generation, ward };
    },
    // The cages and admitted stays ({cages, admissions}), or undefined.
    ward: () => stays ?? undefined,
    // The cages and admitted stays of a read started at `mark`, all of them (none cut by a limit).
    keepWard(mark, ward) {
      if (mark === generation) stays = ward;
    },
    ordersOf: (admissionId) => ordersByStay.get(admissionId),
    pet: (petId) => pets.get(petId),
    dosesOf: (admissionId) => dosesByStay.get(admissionId),
    /* The answers of a read started at `mark`: the stays whose orders were
       read (all of them, none cut by a limit), the pets found, and the dose
       ids read per stay (Map admissionId -> ids). */
    keep(mark, { orderStays, orders, found, doses }) {
      if (mark !== generation) return;
      const own = new Map(orderStays.map((a) => [a.id, []]));
      for (const order of orders) own.get(order.admissionId)?.push(order);
      for (const [id, list] of own) ordersByStay.set(id, list);
      for (const pet of found) if (pet) pets.set(pet.id, pet);
      for (const [id, ids] of doses) dosesByStay.set(id, ids);
    },
  };
}
