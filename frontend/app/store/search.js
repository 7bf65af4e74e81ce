// The search part of the record store: the index in memory
// (search-memory.js), loaded once in the background and then kept in step
// with every committed change set, and the check of who searches, kept
// between keystrokes until any user changes.

import { META } from './schema.js';
import { BUCKET_PREFIX, BUCKETS, bucketId } from './search-index.js';
import { InMemorySearchIndex } from './search-memory.js';

// How long after opening the search index starts loading by itself.
export const INDEX_LOAD_DELAY_MS = 1500;
// How many rows the index takes in before it lets the page run again.
const INDEX_LOAD_SLICE = 8000;
// How many of the stored index's buckets one read asks for.
const INDEX_READ_BUCKETS = 8;

// The search over the database `name` (`db`); `rebuildDerived` writes the
// stored index afresh when it is missing, `checkSignedIn` checks a searcher.
export function openSearch({ db, name, indexLoadDelayMs, rebuildDerived, checkSignedIn }) {
  // The search index in memory (search-memory.js). Loaded once in the
  // background; afterwards kept in step with every committed change set,
  // whoever sent it (this page, a phone, the clinic's other PC).
  let rows = new InMemorySearchIndex();
  let indexReady = null;
  let indexLoaded = false; // rows mirrors the stored index
  // While the index loads: the rows that committed change sets gave since the
  // load began, laid over what it read (which may be older than they are).
  const rowsDuringLoads = new Set();
  const searchIndexLoaded = () => (indexReady ??= loadSearchIndex().then(() => { indexLoaded = true; }, (err) => {
    indexReady = null; // try again on the next search
    throw err;
  }));
  // The index loads in the background once the first screen has had the
  // database to itself (its one large read would queue ahead of the screen's
  // small ones); a search before then loads it at once.
  const backgroundLoad = indexLoadDelayMs === null ? null
    : setTimeout(() => searchIndexLoaded().catch(() => {}), indexLoadDelayMs);

  async function loadSearchIndex() {
    const meanwhile = new Map();
    rowsDuringLoads.add(meanwhile);
    try {
      rows = await readSearchIndex(meanwhile);
    } finally {
      rowsDuringLoads.delete(meanwhile);
    }
  }

  async function readSearchIndex(meanwhile) {
    const marker = await db.get('meta', META.searchIndex);
    if (!marker) await rebuildDerived('store');
    const loaded = new InMemorySearchIndex();
    // A few buckets at a time, each let go once its rows are in, so that the
    // records read and the index made of them are not all held at once (the
    // engine keeps much of a peak as its own afterwards). Rows that change
    // meanwhile are laid over at the end, whichever bucket read saw them.
    async function* entries() {
      for (let from = 0; from < BUCKETS; from += INDEX_READ_BUCKETS) {
        const next = from + INDEX_READ_BUCKETS;
        const range = IDBKeyRange.bound(from === 0 ? BUCKET_PREFIX : bucketId(from), next >= BUCKETS ? BUCKET_PREFIX + '\uffff' : bucketId(next), false, true);
        const buckets = await db.getAll('meta', range);
        for (let n = 0; n < buckets.length; n++) {
          const { value } = buckets[n];
          buckets[n] = null;
          yield Object.entries(value);
        }
      }
    }
    // In slices, so that the page answers while 110,000 rows are indexed.
    await loaded.load(entries(), { pause: () => new Promise((resolve) => setTimeout(resolve, 0)), every: INDEX_LOAD_SLICE });
    for (const [key, row] of meanwhile) {
      if (row) loaded.set(key, row);
      else loaded.delete(key);
    }
    return loaded;
  }

  // Users found present and active by a search's check, so that a search as
  // one types reads nothing from the database. Any change to a user, made
  // through this store or another one on the same database (a second page),
  // forgets them all; a check that was running meanwhile remembers nothing.
  const searchers = new Set();
  let usersGeneration = 0;
  const usersChannel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(`${name}:users`) : null;
  usersChannel?.unref?.(); // (node) a test's process may end while a store is open
  const forgetSearchers = () => {
    usersGeneration++;
    searchers.clear();
  };
  if (usersChannel) usersChannel.onmessage = forgetSearchers;

  async function checkSearcher(principal) {
    const userId = typeof principal?.userId === 'string' ? principal.userId : null;
    if (userId !== null && searchers.has(userId)) return;
    const generation = usersGeneration;
    await checkSignedIn(principal);
    if (userId !== null && generation === usersGeneration) searchers.add(userId);
  }

  async function search(principal, text, { limit = 8 } = {}) {
    await checkSearcher(principal);
    await searchIndexLoaded();
    return rows.find(text, { limit });
  }

  async function reloadIndex() {
    indexReady = null;
    indexLoaded = false;
    await searchIndexLoaded().catch(() => {});
  }

  return {
    search,
    // Resolves once the index in memory mirrors the stored one.
    loaded: searchIndexLoaded,
    // Loads the index afresh (after the stored one was rewritten).
    reload: reloadIndex,
    // The index a change set keeps in step, or null while it is not loaded.
    liveRows: () => (indexLoaded ? rows : null),
    // The rows a committed change set gave: into the index, and over what
    // a load running meanwhile has read.
    apply(rowChanges) {
      for (const [key, row] of rowChanges ?? []) {
        if (row) rows.set(key, row);
        else rows.delete(key);
        for (const meanwhile of rowsDuringLoads) meanwhile.set(key, row);
      }
    },
    // A user changed here: every searcher is checked again, on every page.
    usersChanged() {
      forgetSearchers();
      usersChannel?.postMessage('changed');
    },
    // Once the background load is over (or stopped before it began).
    async close() {
      clearTimeout(backgroundLoad);
      usersChannel?.close();
      await indexReady?.catch(() => {});
    },
  };
}
