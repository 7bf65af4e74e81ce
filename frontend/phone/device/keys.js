// The device key and the device secret of a paired phone. They never sit in
// local storage in the clear: the key is kept as a non-extractable CryptoKey
// and the secret encrypted under another one, both in IndexedDB, one record
// per device id. Loaded keys are {d: device id, k: CryptoKey, a: device secret}.

const KEY_DB = 'qelv.m.keys';

function keyDb() {
  return new Promise((resolve, reject) => {
    const rq = indexedDB.open(KEY_DB, 1);
    rq.onupgradeneeded = () => { rq.result.createObjectStore('keys'); };
    rq.onsuccess = () => { resolve(rq.result); };
    rq.onerror = () => { reject(rq.error); };
  });
}

function keyTx(mode, work) {
  return keyDb().then((db) => new Promise((resolve, reject) => {
    const tx = db.transaction('keys', mode);
    let out;
    const rq = work(tx.objectStore('keys'));
    rq.onsuccess = () => { out = rq.result; };
    tx.oncomplete = () => { db.close(); resolve(out); };
    tx.onerror = tx.onabort = () => { db.close(); reject(tx.error); };
  }));
}

function unb64u(text) {
  let s = String(text).replace(/-/g, '+').replace(/_/g, '/');
  while (s.length % 4) s += '=';
  const bin = atob(s), out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

// Stores the device key (base64url text) and secret of device `d`; gives the
// loaded keys.
export function putKeys(d, keyText, secret) {
  const subtle = crypto.subtle, iv = crypto.getRandomValues(new Uint8Array(12));
  return Promise.all([
    subtle.importKey('raw', unb64u(keyText), { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']),
    subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']),
  ]).then((keys) => subtle.encrypt({ name: 'AES-GCM', iv }, keys[1], new TextEncoder().encode(secret)).then((c) =>
    keyTx('readwrite', (st) => st.put({ d, k: keys[0], w: keys[1], iv, c }, d))
      .then(() => ({ d, k: keys[0], a: secret }))));
}

// The stored keys of device `d`, or null (none stored, or they cannot be read).
export function readKeys(d) {
  return keyTx('readonly', (st) => st.get(d)).then((rec) => {
    if (!rec) return null;
    return crypto.subtle.decrypt({ name: 'AES-GCM', iv: rec.iv }, rec.w, rec.c).then((plain) =>
      ({ d, k: rec.k, a: new TextDecoder().decode(plain) }));
  });
}

export function dropKeys(d) {
  return keyTx('readwrite', (st) => st.delete(d)).catch(() => { /* gone already */ });
}
