// Starting the desktop program's LAN server with the clinic's phone settings
// (rules/phone-settings.js): at program start, and from the phone settings
// screen. A running server keeps the tokens it was started with, so a new
// token or port needs a stop and a new start.
import { native } from './native.js';

const RESTART_TRIES = 30;
const RESTART_PAUSE_MS = 100;

// Starts the server with `settings`; the port it listens on.
export function startLan(settings, api = native()) {
  return api.core.invoke('lan_start', { port: settings.port, token: settings.pcToken, phoneToken: settings.phoneToken });
}

/* Stops the server and starts it again with `settings`. The stopped
   listener closes a moment after lan_stop returns, so a start on the same
   port is tried again for a short while before its failure counts. */
export async function restartLan(settings, api = native()) {
  await api.core.invoke('lan_stop', {});
  for (let attempt = 1; ; attempt++) {
    try {
      return await startLan(settings, api);
    } catch (err) {
      if (attempt >= RESTART_TRIES) throw err;
      await new Promise((resolve) => { setTimeout(resolve, RESTART_PAUSE_MS); });
    }
  }
}
