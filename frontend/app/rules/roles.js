// Who may do what: the clinic's roles and one table of rights, used by the
// store (which refuses what a role may not do) and by the screens (which
// show only what the signed-in user may do). Pure: no store access here.

export const ROLES = Object.freeze(['owner', 'vet', 'nurse', 'cashier']);

// Medical records (visits, vaccinations, allergies, chronic diseases) are
// written only by veterinarians and the clinic owner; users, the clinic's
// settings, backups, restoring and installing an update are the owner's.
const RIGHTS = Object.freeze({
  owner: ['medical.edit', 'records.edit', 'users.manage', 'settings.edit', 'sales', 'backups.manage', 'updates.install'],
  vet: ['medical.edit', 'records.edit', 'sales'],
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

// The right a write (put, patch or delete) of the record kind/id needs.
export function writeRight(kind, id = '') {
  if (kind === 'users') return 'users.manage';
  if (kind === 'cages') return 'settings.edit';
  if (kind === 'meta') return WORK_META(String(id)) ? 'records.edit' : 'settings.edit';
  if (MEDICAL_KINDS.includes(kind)) return 'medical.edit';
  return 'records.edit';
}
