// The claim of a pairing code: a socket of its own to the relay under the
// code's one-time device secret, one sealed claim request carrying the
// phone's public key and the digest of its new device secret, and the
// clinic PC's sealed answer. Settles with the answer ({ok, pub, shop, label});
// rejects with a reason code: "PC_OFF", the clinic's refusal, "BAD_CODE" for
// an answer the pairing key does not open, "NOT_FOUND" when the relay no
// longer knows the device, "TIMEOUT" after 30 s, "NET".
import { has } from '../lib/format.js';
import { deviceSocket } from './relay-address.js';

const CLAIM_LIMIT_MS = 30000;

export function claimOver(R, relay, info, pk, kp, h2) {
  return new Promise((resolve, reject) => {
    const id = R.newId().slice(0, 16);
    let done = false, answered = false, ws, timer;
    function end(settle, value) {
      if (done) return;
      done = true;
      clearTimeout(timer);
      try { ws.close(); } catch (e) { /* closing already */ }
      settle(value);
    }
    try {
      ws = deviceSocket(relay, info.s, info.d, info.a);
    } catch (e) { reject('NET'); return; }
    timer = setTimeout(() => { end(reject, 'TIMEOUT'); }, CLAIM_LIMIT_MS);
    ws.onmessage = (ev) => {
      if (done) return;
      let m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (!m || typeof m !== 'object') return;
      if (m.t === 'hello') {
        if (m.pc !== true) { end(reject, 'PC_OFF'); return; }
        R.seal(pk, 'claim', info.d, id, { claim: { pub: kp.pub, h: h2 }, cap: { zip: R.canZip() } }).then((env) => {
          if (done) return;
          try { ws.send(JSON.stringify({ t: 'req', id, pair: 1, iv: env.iv, c: env.c })); } catch (e) { end(reject, 'NET'); }
        }, () => { end(reject, 'NET'); });
      } else if (m.t === 'off' && m.id === id) end(reject, 'PC_OFF');
      else if (m.t === 'res' && m.id === id) {
        answered = true;
        if (has(m.err)) { end(reject, String(m.err)); return; }
        R.open(pk, 'claimok', info.d, id, m).then((a) => {
          if (a && typeof a === 'object' && a.ok === true && typeof a.pub === 'string' && a.pub) end(resolve, a);
          else end(reject, 'BAD_CODE');
        });
      }
    };
    ws.onclose = (ev) => {
      if (done || answered) return;
      end(reject, ev.code === 4002 ? 'NOT_FOUND' : 'NET');
    };
  });
}
