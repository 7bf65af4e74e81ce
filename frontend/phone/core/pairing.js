// Pairing this phone with the clinic PC outside the clinic: the code (typed
// or from the link) opens the relay's pair box, the phone claims the device
// over its own socket, derives the device key with the clinic PC's answer,
// and keeps the keys (IndexedDB) and the pairing (local storage). Undoing it
// on the phone forgets both.
import { has } from '../lib/format.js';
import { pairReasonText, PAIR_REASONS } from '../lib/texts.js';
import { dropKeys, putKeys } from '../device/keys.js';
import { relayHttp, relayWs } from '../transport/relay-address.js';
import { claimOver } from '../transport/relay-claim.js';
import { connect } from './relay-link.js';
import { R, S, app, forgetView, saveS, setSess } from './state.js';
import { render } from './view.js';

function pairFail(code) {
  app.pair = { state: '', err: pairReasonText(code) };
  render();
}

export function pair(raw) {
  if (app.pair.state) return;
  const code = R.normCode(raw);
  if (!code) { app.pair = { state: '', err: PAIR_REASONS.BAD_FORMAT }; render(); return; }
  const relay = relayWs(), box = R.codeBox(code), secret = R.newSecret();
  let info, pk, kp, h2;
  app.pair = { state: 'checking', err: '' };
  render();
  Promise.resolve().then(() => fetch(relayHttp(relay) + '/pair/' + encodeURIComponent(box), { cache: 'no-store' }))
    .catch(() => { throw 'NET'; }).then((r) => {
      if (r.status === 404) throw 'NOT_FOUND';
      if (r.status === 429) throw 'RATE';
      if (r.status < 200 || r.status > 299) throw 'NET';
      return r.json().catch(() => { throw 'NET'; });
    }).then((env) => R.pairKey(code).then((k) => { pk = k; return R.open(pk, 'pair', box, '', env); }))
    .then((o) => {
      if (!o || typeof o !== 'object' || !R.isId(o.s) || !R.isId(o.d) || !R.isSecret(o.a)) throw 'BAD_CODE';
      info = o;
      return R.ecdhPair();
    }).then((k) => {
      kp = k;
      return R.hash(secret);
    }).then((h) => {
      h2 = h;
      app.pair.state = 'claiming';
      render();
      return claimOver(R, relay, info, pk, kp, h2);
    }).then((ans) => R.ecdhKey(kp.priv, ans.pub, info.d).then((keyText) => storePairing(info, ans, secret, keyText)))
    .then(() => {
      app.pair = { state: '', err: '' };
      forgetView();
      app.fromSnap = false;
      app.revoked = false;
      app.tab = 'home';
      if (location.hash) {
        try { history.replaceState(history.state, '', location.pathname + location.search); } catch (e) { /* address stays */ }
      }
      connect();
      render();
    }, (e) => { pairFail(typeof e === 'string' ? e : 'NET'); });
}

// Keys first, then the record: a record that cannot be written takes its new
// keys back out, and the earlier pairing stays as it was.
function storePairing(info, ans, secret, keyText) {
  const before = S.shop, beforeKeys = app.keys;
  return putKeys(info.d, keyText, secret).catch(() => { throw 'STORE'; }).then((keys) => {
    S.shop = {
      s: info.s, d: info.d, n: has(ans.shop) ? String(ans.shop) : has(info.n) ? String(info.n) : '',
      label: has(ans.label) ? String(ans.label) : '', added: new Date().toISOString(),
    };
    if (!saveS()) {
      S.shop = before;
      if (!before || before.d !== info.d) dropKeys(info.d);
      app.keys = beforeKeys;
      throw 'STORE';
    }
    app.keys = keys;
    if (before && before.d && before.d !== info.d) dropKeys(String(before.d));
  });
}

export function unpair() {
  if (!window.confirm('ยกเลิกการจับคู่บนมือถือนี้?')) return;
  const d = S.shop && S.shop.d;
  S.shop = null;
  saveS();
  setSess('');
  forgetView();
  app.keys = null;
  if (d) dropKeys(String(d));
  if (app.ws) { try { app.ws.close(); } catch (e) { /* closing already */ } }
  render();
}
