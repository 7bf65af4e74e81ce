// The signed-in user and what each role may do. The store stamps every
// change with this user's id.

export const ROLES = Object.freeze(['owner', 'vet', 'nurse', 'cashier']);

// Rights by role. Medical records (visits, allergies, chronic diseases,
// vaccinations) are changed only by veterinarians and the clinic owner.
const RIGHTS = {
  owner: ['medical.edit', 'records.edit', 'users.manage', 'settings.edit', 'sales', 'backups'],
  vet: ['medical.edit', 'records.edit', 'sales'],
  nurse: ['records.edit'],
  cashier: ['records.edit', 'sales'],
};

let user = null;

export const currentUser = () => user;

export function can(right) {
  return !!user && (RIGHTS[user.role] || []).includes(right);
}

export async function signIn(record) {
  user = { id: record.id, name: record.name, role: record.role };
  await globalThis.QelStore.setActor(record.id);
}

export async function signOut() {
  user = null;
  await globalThis.QelStore.setActor('');
}
