import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  hashPin, verifyPin, isValidPin, registerPinAttempt, isLocked, lockRemainingMs,
  PIN_ITERATIONS, PIN_LOCK_MS,
} from '../../frontend/app/rules/pin.js';

const FAST = { iterations: 1000 };

test('isValidPin takes 4 to 8 ASCII digits only', () => {
  for (const pin of ['1234', '00000000', '9876543']) assert.equal(isValidPin(pin), true, pin);
  for (const pin of ['123', '123456789', '12a4', ' 1234', '1234 ', '๑๒๓๔', '', 1234, null, '12.4']) {
    assert.equal(isValidPin(pin), false, String(pin));
  }
});

test('a PIN digest record verifies the right PIN only', async () => {
  const record = await hashPin('4821', FAST);
  assert.deepEqual(Object.keys(record).sort(), ['digest', 'iterations', 'salt']);
  assert.equal(record.iterations, 1000);
  assert.equal(atob(record.salt).length, 16);
  assert.equal(atob(record.digest).length, 32);
  assert.ok(!JSON.stringify(record).includes('4821'));
  assert.equal(await verifyPin('4821', record), true);
  for (const wrong of ['4822', '48210', '1284', 'abcd', '']) assert.equal(await verifyPin(wrong, record), false, wrong);
});

test('salts are random, and a given salt reproduces the digest', async () => {
  const a = await hashPin('1234', FAST);
  const b = await hashPin('1234', FAST);
  assert.notEqual(a.salt, b.salt);
  assert.notEqual(a.digest, b.digest);
  const salt = new Uint8Array(16).fill(7);
  const c = await hashPin('1234', { ...FAST, salt });
  const d = await hashPin('1234', { ...FAST, salt });
  assert.equal(c.digest, d.digest);
  assert.equal(c.salt, btoa(String.fromCharCode(...salt)));
});

test('the default work factor is used when none is given', async () => {
  const record = await hashPin('123456');
  assert.equal(record.iterations, PIN_ITERATIONS);
  assert.equal(PIN_ITERATIONS, 210000);
  assert.equal(await verifyPin('123456', record), true);
});

test('a damaged digest record never verifies and never throws', async () => {
  const good = await hashPin('1234', FAST);
  const damaged = [
    null, {}, 'x', { ...good, salt: '%%%' }, { ...good, digest: '' }, { ...good, digest: btoa('short') },
    { ...good, iterations: 0 }, { ...good, iterations: 1e12 }, { ...good, iterations: '1000' },
    { ...good, iterations: 1001 },
  ];
  for (const record of damaged) assert.equal(await verifyPin('1234', record), false, JSON.stringify(record));
  await assert.rejects(hashPin('12'), RangeError);
  await assert.rejects(hashPin('1234', { iterations: 0 }), RangeError);
});

test('five wrong PINs lock for 15 minutes; a right one resets the count', () => {
  const t0 = 1_800_000_000_000;
  let state = { failedPins: 0, lockedUntil: 0 };
  for (let i = 1; i <= 4; i++) {
    state = registerPinAttempt(state, false, t0 + i);
    assert.deepEqual(state, { failedPins: i, lockedUntil: 0 });
    assert.equal(isLocked(state, t0 + i), false);
  }
  state = registerPinAttempt(state, false, t0 + 5);
  assert.deepEqual(state, { failedPins: 0, lockedUntil: t0 + 5 + PIN_LOCK_MS });
  assert.equal(PIN_LOCK_MS, 15 * 60 * 1000);
  assert.equal(isLocked(state, t0 + 6), true);
  assert.equal(lockRemainingMs(state, t0 + 5), PIN_LOCK_MS);

  // While locked even the right PIN changes nothing.
  assert.deepEqual(registerPinAttempt(state, true, t0 + 60_000), state);
  assert.deepEqual(registerPinAttempt(state, false, t0 + 60_000), state);

  const end = state.lockedUntil;
  assert.equal(isLocked(state, end - 1), true);
  assert.equal(isLocked(state, end), false);
  assert.equal(lockRemainingMs(state, end + 10), 0);
  const after = registerPinAttempt(state, false, end);
  assert.deepEqual(after, { failedPins: 1, lockedUntil: 0 });

  let again = { failedPins: 3, lockedUntil: 0 };
  again = registerPinAttempt(again, true, t0);
  assert.deepEqual(again, { failedPins: 0, lockedUntil: 0 });
});

test('a missing or damaged lock state counts as unlocked with no failures', () => {
  for (const state of [undefined, null, {}, { failedPins: -3, lockedUntil: 'x' }]) {
    assert.equal(isLocked(state, 1000), false);
    assert.deepEqual(registerPinAttempt(state, false, 1000), { failedPins: 1, lockedUntil: 0 });
  }
});
