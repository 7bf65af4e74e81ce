// The look-up behind the search boxes: one at a time, started at once, the
// latest text next, and only an answer for the latest text shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { latestOnly } from '../../frontend/app/lib/latest-only.js';

// A find whose answers the test gives by hand, in any order.
function handFind() {
  const asked = [];
  const find = (query) => new Promise((resolve, reject) => asked.push({ query, resolve, reject }));
  return { asked, find };
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

test('keys typed during a look-up are looked up once it ends, as the latest text only; stale answers are dropped', async () => {
  const { asked, find } = handFind();
  const shown = [];
  const look = latestOnly(find, (query, answer) => shown.push([query, answer]));
  look('ส');
  look('สม');
  look('สมช');
  assert.deepEqual(asked.map((a) => a.query), ['ส'], 'the first starts at once, the others wait');
  asked[0].resolve('for ส');
  await settle();
  assert.deepEqual(shown, [], 'the answer for an older text is not shown');
  assert.deepEqual(asked.map((a) => a.query), ['ส', 'สมช'], 'only the latest text is looked up next');
  asked[1].resolve('for สมช');
  await settle();
  assert.deepEqual(shown, [['สมช', 'for สมช']]);

  // idle again: the next key starts at once
  look('สมชา');
  assert.equal(asked.length, 3);
  asked[2].resolve('for สมชา');
  await settle();
  assert.deepEqual(shown.at(-1), ['สมชา', 'for สมชา']);
});

test('a cleared box drops what runs and waits; a failed look-up for an older text does not stop the latest', async () => {
  const { asked, find } = handFind();
  const shown = [];
  const look = latestOnly(find, (query) => shown.push(query));
  look('a');
  look('ab');
  look.cancel();
  asked[0].resolve('x');
  await settle();
  assert.deepEqual(shown, []);
  assert.equal(asked.length, 1, 'nothing waits after a clear');

  const failing = look('b');
  look('bc');
  asked[1].reject(new Error('store closed'));
  await settle();
  assert.equal(asked[2].query, 'bc');
  asked[2].resolve('y');
  await failing;
  assert.deepEqual(shown, ['bc']);

  const latestFails = look('c');
  asked[3].reject(new Error('refused'));
  await assert.rejects(latestFails, /refused/);
  look('cd');
  assert.equal(asked[4].query, 'cd', 'a failure leaves the box able to look up again');
});
