// A picture of every record as it stood at one moment, read a page at a time
// while people keep saving.
//
// The moment is a read-only transaction over every kind (it counts the
// records): transactions that write and were created before it are wholly in
// the picture, those created after it wait for it and are wholly outside.
// From the moment that transaction completes, the store's write observer
// keeps the first earlier state (pre-image) of each record a change set
// writes. Each page is then read in a transaction of its own and corrected
// with the pre-images of its key range: a record changed since the moment is
// given as it was, one created since is left out, one deleted since is put
// back. So a pet saved half-way through never appears without its owner, and
// nothing is held back from the people saving: each page is read only once
// the store's calls in flight have ended (giveWay), so that a save does not
// queue in the database behind it.
import { unwrap } from 'idb';

const keyOf = (kind, id) => `${kind}\u0000${id}`;
const byId = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/* Opens a snapshot of `kinds` in `db` (an idb database). observeWrites(fn)
   registers fn(kind, id, existingOrNull), called by every change set before
   it writes a record, and returns the function that stops it. skip(kind,
   record) leaves records out (the ones the store derives; only meta records
   are skipped, and by their id alone). giveWay() resolves when a page may
   be read. Resolves to
   {counts: {kind: n}, total, pages(): async iterable of {kind, records} in
   key order, close()}. */
export async function openSnapshot({ db, kinds, observeWrites, pageSize = 500, skip = () => false, giveWay = async () => {} }) {
  const before = new Map(); // kind -> Map(id -> record | null)
  for (const kind of kinds) before.set(kind, new Map());
  let started = false;
  const stop = observeWrites((kind, id, existing) => {
    // A record left out needs no earlier state (a bucket of the search
    // index is megabytes, copied in the middle of a save).
    if (!started || skip(kind, { id })) return;
    const seen = before.get(kind);
    if (seen && !seen.has(id)) seen.set(id, existing == null ? null : structuredClone(existing));
  });
  const counts = {};
  try {
    // The moment's transaction spans every kind: every change set waits for it.
    await giveWay();
    const tx = db.transaction(kinds, 'readonly');
    unwrap(tx).addEventListener('complete', () => { started = true; });
    await Promise.all(kinds.map(async (kind) => {
      const store = tx.objectStore(kind);
      // Only meta holds records that are skipped; they are told by their keys.
      counts[kind] = kind === 'meta'
        ? (await store.getAllKeys()).filter((id) => !skip(kind, { id })).length
        : await store.count();
    }));
    await tx.done;
  } catch (err) {
    stop();
    throw err;
  }

  // The page of `kind` after key `after` (exclusive), as at the moment. The
  // keys come first, so records left out are never read: the search index's
  // buckets alone are megabytes, and taking them in with the rest of meta
  // held the page up for most of a second.
  async function pageAfter(kind, after) {
    await giveWay();
    const range = after === undefined ? undefined : IDBKeyRange.lowerBound(after, true);
    const tx = db.transaction(kind, 'readonly');
    const keys = await tx.store.getAllKeys(range, pageSize);
    const wanted = keys.filter((id) => !skip(kind, { id }));
    const read = wanted.length === keys.length
      ? await tx.store.getAll(range, pageSize)
      : await Promise.all(wanted.map((id) => tx.store.get(id)));
    await tx.done;
    const last = keys.length < pageSize ? undefined : keys.at(-1);
    const records = new Map(read.map((r) => [r.id, r]));
    for (const [id, record] of before.get(kind)) {
      if ((after !== undefined && id <= after) || (last !== undefined && id > last)) continue;
      if (record === null) records.delete(id);
      else records.set(id, record);
    }
    return { records: [...records.values()].filter((r) => !skip(kind, r)).sort(byId), last };
  }

  async function* pages() {
    try {
      for (const kind of kinds) {
        let next = pageAfter(kind, undefined);
        while (next) {
          const page = await next;
          // The next page is read while this one is written out.
          next = page.last === undefined ? null : pageAfter(kind, page.last);
          next?.catch(() => {}); // a writer that stops early never asks for it
          if (page.records.length > 0) yield { kind, records: page.records };
        }
      }
    } finally {
      stop();
    }
  }

  return {
    counts,
    total: Object.values(counts).reduce((a, b) => a + b, 0),
    pages,
    close: stop,
  };
}
