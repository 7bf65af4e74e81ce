// QelStore: the page's one record store, published by lan-core.js before any
// library or feature script runs. It opens the database on first use; every
// method returns a Promise and takes and gives plain JSON values only.
import { openStore } from './store.js';

let opening = null;
const ready = () => (opening ??= openStore());
const call = (method) => async (...args) => (await ready())[method](...args);

globalThis.QelStore = Object.freeze({
  open: async () => { await ready(); },
  setActor: async (userId) => (await ready()).setActor(userId),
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
  onChange: call('onChange'),
});
