// What this PC keeps for the relay, in a database of its own beside the
// clinic's records: secrets and keys belong to this PC, never to a backup,
// a restore or a second PC working on these records.
//   identity  'self' -> {shop, wrap, iv, c}: the clinic's relay id and its
//             secret, encrypted under `wrap`, a non-extractable AES key
//   phones    dev -> {dev, label, added, lastSeen, paused, allowEdit, h, key, zip}
//             `key` is the device key as a non-extractable CryptoKey; `h`
//             the digest of the phone's secret that the relay checks
//   seen      'dev|id' -> time: request ids each phone has used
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
    // Records a request id of a phone; false when that phone used it before.
    markSeen: (dev, id) => tx('seen', 'readwrite', async (s) => {
      const key = dev + '|' + id;
      if ((await request(s.seen.getKey(key))) !== undefined) return false;
      s.seen.put(now(), key);
      return true;
    }),
    importDeviceKey: (keyText) => subtle.importKey('raw', remote.unb64u(keyText), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
    close: () => db.close(),
  };
}
