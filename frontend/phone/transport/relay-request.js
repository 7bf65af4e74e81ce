// The phone's requests outside the clinic: sealed with the device key, sent
// over the relay socket as {t: 'req', id, iv, c}, and answered by the clinic
// PC's sealed {t: 'res'} (or the relay's {t: 'off'} when the PC is not
// there). `pending` maps each request's id to what settles it, so the socket's
// messages and its close can reach the request they belong to.
import { has } from '../lib/format.js';

// Sends `content` and settles with the opened answer when it says ok, else
// rejects with a reason code: "OFF", the relay's or the answer's reason,
// "BAD_KEY" for an answer the device key does not open, "TIMEOUT" after
// `limitMs`, "NET" when nothing could be sent. `socket()` gives the socket
// open at the moment of sending.
export function sealedRequest({ R, keys, socket, pending, limitMs }, content) {
  const id = R.newId().slice(0, 16);
  return R.seal(keys.k, 'q', keys.d, id, content).then((env) => new Promise((resolve, reject) => {
    const entry = {
      fail: reject,
      timer: setTimeout(() => { pending.delete(id); reject('TIMEOUT'); }, limitMs),
      answer: (m) => {
        if (m.t === 'off') return reject('OFF');
        if (has(m.err)) return reject(String(m.err));
        R.open(keys.k, 'r', keys.d, id, m).then((rep) => {
          if (!rep) return reject('BAD_KEY');
          if (typeof rep !== 'object' || rep.ok !== true) return reject(rep && rep.reason ? String(rep.reason) : 'ERROR');
          resolve(rep);
        });
      },
    };
    pending.set(id, entry);
    try {
      const ws = socket();
      if (!ws) throw new Error('closed');
      ws.send(JSON.stringify({ t: 'req', id, iv: env.iv, c: env.c }));
    } catch (e) {
      pending.delete(id);
      clearTimeout(entry.timer);
      reject('NET');
    }
  }), () => Promise.reject('NET'));
}

// Hands an answer ({t: 'res' | 'off', id}) to its request; false when no
// request waits for it.
export function answerPending(pending, m) {
  if ((m.t !== 'res' && m.t !== 'off') || typeof m.id !== 'string' || !pending.has(m.id)) return false;
  const entry = pending.get(m.id);
  pending.delete(m.id);
  clearTimeout(entry.timer);
  entry.answer(m);
  return true;
}

// Ends every waiting request with `code` (the socket closed).
export function failPending(pending, code) {
  const all = Array.from(pending.values());
  pending.clear();
  all.forEach((e) => { clearTimeout(e.timer); e.fail(code); });
}
