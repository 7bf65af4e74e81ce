// What runs in the background (a backup) gives way to the store's calls:
// it waits while any call runs and a moment after, but never for ever, and
// counting a call changes nothing of what the call gives.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callTracker } from '../../frontend/app/store/give-way.js';
import { openTestStore, owner } from './lib/store-fixture.mjs';

const tick = () => new Promise((resolve) => { setTimeout(resolve, 0); });

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// The order in which `labels` settle.
function orderOf(labelled) {
  const order = [];
  return {
    order,
    all: Promise.all(Object.entries(labelled).map(([label, p]) => p.then(() => order.push(label), () => order.push(label)))),
  };
}

test('a step waits for every call in flight to end, and for the quiet after the last', async () => {
  const calls = callTracker({ quietMs: 15, mostMs: 60_000 });
  const first = deferred();
  const second = deferred();
  const a = calls.tracked(() => first.promise);
  const b = calls.tracked(() => second.promise);
  const seen = orderOf({ step: calls.giveWay(), a, b });
  for (let i = 0; i < 5; i++) await tick();
  assert.deepEqual(seen.order, [], 'nothing moves while both calls run');
  first.resolve('one');
  for (let i = 0; i < 5; i++) await tick();
  assert.deepEqual(seen.order, ['a'], 'one call still runs');
  second.reject(new Error('two'));
  await seen.all;
  assert.deepEqual(seen.order, ['a', 'b', 'step']);
});

test('a step under calls that never end still moves on; with no call it goes at the next task', async () => {
  const calls = callTracker({ quietMs: 15, mostMs: 30 });
  const idle = orderOf({ step: calls.giveWay(), now: Promise.resolve() });
  await idle.all;
  assert.deepEqual(idle.order, ['now', 'step'], 'a step never runs in the task that asked for it');
  calls.tracked(() => new Promise(() => {}));
  await calls.giveWay(); // resolves at all
});

test('a counted call gives what the call gives: its value, its failure, a failure thrown at once', async () => {
  const calls = callTracker({ quietMs: 0, mostMs: 60_000 });
  assert.equal(await calls.tracked(async () => 7), 7);
  await assert.rejects(calls.tracked(async () => { throw new Error('late'); }), /late/);
  await assert.rejects(calls.tracked(() => { throw new Error('at once'); }), /at once/);
  await calls.giveWay(); // every call above was counted out again
});

test('a snapshot beside a stream of saves gives way to them and still holds the records of its start', async () => {
  const store = await openTestStore();
  await store.commit(Array.from({ length: 20 }, (_, i) => ({ op: 'put', kind: 'owners', record: owner({ name: `เจ้าของ ${i}` }) })));
  const atStart = (await store.local.readPage('owners', null, { limit: 1e6 })).length;
  const snapshot = await store.local.exportSnapshot({ pageSize: 4 });
  const stream = (async () => {
    for (let i = 0; i < 25; i++) await store.commit([{ op: 'put', kind: 'owners', record: owner({ name: `ระหว่างสำรอง ${i}` }) }]);
  })();
  const seen = {};
  for await (const { kind, records } of snapshot.pages()) seen[kind] = (seen[kind] ?? 0) + records.length;
  await stream;
  assert.equal(await store.count('owners'), atStart + 25);
  assert.equal(seen.owners, atStart);
  for (const [kind, n] of Object.entries(snapshot.counts)) assert.equal(seen[kind] ?? 0, n, kind);
  await store.close();
});
