// Which request ids of paired phones the clinic PC's relay store forgets,
// on fake-indexeddb with a controlled clock.
import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { R } from '../relay/test-phone.mjs';
import { openRelayStore, SEEN_KEEP } from '../../frontend/app/remote/relay-store.js';

const DAY = 24 * 60 * 60 * 1000;

// Puts a value straight into the store's list of seen ids, as an older
// layout of the list left it.
const putRaw = (name, key, value) => new Promise((resolve, reject) => {
  const rq = indexedDB.open(name);
  rq.onerror = () => reject(rq.error);
  rq.onsuccess = () => {
    const db = rq.result;
    const tx = db.transaction('seen', 'readwrite');
    tx.objectStore('seen').put(value, key);
    tx.oncomplete = () => { db.close(); resolve(); };
    tx.onerror = () => reject(tx.error);
  };
});

test('pruning forgets pass-bound ids of phones without a live pass and inert ids older than the bound; lasting and old-layout ids stay', async () => {
  let clock = Date.parse('2026-12-17T03:00:00Z');
  const name = `relay-seen-${process.pid}`;
  const store = await openRelayStore({ name, remote: R, now: () => clock });
  try {
    const cases = [
      // [device, id, keep, remembered after pruning]
      ['PH-a', 'login', SEEN_KEEP.lasting, true],
      ['PH-a', 'write', SEEN_KEEP.pass, true], // PH-a still holds a pass
      ['PH-b', 'write', SEEN_KEEP.pass, false], // PH-b holds none
      ['PH-a', 'old-read', SEEN_KEEP.inert, false],
    ];
    for (const [dev, id, keep] of cases) assert.equal(await store.markSeen(dev, id, keep), true);
    await putRaw(name, 'PH-b|older-layout', clock);
    clock += DAY;
    assert.equal(await store.markSeen('PH-a', 'new-read', SEEN_KEEP.inert), true);
    const asked = [];
    const hasLivePass = (dev) => { asked.push(dev); return dev === 'PH-a'; };
    await store.pruneSeen({ hasLivePass, inertBefore: clock - DAY + 1 });
    assert.deepEqual(asked.sort(), ['PH-a', 'PH-b'], 'asked once per phone');
    for (const [dev, id, , remembered] of [...cases, ['PH-b', 'older-layout', null, true], ['PH-a', 'new-read', null, true]]) {
      assert.equal(await store.markSeen(dev, id, SEEN_KEEP.inert), !remembered, `${dev}|${id}`);
    }
    // A check of the passes that fails keeps everything it guards.
    await store.markSeen('PH-c', 'write', SEEN_KEEP.pass);
    await store.pruneSeen({ hasLivePass: () => { throw new Error('gone'); }, inertBefore: 0 });
    assert.equal(await store.markSeen('PH-c', 'write', SEEN_KEEP.pass), false);
  } finally {
    store.close();
  }
});
