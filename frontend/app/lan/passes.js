// Edit passes: what lets a paired phone outside the clinic write. A user
// types their PIN on the phone (m.login); the PIN is checked by the store's
// signIn, which counts wrong ones on the user's record (five in a row lock
// the user for 15 minutes on every PC). A correct PIN of a user who may edit
// medical records gives a pass of 32 random bytes (made as the LAN tokens
// are), bound to that phone's device; it ends with the phone's m.logout, after 15
// minutes without use, or when the phone is revoked or may no longer edit
// from outside. Passes live in this page's memory only: a restart of the
// program ends them all, and the phones ask for the PIN again.
import { roleCan } from '../rules/roles.js';
import { isValidPin } from '../rules/pin.js';
import { newLanToken } from '../rules/phone-settings.js';

export const PASS_IDLE_MS = 15 * 60 * 1000;

class PassRefusal extends Error {
  constructor(reason) {
    super(reason);
    this.reason = reason;
  }
}

const activeUsers = async (store) => (await store.listUsers()).filter((u) => u.active !== false);

/* A set of passes with its own clock (`now`, Unix ms) and random source.
   `store` arguments are the store's public half acting for the phone's
   device. Refusals are thrown as {reason} (see passRefusal). */
export function createPasses({ now = () => Date.now(), randomBytes = (n) => crypto.getRandomValues(new Uint8Array(n)) } = {}) {
  // pass text -> {device, userId, name, lastUsed}
  const passes = new Map();

  const idle = (held, at) => at - held.lastUsed > PASS_IDLE_MS;

  // The pass's holder when `pass` is a live pass of `device` (and counts as
  // a use of it), else null; an expired pass is dropped.
  function use(device, pass) {
    if (typeof pass !== 'string' || pass === '') return null;
    const held = passes.get(pass);
    if (!held || held.device !== device) return null;
    const at = now();
    if (idle(held, at)) {
      passes.delete(pass);
      return null;
    }
    held.lastUsed = at;
    return held;
  }

  // Whether `device` holds a live pass (not counted as a use). An ended pass
  // never lives again and a new one is never a text seen before.
  function hasLive(device) {
    const at = now();
    for (const held of passes.values()) if (held.device === device && !idle(held, at)) return true;
    return false;
  }

  /* Checks the PIN of `userId` (empty: the clinic's owner) for `device`,
     whose editing from outside the clinic is `allowed`: a new pass, or a
     refusal REMOTE_VIEW_ONLY, BAD_INPUT, NEED_PIN_SETUP, NOT_FOUND, BAD_PIN,
     LOCKED or NO_PERMISSION. */
  async function login(store, { device, pin, userId, allowed }) {
    if (!allowed) throw new PassRefusal('REMOTE_VIEW_ONLY');
    if (typeof pin !== 'string' || !isValidPin(pin.trim()) || (userId !== undefined && typeof userId !== 'string')) {
      throw new PassRefusal('BAD_INPUT');
    }
    const users = await activeUsers(store);
    if (users.length === 0) throw new PassRefusal('NEED_PIN_SETUP');
    const chosen = userId ? users.find((u) => u.id === userId) : users.find((u) => u.role === 'owner');
    if (!chosen) throw new PassRefusal('NOT_FOUND');
    let user;
    try {
      ({ user } = await store.signIn(chosen.id, pin.trim()));
    } catch (err) {
      if (['BAD_PIN', 'LOCKED', 'NOT_FOUND'].includes(err?.code)) throw new PassRefusal(err.code);
      throw err;
    }
    if (!roleCan(user.role, 'medical.edit')) throw new PassRefusal('NO_PERMISSION');
    const pass = newLanToken(randomBytes);
    passes.set(pass, { device, userId: user.id, name: user.name, lastUsed: now() });
    return pass;
  }

  // Ends every pass of `device`.
  function revoke(device) {
    for (const [pass, held] of passes) if (held.device === device) passes.delete(pass);
  }

  /* A phone's logout. The phone page drops its pass before it sends m.logout,
     so the request carries none: the request itself, opened with that
     phone's device key, says which phone logs out, and all its passes end. */
  const logout = (device) => revoke(device);

  /* The edit state a remote phone's view carries: {allowed, ready, login,
     who, users}; `holder` is what use() gave for the request's pass. */
  async function remoteCaps(store, holder, allowed) {
    const users = await activeUsers(store);
    return {
      allowed: allowed === true,
      ready: users.length > 0,
      login: holder !== null,
      who: holder ? holder.name : '',
      users: users.map((u) => ({ id: u.id, name: u.name })),
    };
  }

  return { use, hasLive, login, logout, revoke, remoteCaps };
}

// The refusal's reason code, or null when `err` is no refusal of a pass.
export const passRefusal = (err) => (err instanceof PassRefusal ? err.reason : null);

// The page's one set of passes.
export const passes = createPasses();

// Ends every edit pass of a phone (revoking the phone ends its passes).
export const revokePasses = (device) => passes.revoke(device);

// Whether a phone holds a live edit pass.
export const hasLivePass = (device) => passes.hasLive(device);
