// QelStore: the page's one record store, published by lan-core.js before any
// library or feature script runs. It opens the database on first use; every
// method returns a Promise and takes and gives plain JSON values only.
//   QelStore.as(principal)          the public half acting for that principal
//   QelStore.handle(request, principal)  the same as one JSON entry point
//   QelStore.local                  what only this page may do (backup,
//                                   restore, rebuild, observe writes)
//
// The records live in whichever database the directory names as active (a
// restore switches it, see restore-staging.js); change listeners and write
// observers stay with this facade across such a switch.
import { KINDS } from './schema.js';
import { StoreError, openStore, PUBLIC_METHODS } from './store.js';
import { activeDatabase, deleteDiscarded, openDirectory, switchActive } from './restore-staging.js';
import { AUTOMATIC, loadBackup, requireOwner, writeBackup } from './backup-run.js';
import { readBackupFile } from './backup-file.js';

// The longest the check of a backup holds the page at once while people
// may be working (a restore, which they wait for, takes longer slices).
const CHECK_SLICE_BESIDE_MS = 8;
// After each slice the check rests a moment with the page idle: the
// engine's garbage collector then keeps up with the text and records the
// check makes and drops at once. Without the rest the web process grew by
// 200-300 MB while a large clinic's backup was checked, with it by about 100.
const CHECK_REST_MS = 5;
const rest = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

let directory = null;
let opening = null;
const listeners = new Set();
const observers = new Set();
// Staging copies this page has filled (or is filling): the only ones it may
// switch to, and ones no clean-up may delete meanwhile.
const staged = new Set();

function tell(touched) {
  for (const listener of listeners) {
    try { listener(touched); } catch (e) { setTimeout(() => { throw e; }); }
  }
}

async function openActive() {
  directory ??= await openDirectory();
  const store = await openStore({ name: await activeDatabase(directory) });
  // One listener of the store's own: the facade's listeners follow it.
  store.as(null).onChange(tell);
  store.local.observeWrites((kind, id, existing) => {
    for (const fn of observers) {
      try { fn(kind, id, existing); } catch { /* an observer never stops a save */ }
    }
  });
  // Copies replaced by a restore, or left by one that never finished.
  deleteDiscarded(directory, staged).catch(() => {});
  return store;
}

const ready = () => (opening ??= openActive());

function as(principal = null) {
  const facade = Object.fromEntries(PUBLIC_METHODS.map((m) => [m, async (...args) => (await ready()).as(principal)[m](...args)]));
  facade.onChange = async (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return Object.freeze(facade);
}

const local = (method) => async (...args) => (await ready()).local[method](...args);

globalThis.QelStore = Object.freeze({
  open: async () => { await ready(); },
  as,
  handle: async (request, principal) => (await ready()).handle(request, principal),
  local: Object.freeze({
    AUTOMATIC,
    replaceAll: local('replaceAll'),
    rebuildDerived: local('rebuildDerived'),
    rebuildSearchIndex: local('rebuildSearchIndex'),
    readPage: local('readPage'),
    exportSnapshot: local('exportSnapshot'),
    // Registered at once (returns the unsubscribe); kept across a restore's switch.
    observeWrites(fn) {
      observers.add(fn);
      return () => observers.delete(fn);
    },
    // A backup into sink (see backup-run.js): the owner's, or AUTOMATIC.
    async writeBackup(principal, options) {
      const store = await ready();
      await requireOwner(store, principal, { automatic: true });
      return writeBackup(store, options);
    },
    // A backup file read through every check of a restore, nothing stored:
    // the check of a backup just written, which gives way to the store's
    // calls as the writing did, in short slices.
    async checkBackup(source, { onProgress } = {}) {
      const store = await ready();
      const giveWay = async () => {
        await rest(CHECK_REST_MS);
        await store.local.giveWay();
      };
      return readBackupFile(source, { onPage: () => {}, onProgress, giveWay, sliceMs: CHECK_SLICE_BESIDE_MS });
    },
    // A backup file read and checked into a staging copy (nothing changes yet).
    async loadBackup(principal, source, { onProgress } = {}) {
      const store = await ready();
      await requireOwner(store, principal);
      const liveCounters = (await store.local.readPage('meta', { eq: 'counters' }))[0]?.value ?? null;
      return loadBackup(directory, source, { now: () => Date.now(), actor: principal.userId, onProgress, staged, liveCounters });
    },
    // The staging copy a loadBackup made becomes the clinic's records.
    async switchToBackup(principal, staging) {
      const store = await ready();
      await requireOwner(store, principal);
      if (!staged.has(staging)) throw new StoreError('BAD_REQUEST', 'not a staging copy of this page');
      staged.delete(staging);
      await switchActive(directory, staging);
      opening = null;
      await store.close();
      await ready();
      tell(KINDS.map((kind) => ({ kind, id: '*', op: 'replace' })));
    },
    // A staging copy the owner decided not to use.
    async dropBackup(staging) {
      await ready();
      staged.delete(staging);
      await deleteDiscarded(directory, staged);
    },
  }),
});
