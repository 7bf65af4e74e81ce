// The clinic PC's LAN side, started with the page: it answers the LAN
// server's requests, and starts the server when phone use is switched on.
import { listenForLanRequests } from './answer.js';
import { answerOperation } from './operations.js';
import { hasLivePass, revokePasses } from './passes.js';
import { native } from '../lib/native.js';
import { startLan } from '../lib/lan-server.js';
import { PHONE_SETTINGS_ID, phoneSettings } from '../rules/phone-settings.js';

// This PC's own phone settings, tokens included, read before anyone has
// signed in: through the local half, since the tokens are given to no
// caller of the public half but the clinic owner (store/lan-secrets.js).
// A second PC has no local half, and no LAN server of its own to start.
export async function storedLanSettings(stores = globalThis.QelStore) {
  const [found] = await stores.local.readPage('meta', { eq: PHONE_SETTINGS_ID }, { limit: 1 });
  return phoneSettings(found?.value);
}

// Starts the LAN server when the stored settings have phone use on.
export async function startLanAtLaunch(stores = globalThis.QelStore, api = native()) {
  const settings = await storedLanSettings(stores);
  if (settings.on && (settings.pcToken || settings.phoneToken)) await startLan(settings, api);
}

// The phone operations and their edit passes exist once, here; the relay's
// clinic side (a later script) answers remote phones through this global.
globalThis.QelLan = Object.freeze({ answerOperation, revokePasses, hasLivePass });

const api = native();
if (api?.event?.listen && api?.core?.invoke) {
  listenForLanRequests(api).catch(() => { /* the program offers no events: nothing to answer */ });
  startLanAtLaunch().catch(() => { /* the settings screen shows the server's state and starts it again */ });
}
