// Who may do what: the clinic's roles and one table of rights, used by the
// store (which refuses what a role may not do) and by the screens (which
// show only what the signed-in user may do). Pure: no store access here.

export const ROLES = Object.freeze(['owner', 'vet', 'nurse', 'cashier']);

// Medical records (visits, vaccinations, allergies, chronic diseases) are
// written only by veterinarians and the clinic owner; users, the clinic's
// settings, backups, restoring and installing an update are the owner's.
// Selling (bills, payments, held carts, the day's close) is the front desk's
// and the veterinarians'; receiving and adjusting stock is the owner's and
// the veterinarians' (they handle the medicines); the catalogue and its
// prices, and voiding a bill, are the owner's. Deleting a record is a right
// of its own, the owner's: editing a kind never includes deleting from it.
const RIGHTS = Object.freeze({
  owner: ['medical.edit', 'records.edit', 'records.delete', 'users.manage', 'settings.edit', 'sales', 'stock', 'catalog.edit', 'bills.void',
    'backups.manage', 'updates.install'],
  vet: ['medical.edit', 'records.edit', 'sales', 'stock'],
  nurse: ['records.edit'],
  cashier: ['records.edit', 'sales'],
});

export const roleCan = (role, right) => Object.hasOwn(RIGHTS, role) && RIGHTS[role].includes(right);

// Kinds whose every field is a medical record (an in-patient's treatment
// orders among them: nurses record the doses, they do not write orders).
export const MEDICAL_KINDS = Object.freeze(['visits', 'vaccines', 'orders']);

// Fields of other kinds that are medical records: admitting a pet with its
// diagnosis and discharging it are the veterinarian's; moving it to another
// cage is not.
export const MEDICAL_FIELDS = Object.freeze({
  pets: Object.freeze(['allergies', 'chronic']),
  admissions: Object.freeze(['reason', 'diagnosis', 'status']),
});

// Meta records every role writes as part of its work: the log of the
// automatic daily backup and the marks of rows an import brought in.
const WORK_META = (id) => id === 'backupLog' || id.startsWith('import:');

// Kinds of the point of sale and the stock, and the right a write of each needs.
const SALE_RIGHTS = Object.freeze({
  products: 'catalog.edit',
  lots: 'stock',
  movements: 'sales',
  bills: 'sales',
  payments: 'sales',
  heldCarts: 'sales',
  dayCloses: 'sales',
});

// Movement types a sale (or its void) writes; the others are stock work.
const SALE_MOVEMENTS = Object.freeze(['sold', 'returned']);

/* The right a movement record needs: a sale's own movements (with its bill)
   the seller's, receiving, adjusting and expiring stock the 'stock' right. */
export const movementRight = (m) => (SALE_MOVEMENTS.includes(m?.type) && typeof m?.billId === 'string' && m.billId ? 'sales' : 'stock');

/* The right a bill's change needs: voiding it is the owner's ('bills.void'),
   anything else the seller's. */
export const billRight = (existing, next) => (next?.status === 'void' && existing?.status !== 'void' ? 'bills.void' : 'sales');

// The right a write (put, patch or delete) of the record kind/id needs.
export function writeRight(kind, id = '') {
  if (Object.hasOwn(SALE_RIGHTS, kind)) return SALE_RIGHTS[kind];
  if (kind === 'users') return 'users.manage';
  if (kind === 'cages') return 'settings.edit';
  if (kind === 'meta') return WORK_META(String(id)) ? 'records.edit' : 'settings.edit';
  if (MEDICAL_KINDS.includes(kind)) return 'medical.edit';
  return 'records.edit';
}

// A record others refer to is never deleted: it is retired (`retired`
// true), hidden from the lists and the search and kept. Retiring, and
// bringing back, takes the same right as deleting.
export const RETIRING_KINDS = Object.freeze(['owners', 'pets']);

// Kinds whose records are taken away as part of the day's work by whoever
// writes them: a held cart resumed at the till, a reminder's done mark undone.
const WORK_DELETES = Object.freeze(['heldCarts', 'reminderMarks']);

/* The right a delete of the record kind/id needs: 'records.delete', beside
   the kind's own write right, except for the work records above. */
export const deleteRights = (kind, id = '') => (WORK_DELETES.includes(kind)
  ? [writeRight(kind, id)] : [writeRight(kind, id), 'records.delete']);

// Phones on the clinic LAN act as their device and only read, unless the
// clinic switched phone use on and allowed phones to write (meta "phones":
// {on, write, ...}). Then a phone may make exactly the writes of its screens:
// record a treatment (with the pet's last weight), a vaccination and an
// appointment, mark an in-patient dose, and call a queue entry in or finish
// it. New records only: a phone never rewrites or deletes one.
export const PHONE_SETTINGS_ID = 'phones';
export const phoneWritesAllowed = (settings) => settings?.on === true && settings?.write === true;

const PHONE_WRITES = Object.freeze({
  visits: Object.freeze({ put: null }),
  vaccines: Object.freeze({ put: null }),
  appointments: Object.freeze({ put: null }),
  administrations: Object.freeze({ put: null }),
  queue: Object.freeze({ patch: Object.freeze(['status', 'calledAt', 'doneAt']) }),
  pets: Object.freeze({ patch: Object.freeze(['weightKg']) }),
});

// Whether a phone allowed to write may make the change op ('put', 'patch',
// 'delete') of kind naming these fields (null: a put's whole new record).
export function phoneMayWrite(kind, op, fields = null) {
  const ops = Object.hasOwn(PHONE_WRITES, kind) ? PHONE_WRITES[kind] : null;
  if (!ops || !Object.hasOwn(ops, op)) return false;
  const allowed = ops[op];
  return allowed === null || (Array.isArray(fields) && fields.every((f) => allowed.includes(f)));
}
