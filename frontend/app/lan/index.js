// The clinic PC's LAN side, loaded with the page and started once its first
// screen is drawn: it answers the LAN server's requests, keeps the log of
// change sets that the clinic's other PCs follow, and starts the server when
// phones or other PCs are switched on.
import { listenForLanRequests } from './answer.js';
import { answerOperation } from './operations.js';
import { hasLivePass, revokePasses } from './passes.js';
import { native } from '../lib/native.js';
import { startLan } from '../lib/lan-server.js';
import { PHONE_SETTINGS_ID, phoneSettings, serverWanted } from '../rules/phone-settings.js';
import { pageChangeLog } from './change-log.js';

// This PC's own phone settings, tokens included, read before anyone has
// signed in: through the local half, since the tokens are given to no
// caller of the public half but the clinic owner (store/lan-secrets.js).
// A second PC has no local half, and no LAN server of its own to start.
export async function storedLanSettings(stores = globalThis.QelStore) {
  const [found] = await stores.local.readPage('meta', { eq: PHONE_SETTINGS_ID }, { limit: 1 });
  return phoneSettings(found?.value);
}

// Starts the LAN server when the stored settings have phones or other PCs on.
export async function startLanAtLaunch(stores = globalThis.QelStore, api = native()) {
  const settings = await storedLanSettings(stores);
  if (serverWanted(settings)) await startLan(settings, api);
}

// The phone operations and their edit passes exist once, here; the relay's
// clinic side (a later script) answers remote phones through this global.
globalThis.QelLan = Object.freeze({ answerOperation, revokePasses, hasLivePass });

// Every change set of this PC's records goes into the log (a second PC,
// whose store is the main PC's, keeps none).
if (!globalThis.QelStore?.mainPc) globalThis.QelStore?.as(null).onChange(pageChangeLog.record);

/* The LAN side starts once the first screen is drawn: setting it up (the
   program's event bridge, the settings read) took a few milliseconds of the
   page's start. The listener comes first and then the server, so that no
   request reaches the page before it is listened to. The store starts
   opening now, as it did with the settings read: its first answers are
   slow at a start. */
const api = native();
if (api?.event?.listen && api?.core?.invoke) {
  globalThis.QelStore?.open().catch(() => { /* the start shows the failure */ });
  const startLanSide = async () => {
    await listenForLanRequests(api).catch(() => { /* the program offers no events: nothing to answer */ });
    await startLanAtLaunch().catch(() => { /* the settings screen shows the server's state and starts it again */ });
  };
  const app = globalThis.QelApp;
  if (app?.afterFirstScreen) app.afterFirstScreen(() => { startLanSide(); });
  else startLanSide();
}
