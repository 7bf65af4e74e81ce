// The signed-in user, the principal every store call acts under, and what
// the user's role may do (the rights table the store enforces as well).
import { roleCan } from '../rules/roles.js';

let user = null;

export const currentUser = () => user;

// Who the store sees acting: the signed-in user; before anyone signed in
// the setup principal, which the store accepts only while it holds no users
// at all (the first start creates the clinic and its owner with it).
export const principal = () => (user ? { userId: user.id } : { setup: true });

export function can(right) {
  return !!user && roleCan(user.role, right);
}

// `record` is the user the store's signIn gave back.
export async function signIn(record) {
  user = { id: record.id, name: record.name, role: record.role };
}

export async function signOut() {
  user = null;
}
