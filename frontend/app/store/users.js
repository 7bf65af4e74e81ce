// Users and signing in: the user list shown before anyone signs in, the
// check of a PIN (counted, and locking a user after too many wrong ones on
// every PC at once), and a new PIN set by the owner or the user.

import { StoreError } from './messages.js';
import { actorOf } from './rights.js';
import { hashPin, isLocked, isValidPin, registerPinAttempt, verifyPin, PIN_FAILURES_BEFORE_LOCK } from '../rules/pin.js';
import { bad, deepEqual, inTransaction, isId, withoutPin } from './basics.js';

// The users' calls over the database `db`; `observe` is told of a user's
// write before it is made, `notify` once a new PIN is stored.
export function openUsers({ db, now, pinIterations, observe, notify }) {
  // Every user, inactive ones too, without PIN digests (the user picker
  // shows them before anyone has signed in).
  async function listUsers() {
    return (await db.getAll('users')).map(withoutPin);
  }

  /* Checks a user's PIN. The PIN is checked against the digest read first
     (hashing cannot run inside a transaction); the attempt is then counted
     in one transaction on the user's stored record as it is by then, so
     wrong PINs typed at once on several PCs all count, and five in a row
     lock the user for 15 minutes everywhere. */
  async function signIn(userId, pin) {
    if (!isId(userId)) throw bad('userId is a non-empty text');
    const first = await db.get('users', userId);
    if (!first || first.active === false) throw new StoreError('NOT_FOUND', 'no such active user');
    if (isLocked(first, now())) throw new StoreError('LOCKED', 'locked', lockData(first));
    const ok = await verifyPin(typeof pin === 'string' ? pin : '', first.pin);
    const tx = db.transaction('users', 'readwrite');
    const { user, valid, at } = await inTransaction(tx, async () => {
      let user = await tx.store.get(userId);
      if (!user || user.active === false) throw new StoreError('NOT_FOUND', 'no such active user');
      const at = now();
      if (isLocked(user, at)) throw new StoreError('LOCKED', 'locked', lockData(user));
      // A PIN changed meanwhile was not the one checked.
      const valid = ok && deepEqual(user.pin, first.pin);
      const next = registerPinAttempt(user, valid, at);
      if (next.failedPins !== (user.failedPins ?? 0) || next.lockedUntil !== (user.lockedUntil ?? 0)) {
        observe('users', userId, user);
        user = { ...user, ...next, rev: (user.rev ?? 0) + 1, updated: at };
        await tx.store.put(user);
      }
      return { user, valid, at };
    });
    if (!valid) {
      if (isLocked(user, at)) throw new StoreError('LOCKED', 'locked', lockData(user));
      throw new StoreError('BAD_PIN', 'wrong PIN', { left: PIN_FAILURES_BEFORE_LOCK - user.failedPins });
    }
    return { user: withoutPin(user) };
  }

  const lockData = (user) => ({ lockedUntil: user.lockedUntil, minutes: Math.max(1, Math.ceil((user.lockedUntil - now()) / 60000)) });

  // A new PIN for a user: the clinic owner's, or the user's own.
  async function setPin(principal, userId, pin) {
    if (!isId(userId)) throw bad('userId is a non-empty text');
    if (!isValidPin(pin)) throw bad('a PIN is 4 to 8 digits');
    const digest = await hashPin(pin, { iterations: pinIterations });
    const tx = db.transaction('users', 'readwrite');
    await inTransaction(tx, async () => {
      const actor = await actorOf(tx, principal);
      if (!(actor.role === 'owner' || (actor.id === userId && actor.role))) throw new StoreError('FORBIDDEN', 'another user\'s PIN');
      const user = await tx.store.get(userId);
      if (!user) throw new StoreError('NOT_FOUND', `users ${userId}`);
      observe('users', userId, user);
      const t = now();
      await tx.store.put({ ...user, pin: digest, failedPins: 0, lockedUntil: 0, rev: (user.rev ?? 0) + 1, updated: t, by: actor.id });
    });
    notify([{ kind: 'users', id: userId, op: 'put' }]);
    return {};
  }

  return { listUsers, signIn, setPin };
}
