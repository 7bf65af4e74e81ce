// A restore never writes into the clinic's records. It fills a staging copy
// (a database of its own) and, once every record of the file has passed,
// makes that copy the clinic's records in one step: a small directory
// database names the active record database, and one transaction changes
// that name. A restore killed before that step leaves the records as they
// were, and the half-filled copy is deleted at the next start; killed after
// it, the restored records are the clinic's, and the old copy goes instead.
import { deleteDB, openDB, unwrap } from 'idb';
import { DB_NAME } from './schema.js';
import { openRecordDatabase } from './store.js';
import { derivedBuilder } from './replace.js';

export const DIRECTORY_NAME = 'quelvane-directory';
const POINTERS = 'pointers';
// {id: 'active', name}: the record database in use (none yet: DB_NAME).
// {id: 'discard', names: [...]}: databases to delete (staging copies of
// restores that did not finish, records replaced by a restore).
const ACTIVE = 'active';
const DISCARD = 'discard';

export function openDirectory(name = DIRECTORY_NAME) {
  return openDB(name, 1, {
    upgrade(db) { db.createObjectStore(POINTERS, { keyPath: 'id' }); },
  });
}

export async function activeDatabase(directory) {
  return (await directory.get(POINTERS, ACTIVE))?.name ?? DB_NAME;
}

async function discardList(tx) {
  return (await tx.objectStore(POINTERS).get(DISCARD))?.names ?? [];
}

// Deletes the databases waiting to go, never the active one nor those in
// `keep` (staging copies this page is filling or has filled).
export async function deleteDiscarded(directory, keep = new Set()) {
  const names = (await directory.get(POINTERS, DISCARD))?.names ?? [];
  const active = await activeDatabase(directory);
  for (const name of names) {
    if (name === active || keep.has(name)) continue;
    await deleteDB(name);
    const tx = directory.transaction(POINTERS, 'readwrite');
    const left = (await discardList(tx)).filter((n) => n !== name);
    await tx.store.put({ id: DISCARD, names: left });
    await tx.done;
  }
}

/* A new, empty staging database, already listed for deletion so that a
   restore that never finishes leaves nothing behind. Resolves to a writer:
     put(kind, records)   stores a page of records (one transaction)
     finish()             writes what the store derives from them
     close()
   and its name. `liveCounters`: the counters of the records it will replace
   (see derivedBuilder). */
export async function openStaging(directory, { now, actor, liveCounters = null }) {
  const name = `${DB_NAME}-staging-${now()}-${crypto.randomUUID().slice(0, 8)}`;
  const tx = directory.transaction(POINTERS, 'readwrite');
  await tx.store.put({ id: DISCARD, names: [...(await discardList(tx)), name] });
  await tx.done;
  const db = await openRecordDatabase(name);
  const derived = derivedBuilder({ liveCounters });
  return {
    name,
    async put(kind, records) {
      const write = db.transaction(kind, 'readwrite');
      const store = unwrap(write).objectStore(kind);
      for (const record of records) if (derived.add(kind, record)) store.put(record);
      await write.done;
    },
    async finish() {
      const write = db.transaction('meta', 'readwrite');
      derived.write(unwrap(write).objectStore('meta'), { now, actor });
      await write.done;
    },
    close() { db.close(); },
  };
}

/* Makes `name` (a finished staging database) the active record database in
   one transaction; the one it replaces is listed for deletion. Resolves to
   the name replaced. */
export async function switchActive(directory, name) {
  const tx = directory.transaction(POINTERS, 'readwrite');
  const old = (await tx.store.get(ACTIVE))?.name ?? DB_NAME;
  const discard = (await discardList(tx)).filter((n) => n !== name);
  if (!discard.includes(old)) discard.push(old);
  await tx.store.put({ id: DISCARD, names: discard });
  await tx.store.put({ id: ACTIVE, name });
  await tx.done;
  return old;
}
