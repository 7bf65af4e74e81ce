// The store's side of the rights: who is acting (resolved inside the
// transaction from the users store, so a user deactivated on another PC
// stops at once) and whether that actor may make a change.
import { MEDICAL_FIELDS, PHONE_SETTINGS_ID, RETIRING_KINDS, deleteRights, phoneMayWrite, phoneWritesAllowed, roleCan, writeRight } from '../rules/roles.js';
import { StoreError } from './messages.js';
import { isKeptMeta, keptFields } from './derived.js';

const forbidden = (detail) => new StoreError('FORBIDDEN', detail);

// A principal is null (nobody signed in), {userId}, {device} or {setup: true}.
export function principalProblem(p) {
  if (p === null || p === undefined) return null;
  if (typeof p !== 'object' || Array.isArray(p)) return 'a principal is an object';
  const keys = Object.keys(p);
  if (keys.length !== 1) return 'a principal names one of userId, device, setup';
  if (keys[0] === 'userId' || keys[0] === 'device') return typeof p[keys[0]] === 'string' && p[keys[0]] !== '' ? null : `${keys[0]} is a non-empty text`;
  if (keys[0] === 'setup') return p.setup === true ? null : 'setup is true';
  return 'a principal names one of userId, device, setup';
}

/* The actor of `principal` in the transaction `tx` (which includes the
   users store): {id, role} with role null for a device and 'owner' for the
   setup principal, accepted only while there are no users at all. A device
   reads only, unless the clinic's phone settings (read in the same
   transaction, when it includes meta) let phones write: then `phoneWrites`
   is true. Refuses nobody, unknown and inactive users. */
export async function actorOf(tx, principal) {
  if (!principal) throw forbidden('nobody is signed in');
  if (principal.device) {
    const settings = tx.objectStoreNames.contains('meta') ? (await tx.objectStore('meta').get(PHONE_SETTINGS_ID))?.value : null;
    return { id: 'device:' + principal.device, role: null, phoneWrites: phoneWritesAllowed(settings) };
  }
  const users = tx.objectStore('users');
  if (principal.setup) {
    if ((await users.count()) > 0) throw forbidden('the clinic has users already');
    return { id: 'setup', role: 'owner', setup: true };
  }
  const user = await users.get(principal.userId);
  if (!user || user.active === false) throw forbidden('unknown or inactive user');
  return { id: user.id, role: user.role };
}

// What sign-in keeps in a user record; a new PIN resets it (see the store).
const USER_KEPT = Object.freeze(['failedPins', 'lockedUntil']);

const blank = (v) => v === undefined || v === null || v === '' || v === 0;
const sameValue = (a, b) => JSON.stringify(a ?? '') === JSON.stringify(b ?? '');

// The fields a change names: null for a put (its whole record).
const namedFields = (change) => (change.op === 'patch' ? [...Object.keys(change.set ?? {}), ...Object.keys(change.add ?? {})] : null);

// Refuses a write (the change, of the record kind/id) the actor may not make
// at all (checked before anything about the record is looked at).
export function checkRight(actor, kind, id, change) {
  if (!actor.role) {
    if (actor.phoneWrites && phoneMayWrite(kind, change.op, namedFields(change))) return;
    throw forbidden(actor.phoneWrites ? `a phone may not ${change.op} ${kind}` : 'this caller only reads');
  }
  if (kind === 'meta' && isKeptMeta(id)) throw forbidden(`meta ${id} is kept by the store`);
  if (actor.setup && !(kind === 'users' || (kind === 'meta' && id === 'clinic'))) throw forbidden('setup creates the clinic and its owner only');
  const rights = change.op === 'delete' ? deleteRights(kind, id) : [writeRight(kind, id)];
  for (const right of rights) if (!roleCan(actor.role, right)) throw forbidden(`${kind} needs ${right}`);
}

// A phone adds records; it never writes over one (see phoneMayWrite).
export function checkPutOver(actor, existing) {
  if (!actor.role && existing) throw forbidden('a phone only adds records');
}

/* Refuses a change of fields the actor may not make. `next` is the record
   as it would be stored (null for a delete), `existing` the stored one or
   null, `given` the fields the change names (a put's record, a patch's set
   and what its add makes). */
export function checkFields(actor, kind, existing, next, given) {
  if (actor.setup && kind === 'users' && next?.role !== 'owner') throw forbidden('setup creates the clinic\'s owner');
  for (const field of kind === 'users' ? USER_KEPT : keptFields(kind)) {
    if (Object.hasOwn(given, field) && !blank(given[field]) && !sameValue(given[field], existing?.[field])) {
      throw forbidden(`${kind}.${field} is kept by the store`);
    }
  }
  if (RETIRING_KINDS.includes(kind) && !!existing?.retired !== !!next?.retired && next && !roleCan(actor.role, 'records.delete')) {
    throw forbidden(`retiring ${kind} needs records.delete`);
  }
  for (const field of MEDICAL_FIELDS[kind] ?? []) {
    if (!sameValue(existing?.[field], next?.[field]) && !roleCan(actor.role, 'medical.edit')) {
      throw forbidden(`${kind}.${field} is a medical record`);
    }
  }
}
