/*
 * User PINs. A PIN is kept only as a salted PBKDF2-SHA-256 digest made with
 * WebCrypto, never in the clear. Wrong PINs are counted per user: five in a
 * row lock that user's PIN entry for 15 minutes.
 */

export const PIN_ITERATIONS = 210000;
export const PIN_SALT_BYTES = 16;
export const PIN_DIGEST_BITS = 256;
export const PIN_FAILURES_BEFORE_LOCK = 5;
export const PIN_LOCK_MS = 15 * 60 * 1000;

/* Highest iteration count a stored record may ask for: a damaged record must
   not make one check run for minutes. */
const MAX_ITERATIONS = 10000000;

const PIN_PATTERN = /^[0-9]{4,8}$/;

function subtle() {
  const s = globalThis.crypto && globalThis.crypto.subtle;
  if (!s) throw new Error('WebCrypto is not available (the page must run in a secure context)');
  return s;
}

function toBase64(bytes) {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

// True when pin is a text of 4 to 8 digits (0-9).
export function isValidPin(pin) {
  return typeof pin === 'string' && PIN_PATTERN.test(pin);
}

async function derive(pin, salt, iterations) {
  const key = await subtle().importKey('raw', new TextEncoder().encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await subtle().deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations }, key, PIN_DIGEST_BITS);
  return new Uint8Array(bits);
}

/* Digest record of a PIN: Promise of {salt, iterations, digest} (salt and
   digest in base64); salt (bytes) and iterations may be given, otherwise a
   fresh random 16-byte salt and PIN_ITERATIONS. Rejects an invalid PIN. */
export async function hashPin(pin, { iterations = PIN_ITERATIONS, salt } = {}) {
  if (!isValidPin(pin)) throw new RangeError('hashPin: a PIN is 4 to 8 digits');
  if (!Number.isSafeInteger(iterations) || iterations < 1 || iterations > MAX_ITERATIONS) {
    throw new RangeError('hashPin: bad iteration count');
  }
  const saltBytes = salt ? new Uint8Array(salt) : globalThis.crypto.getRandomValues(new Uint8Array(PIN_SALT_BYTES));
  if (saltBytes.length < 8) throw new RangeError('hashPin: the salt is too short');
  const digest = await derive(pin, saltBytes, iterations);
  return { salt: toBase64(saltBytes), iterations, digest: toBase64(digest) };
}

/* Equality of two byte arrays in time that depends only on their length,
   so a wrong PIN does not reveal how many leading digest bytes matched. */
function sameBytes(a, b) {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}

/* Promise of true when pin matches the digest record; false for a wrong PIN,
   an invalid PIN text or a damaged record. */
export async function verifyPin(pin, record) {
  if (!isValidPin(pin) || !record || typeof record !== 'object') return false;
  const { iterations } = record;
  if (!Number.isSafeInteger(iterations) || iterations < 1 || iterations > MAX_ITERATIONS) return false;
  const salt = fromBase64(record.salt);
  const expected = fromBase64(record.digest);
  if (!salt || !expected || expected.length !== PIN_DIGEST_BITS / 8) return false;
  const actual = await derive(pin, salt, iterations);
  return sameBytes(actual, expected);
}

function lockState(userState) {
  const failedPins = Number.isSafeInteger(userState && userState.failedPins) && userState.failedPins > 0
    ? userState.failedPins : 0;
  const lockedUntil = Number.isFinite(userState && userState.lockedUntil) && userState.lockedUntil > 0
    ? userState.lockedUntil : 0;
  return { failedPins, lockedUntil };
}

// True while the user's PIN entry is locked at instant now (ms).
export function isLocked(userState, now) {
  return now < lockState(userState).lockedUntil;
}

// Milliseconds until the lock ends at instant now (0 when not locked).
export function lockRemainingMs(userState, now) {
  return Math.max(0, lockState(userState).lockedUntil - now);
}

/* The user's new {failedPins, lockedUntil} after a PIN attempt at now (ms):
   a right PIN resets both; a wrong one counts, and the fifth wrong one in a
   row locks for PIN_LOCK_MS and starts the count again. While locked nothing
   changes, whatever was typed: the caller must not even check a PIN then. */
export function registerPinAttempt(userState, ok, now) {
  const state = lockState(userState);
  if (now < state.lockedUntil) return state;
  if (ok) return { failedPins: 0, lockedUntil: 0 };
  const failedPins = state.failedPins + 1;
  if (failedPins >= PIN_FAILURES_BEFORE_LOCK) return { failedPins: 0, lockedUntil: now + PIN_LOCK_MS };
  return { failedPins, lockedUntil: 0 };
}
