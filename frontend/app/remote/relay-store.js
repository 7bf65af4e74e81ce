// What this PC keeps for the relay, in a database of its own beside the
// clinic's records: secrets and keys belong to this PC, never to a backup,
// a restore or a second PC working on these records.
//   identity  'self' -> {shop, wrap, iv, c}: the clinic's relay id and its
//             secret, encrypted under `wrap`, a non-extractable AES key
//   phones    dev -> {dev, label, added, lastSeen, paused, allowEdit, h, key, zip}
//             `key` is the device key as a non-extractable CryptoKey; `h`
//             the digest of the phone's secret that the relay checks
//   seen      'dev|id' -> {at, keep}: request ids each phone has used, and
//             how long each must be remembered (see SEEN_KEEP)
// Device keys and the clinic secret are never stored in the clear.

const DB_VERSION = 1;
export const RELAY_DB = 'quelvane-relay';

function request(rq) {
  return new Promise((resolve, reject) => {
    rq.onsuccess = () => resolve(rq.result);
    rq.onerror = () => reject(rq.error);
  });
}

function openDb(idb, name) {
  const rq = idb.open(name, DB_VERSION);
  rq.onupgradeneeded = () => {
    const db = rq.result;
    db.createObjectStore('identity');
    db.createObjectStore('phones', { keyPath: 'dev' });
    db.createObjectStore('seen');
  };
  return request(rq);
}

/* How long a phone's request id is remembered. Request ids are random and
   a sealed request carries no time, so a relay could send an old envelope
   again at any later time: an id may only be forgotten once running its
   request again would change nothing.
     lasting  kept until the phone is revoked (its request acts without a
              pass: a PIN attempt counted, a logout)
     pass     kept while the phone holds a live edit pass: once every pass
              it held has ended, the request's pass opens nothing any more
     inert    a read, or a write without a pass (always refused): nothing to
              repeat; kept a day all the same
   An entry of an older layout (a bare time) is kept as lasting. */
export const SEEN_KEEP = Object.freeze({ lasting: 'lasting', pass: 'pass', inert: 'inert' });

export async function openRelayStore({ indexedDB: idb = globalThis.indexedDB, name = RELAY_DB, remote, now = () => Date.now() } = {}) {
  const db = await openDb(idb, name);
  const subtle = globalThis.crypto.subtle;

  // Runs `work(stores)` in one transaction and resolves once it completed.
  function tx(names, mode, work) {
    return new Promise((resolve, reject) => {
      const t = db.transaction(names, mode);
      const stores = Object.fromEntries([].concat(names).map((n) => [n, t.objectStore(n)]));
      let out;
      Promise.resolve(work(stores, t)).then((v) => { out = v; }, (e) => { reject(e); try { t.abort(); } catch { /* done */ } });
      t.oncomplete = () => resolve(out);
      t.onerror = t.onabort = () => reject(t.error || new Error('relay store transaction aborted'));
    });
  }

  // The clinic's relay identity, made once: a shop id and a secret.
  async function identity() {
    const kept = await tx('identity', 'readonly', (s) => request(s.identity.get('self')));
    if (kept) {
      const plain = await subtle.decrypt({ name: 'AES-GCM', iv: kept.iv }, kept.wrap, kept.c);
      return { shop: kept.shop, secret: new TextDecoder().decode(plain) };
    }
    const shop = remote.newId();
    const secret = remote.newSecret();
    const wrap = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    const iv = globalThis.crypto.getRandomValues(new Uint8Array(12));
    const c = await subtle.encrypt({ name: 'AES-GCM', iv }, wrap, new TextEncoder().encode(secret));
    // Two first starts at once must agree on one identity: the first one written wins.
    const won = await tx('identity', 'readwrite', async (s) => {
      const other = await request(s.identity.get('self'));
      if (other) return null;
      s.identity.put({ shop, wrap, iv, c }, 'self');
      return { shop, secret };
    });
    return won || identity();
  }

  return {
    identity,
    phones: () => tx('phones', 'readonly', (s) => request(s.phones.getAll())),
    phone: (dev) => tx('phones', 'readonly', (s) => request(s.phones.get(dev))),
    putPhone: (phone) => tx('phones', 'readwrite', (s) => { s.phones.put(phone); }),
    // Changes fields of a stored phone; false when it is gone.
    updatePhone: (dev, fields) => tx('phones', 'readwrite', async (s) => {
      const phone = await request(s.phones.get(dev));
      if (!phone) return false;
      s.phones.put({ ...phone, ...fields, dev });
      return true;
    }),
    // A revoked phone leaves nothing behind: its key and its request ids go.
    deletePhone: (dev) => tx(['phones', 'seen'], 'readwrite', (s) => {
      s.phones.delete(dev);
      s.seen.delete(IDBKeyRange.bound(dev + '|', dev + '|\uffff'));
    }),
    // Records a request id of a phone, to be kept as `keep` (SEEN_KEEP says);
    // false when that phone used it before.
    markSeen: (dev, id, keep = SEEN_KEEP.lasting) => tx('seen', 'readwrite', async (s) => {
      const key = dev + '|' + id;
      if ((await request(s.seen.getKey(key))) !== undefined) return false;
      s.seen.put({ at: now(), keep }, key);
      return true;
    }),
    /* Forgets the request ids whose requests could run again without effect:
       those kept for a pass of a phone that `hasLivePass(dev)` says holds
       none now, and inert ones older than `inertBefore`. One transaction: a
       request marked meanwhile waits for it, so a pass issued after a phone
       was found without one only ever covers ids marked after the pruning. */
    pruneSeen: ({ hasLivePass, inertBefore }) => tx('seen', 'readwrite', (s) => new Promise((resolve, reject) => {
      const live = new Map();
      const cursor = s.seen.openCursor();
      cursor.onerror = () => reject(cursor.error);
      cursor.onsuccess = () => {
        const entry = cursor.result;
        if (!entry) { resolve(); return; }
        const { value } = entry;
        const dev = String(entry.key).slice(0, String(entry.key).indexOf('|'));
        if (value?.keep === SEEN_KEEP.pass) {
          if (!live.has(dev)) {
            let holds = true; // unknown: keep
            try { holds = hasLivePass(dev) !== false; } catch { /* kept */ }
            live.set(dev, holds);
          }
          if (!live.get(dev)) entry.delete();
        } else if (value?.keep === SEEN_KEEP.inert && typeof value.at === 'number' && value.at < inertBefore) {
          entry.delete();
        }
        entry.continue();
      };
    })),
    importDeviceKey: (keyText) => subtle.importKey('raw', remote.unb64u(keyText), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
    close: () => db.close(),
  };
}
