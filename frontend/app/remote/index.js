// Starts the clinic's link to the phone relay once the application has
// opened its records, and offers it to the phone settings as the service
// "remote". Phones' requests are answered by the clinic's phone operations,
// as on the LAN, under the phone's own device.
import { app } from '../lib/app.js';
import { openRelayStore } from './relay-store.js';
import { createRelayClient } from './relay-client.js';
import { relayAddress } from './relay-address.js';

let client = null;
let failure = '';

app.provide('remote', {
  client: () => client,
  // Why there is no link: 'host' (this build has no web host), 'browser' (no
  // cryptography or database here) or the error text; '' when running.
  failure: () => failure,
});

app.onStart(async () => {
  const where = relayAddress();
  if (!where) { failure = 'host'; return; }
  const R = globalThis.QelRemote;
  if (!R || !globalThis.indexedDB || !globalThis.crypto?.subtle) { failure = 'browser'; return; }
  try {
    const store = await openRelayStore({ remote: R });
    client = createRelayClient({
      url: where.ws,
      store,
      remote: R,
      // the phone operations and their passes live in lan-core.js
      answer: (request, caller) => globalThis.QelLan.answerOperation(request, caller),
      revokePasses: (device) => globalThis.QelLan.revokePasses(device),
      hasLivePass: (device) => globalThis.QelLan.hasLivePass(device),
      clinicName: () => app.clinic()?.name || '',
      pageUrl: where.page,
    });
  } catch (err) {
    failure = String(err?.message || err);
    return;
  }
  client.onChange(() => app.refresh());
  // Any saved change may change what the phones' summary shows.
  await app.store().onChange(() => client.recordsChanged());
  client.start();
});
