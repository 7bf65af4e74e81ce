// QelStore: the page's one record store, published by lan-core.js before any
// library or feature script runs. It opens the database on first use; every
// method returns a Promise and takes and gives plain JSON values only.
//
// The records live in whichever database the directory names as active (a
// restore switches it, see restore-staging.js); listeners and the actor stay
// with the facade across such a switch.
import { KINDS } from './schema.js';
import { StoreError, openStore } from './store.js';
import { activeDatabase, deleteDiscarded, openDirectory, switchActive } from './restore-staging.js';
import { AUTOMATIC, loadBackup, requireOwner, writeBackup } from './backup-run.js';
import { readBackupFile } from './backup-file.js';

let directory = null;
let opening = null;
let actor = '';
const listeners = new Set();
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
  store.setActor(actor);
  store.onChange(tell);
  // Copies replaced by a restore, or left by one that never finished.
  deleteDiscarded(directory, staged).catch(() => {});
  return store;
}

const ready = () => (opening ??= openActive());
const call = (method) => async (...args) => (await ready())[method](...args);

globalThis.QelStore = Object.freeze({
  open: async () => { await ready(); },
  setActor: async (userId) => {
    actor = typeof userId === 'string' ? userId : '';
    (await ready()).setActor(userId);
  },
  get: call('get'),
  getMany: call('getMany'),
  query: call('query'),
  count: call('count'),
  commit: call('commit'),
  search: call('search'),
  rebuildSearchIndex: call('rebuildSearchIndex'),
  creditTotal: call('creditTotal'),
  replaceAll: call('replaceAll'),
  kinds: call('kinds'),
  onChange: async (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  // Only for the page itself.
  local: Object.freeze({
    AUTOMATIC,
    observeWrites: call('observeWrites'),
    exportSnapshot: call('exportSnapshot'),
    // A backup into sink (see backup-run.js): the owner's, or AUTOMATIC.
    async writeBackup(principal, options) {
      const store = await ready();
      await requireOwner(store, principal, { automatic: true });
      return writeBackup(store, options);
    },
    // A backup file read through every check of a restore, nothing stored.
    checkBackup: (source, { onProgress } = {}) => readBackupFile(source, { onPage: () => {}, onProgress }),
    // A backup file read and checked into a staging copy (nothing changes yet).
    async loadBackup(principal, source, { onProgress } = {}) {
      const store = await ready();
      await requireOwner(store, principal);
      return loadBackup(directory, source, { now: () => Date.now(), actor: principal.userId, onProgress, staged });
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
