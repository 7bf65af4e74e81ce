// The store's memory of the change sets it has committed, by the id the
// device that composed each one gave it. A second PC or a phone whose
// answer was lost on the way (the main PC stopped between its commit and
// its reply, the network dropped) sends the same change set again under the
// same id: the store then answers with what it answered the first time and
// applies nothing again, so a retry never doubles a sale, a dose or an owner.
//
// Each id is kept with its answer in the same transaction as the change
// itself (a change set is either committed and remembered, or neither),
// in an object store of its own that is no record kind: it is in no backup
// and a restore starts it afresh. Ids are kept for days, long enough for
// any retry after a weekend, and at most MOST_KEPT of them.

export const CHANGE_SETS = 'changeSets';

// How long a committed change set's id is kept.
export const KEEP_MS = 4 * 24 * 60 * 60 * 1000;
// The most ids kept; the oldest go first.
export const MOST_KEPT = 10000;
// How many ids one commit forgets at most (the rest at the next ones).
const FORGET_AT_ONCE = 50;
// The kept ids are counted every this many remembered commits of this page.
const COUNT_EVERY = 64;

export { changeSetIdProblem, fingerprint } from '../rules/change-set-ids.js';

// The object store of the memory (an upgrade step of schema.js).
export function createChangeSetStore(db) {
  db.createObjectStore(CHANGE_SETS, { keyPath: 'id' }).createIndex('at', 'at');
}

/* The memory over the database `db`; a database opened at an older version
   (without the memory's store) remembers nothing. */
export function changeSetMemory(db) {
  const present = db.objectStoreNames.contains(CHANGE_SETS);
  let sinceCount = COUNT_EVERY; // count at the first remembered commit
  let owed = 0; // ids beyond MOST_KEPT still to forget

  return {
    // The stores a change set with an id adds to its transaction.
    scope: (id) => (present && id !== undefined ? [CHANGE_SETS] : []),
    // The entry kept for `id` in the transaction `tx` ({id, at, fingerprint, answer}), or undefined.
    recall(tx, id) {
      if (!present || id === undefined) return Promise.resolve(undefined);
      const request = tx.objectStore(CHANGE_SETS).get(id);
      request.catch(() => {});
      return request;
    },
    /* Keeps `id` with its answer in `tx`, and forgets ids kept too long or
       beyond MOST_KEPT. `write(request)` collects the transaction's writes. */
    async remember(tx, write, { id, at, print, answer }) {
      if (!present || id === undefined) return;
      const store = tx.objectStore(CHANGE_SETS);
      write(store.put({ id, at, fingerprint: print, answer }));
      if (++sinceCount >= COUNT_EVERY) {
        sinceCount = 0;
        owed = Math.max(0, (await store.count()) - MOST_KEPT);
      }
      let forgotten = 0;
      for (let c = await store.index('at').openCursor(); c && forgotten < FORGET_AT_ONCE; c = await c.continue()) {
        const expired = c.value.at < at - KEEP_MS;
        if (!expired && owed === 0) break;
        if (c.value.id === id) continue;
        write(c.delete());
        forgotten++;
        if (!expired) owed--;
      }
    },
  };
}
