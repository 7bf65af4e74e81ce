// The clinic PC's LAN side, started with the page: it answers the LAN
// server's requests, keeps the log of change sets that the clinic's other
// PCs follow, and starts the server when phones or other PCs are switched on.
import { listenForLanRequests } from './answer.js';
import { answerOperation } from './operations.js';
import { hasLivePass, revokePasses } from './passes.js';
import { native } from '../lib/native.js';
import { startLan } from '../lib/lan-server.js';
import { PHONE_SETTINGS_ID, phoneSettings, serverWanted } from '../rules/phone-settings.js';
import { pageChangeLog } from './change-log.js';

// The principal under which this PC reads its own phone settings at start,
// before anyone has signed in: a device reads, it never writes here.
const LAUNCH_READER = { device: 'clinic-pc' };

// Starts the LAN server when the stored settings have phones or other PCs on.
export async function startLanAtLaunch(stores = globalThis.QelStore, api = native()) {
  const settings = phoneSettings((await stores.as(LAUNCH_READER).get('meta', PHONE_SETTINGS_ID))?.value);
  if (serverWanted(settings)) await startLan(settings, api);
}

// The phone operations and their edit passes exist once, here; the relay's
// clinic side (a later script) answers remote phones through this global.
globalThis.QelLan = Object.freeze({ answerOperation, revokePasses, hasLivePass });

// Every change set of this PC's records goes into the log (a second PC,
// whose store is the main PC's, keeps none).
if (!globalThis.QelStore?.mainPc) globalThis.QelStore?.as(null).onChange(pageChangeLog.record);

const api = native();
if (api?.event?.listen && api?.core?.invoke) {
  listenForLanRequests(api).catch(() => { /* the program offers no events: nothing to answer */ });
  startLanAtLaunch().catch(() => { /* the settings screen shows the server's state and starts it again */ });
}
