// One way for the screens to ask the clinic PC, whichever link the page
// uses: the LAN's POST on the clinic's Wi-Fi, the sealed request over the
// relay outside. Failures are reason codes (lib/texts.js).
import { reasonText } from '../lib/texts.js';
import { lanCall } from '../transport/lan.js';
import { sendWithRetry } from '../transport/write-retry.js';
import { remoteCall } from './relay-link.js';
import { CALL_LIMIT_MS, LAN, S } from './state.js';

export function call(op, payload) {
  if (!LAN) return remoteCall(op, payload || {});
  return lanCall(op, payload || {}, { token: String(S.t || ''), machineId: S.id || '', limitMs: CALL_LIMIT_MS });
}

// A write: sent again under the same id while its answer does not come.
export function writeCall(op, payload) {
  return sendWithRetry((body) => call(op, body), payload);
}

export function errText(code) {
  return reasonText(code, { lan: LAN });
}
