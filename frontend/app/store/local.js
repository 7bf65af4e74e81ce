// The local half of the record store: what only the page itself may do
// (replace every record in a restore, rebuild what the store works out
// itself, read records as stored for a backup, watch writes, give way to
// the calls in flight). Never reachable through handle().

import { KINDS } from './schema.js';
import { isDerivedMeta, replaceProblem, writeReplacement } from './replace.js';
import { openSnapshot } from './snapshot.js';
import { REBUILD_KINDS, rebuiltMeta } from './derived.js';
import { bad, checkKind, inTransaction, keyRange } from './basics.js';

// rebuildDerived(by) over the database `db`: every derived meta record
// written afresh from the records, in one transaction.
export function derivedRebuilder({ db, now, observe }) {
  async function rebuildDerived(by) {
    const tx = db.transaction(['meta', ...REBUILD_KINDS], 'readwrite');
    const records = [];
    for (const kind of REBUILD_KINDS) for (const r of await tx.objectStore(kind).getAll()) records.push([kind, r]);
    const meta = tx.objectStore('meta');
    const made = rebuiltMeta(records, new Map((await meta.getAll()).map((m) => [m.id, m])));
    const t = now();
    for (const { id, value } of made) {
      const old = await meta.get(id);
      // A backup running meanwhile keeps the record as it was (the counters
      // are in backups), like any change set's write.
      observe('meta', id, old ?? null);
      await meta.put({ ...(old ?? {}), id, value, rev: (old?.rev ?? 0) + 1, created: old?.created ?? t, updated: t, by });
    }
    await tx.done;
  }
  return rebuildDerived;
}

// The local half over the database `db`: `notify` is told of a restore,
// `searchIndex` (search.js) loaded again after one, `calls` (give-way.js)
// counts the public half's calls in flight.
export function openLocalHalf({ db, now, notify, searchIndex, rebuildDerived, observeWrites, calls }) {
  // Replaces every record of every kind in one transaction (a restore):
  // stores is {kind: [records]}, records as saved, kinds left out become empty.
  async function replaceAll(stores) {
    const problem = replaceProblem(stores);
    if (problem) throw bad(problem);
    await searchIndex.loaded().catch(() => {});
    const tx = db.transaction(KINDS, 'readwrite');
    await inTransaction(tx, () => writeReplacement(tx, stores, { now, actor: 'restore' }));
    await searchIndex.reload();
    notify(KINDS.map((kind) => ({ kind, id: '*', op: 'replace' })));
    return { replaced: Object.fromEntries(KINDS.map((k) => [k, (stores[k] || []).length])) };
  }

  const local = Object.freeze({
    replaceAll,
    async rebuildDerived() {
      await searchIndex.loaded().catch(() => {});
      await rebuildDerived('store');
      await searchIndex.reload();
    },
    async rebuildSearchIndex() {
      await local.rebuildDerived();
    },
    // Records as stored (users with their PIN digests) in key order, for a backup.
    async readPage(kind, range = null, { limit = 500 } = {}) {
      checkKind(kind);
      return db.getAll(kind, keyRange(range), limit);
    },
    // fn(kind, id, stored record or null) runs just before a change writes a record.
    observeWrites,
    // Resolves once the calls of the public half in flight have ended (or
    // after a short while anyway): what runs in the background waits for it
    // before each step.
    giveWay: calls.giveWay,
    // Every record as at one moment, a page at a time (see snapshot.js); what
    // the store rebuilds itself from the records is left out. Each page is
    // read once the calls in flight have ended.
    exportSnapshot({ pageSize } = {}) {
      return openSnapshot({
        db, kinds: KINDS, pageSize, skip: (kind, r) => kind === 'meta' && isDerivedMeta(r.id), observeWrites, giveWay: calls.giveWay,
      });
    },
  });

  return local;
}
