// QelStore: the page's one record store, published by lan-core.js before any
// library or feature script runs. It opens the database on first use; every
// method returns a Promise and takes and gives plain JSON values only.
//   QelStore.as(principal)          the public half acting for that principal
//   QelStore.handle(request, principal)  the same as one JSON entry point
//   QelStore.local                  what only this page may do (restore, rebuild, observe writes)
import { openStore, PUBLIC_METHODS } from './store.js';

let opening = null;
const ready = () => (opening ??= openStore());

function as(principal = null) {
  const bound = ready().then((s) => s.as(principal));
  const facade = Object.fromEntries(PUBLIC_METHODS.map((m) => [m, async (...args) => (await bound)[m](...args)]));
  facade.onChange = async (listener) => (await bound).onChange(listener);
  return Object.freeze(facade);
}

const local = (method) => async (...args) => (await ready()).local[method](...args);

globalThis.QelStore = Object.freeze({
  open: async () => { await ready(); },
  as,
  handle: async (request, principal) => (await ready()).handle(request, principal),
  local: Object.freeze({
    replaceAll: local('replaceAll'),
    rebuildDerived: local('rebuildDerived'),
    rebuildSearchIndex: local('rebuildSearchIndex'),
    // Registered at once (returns the unsubscribe), attached once the store is open.
    observeWrites(fn) {
      let stop = null;
      let stopped = false;
      ready().then((s) => { if (!stopped) stop = s.local.observeWrites(fn); });
      return () => {
        stopped = true;
        stop?.();
      };
    },
    readPage: local('readPage'),
  }),
});
