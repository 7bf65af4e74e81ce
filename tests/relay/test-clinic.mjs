// The clinic PC's relay side in Node for tests: the real relay client and
// its store (fake-indexeddb), the WebSocket of npm ws, and an answer function
// of the test's own in place of the clinic's operations.
import 'fake-indexeddb/auto';
import WebSocket from 'ws';
import { R } from './test-phone.mjs';
import { openRelayStore } from '../../frontend/app/remote/relay-store.js';
import { createRelayClient } from '../../frontend/app/remote/relay-client.js';

let dbCount = 0;

// Fields of `options`: answer(request, caller), clinicName, now, timers,
// hasLivePass(dev), and
// `store` to start again with the store of an earlier start (the same PC).
export async function startClinic(relay, options = {}) {
  const store = options.store || await openRelayStore({ name: `relay-test-${process.pid}-${++dbCount}`, remote: R, now: options.now });
  const calls = [];
  const revoked = [];
  const clinic = {
    store, calls, revoked,
    answer: options.answer || (async () => ({ ok: true })),
  };
  clinic.again = () => startClinic(relay, { ...options, store, answer: (...a) => clinic.answer(...a) });
  clinic.client = createRelayClient({
    url: relay.wsUrl,
    WebSocket,
    store,
    remote: R,
    answer: async (request, caller) => { calls.push({ request, caller }); return clinic.answer(request, caller); },
    clinicName: options.clinicName || (() => 'คลินิกทดสอบ'),
    pageUrl: `${relay.origin}/qel/m/`,
    revokePasses: (dev) => revoked.push(dev),
    hasLivePass: options.hasLivePass,
    now: options.now,
    timers: options.timers,
  });
  clinic.client.start();
  clinic.stop = () => clinic.client.stop();
  clinic.close = () => { clinic.client.stop(); store.close(); };
  return clinic;
}
