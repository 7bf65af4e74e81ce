// A write is sent again, the same request under the same id (cid), while its
// answer does not come (the clinic PC stopped between saving and answering,
// the Wi-Fi dropped): the clinic PC saves it once and answers as the first
// time, and the phone says "saved" once that answer is in.
import { codeOf } from '../lib/texts.js';

export const WRITE_RETRY_MS = [1000, 2000, 4000, 8000];

function newCid() {
  const a = new Uint8Array(16);
  crypto.getRandomValues(a);
  return Array.prototype.map.call(a, (b) => (b % 36).toString(36)).join('');
}

// Gives the payload its cid and sends it through `send(payload)` until an
// answer comes or the pauses are used up.
export function sendWithRetry(send, payload) {
  payload.cid = newCid();
  let attempt = 0;
  const once = () => send(payload).then(null, (e) => {
    const code = codeOf(e);
    if ((code !== 'NET' && code !== 'TIMEOUT') || attempt >= WRITE_RETRY_MS.length) return Promise.reject(e);
    const wait = WRITE_RETRY_MS[attempt++];
    return new Promise((resolve) => { setTimeout(resolve, wait); }).then(once);
  });
  return once();
}
