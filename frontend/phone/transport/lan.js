// The phone's requests on the clinic's Wi-Fi: one POST to the clinic PC's
// "/rpc" per operation. Settles with the answer when it says ok, else
// rejects with a reason code (a plain text): the answer's reason,
// "BAD_TOKEN" for a refused token, "NET" when the PC cannot be reached or
// answers with another status, "TIMEOUT" after `limitMs`, "ERROR" for an
// answer that is not JSON.
//
// The token goes in a header, not the address: addresses end up in logs and
// histories that others may read.
export function lanCall(op, payload, { token, machineId, limitMs }) {
  return new Promise((resolve, reject) => {
    const ctl = typeof AbortController === 'function' ? new AbortController() : null;
    const timer = ctl ? setTimeout(() => { ctl.abort(); }, limitMs) : null;
    const body = JSON.stringify({ op: 'm.' + op, payload: payload || {}, from: { machineId, kind: 'phone' } });
    const init = {
      method: 'POST', cache: 'no-store', body,
      headers: { 'content-type': 'text/plain;charset=UTF-8', 'x-qel-token': token },
    };
    if (ctl) init.signal = ctl.signal;
    const failed = () => (ctl && ctl.signal.aborted ? 'TIMEOUT' : 'NET');
    let sent;
    try { sent = fetch('/rpc', init); } catch (e) { sent = Promise.reject(e); }
    sent.then((r) => {
      clearTimeout(timer);
      if (r.status === 401) return reject('BAD_TOKEN');
      if (r.status < 200 || r.status > 299) return reject('NET');
      return r.text().then((text) => {
        let ans;
        try { ans = JSON.parse(text); } catch (e) { return reject('ERROR'); }
        if (!ans || typeof ans !== 'object' || ans.ok !== true) return reject((ans && ans.reason) ? String(ans.reason) : 'ERROR');
        resolve(ans);
      }, () => { reject(failed()); });
    }, () => {
      clearTimeout(timer);
      reject(failed());
    });
  });
}
