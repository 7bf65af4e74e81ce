// Starting the desktop program's LAN server with the clinic's phone settings
// (rules/phone-settings.js): at program start, and from the phone settings
// screen. A running server keeps the tokens it was started with, so a new
// token or port needs a stop and a new start.
import { native } from './native.js';
import { serverTokens, serverWanted } from '../rules/phone-settings.js';

const RESTART_TRIES = 30;
const RESTART_PAUSE_MS = 100;

// Starts the server with `settings` (the tokens of the switched-on kinds of
// caller only); the port it listens on.
export function startLan(settings, api = native()) {
  return api.core.invoke('lan_start', { port: settings.port, ...serverTokens(settings) });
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

// Whether a server started with `before` must be started again for `after`:
// its port or a token it checks changed.
export function serverChanged(before, after) {
  const [a, b] = [serverTokens(before), serverTokens(after)];
  return before.port !== after.port || a.token !== b.token || a.phoneToken !== b.phoneToken;
}

/* Brings the server in line with `next` settings, given whether it runs now
   and the settings it was started with (`before`): stopped when neither
   phones nor other PCs are on, started when it should run and does not,
   started again when its port or tokens changed. */
export async function alignLan(running, before, next, api = native()) {
  if (!serverWanted(next)) {
    if (running) await api.core.invoke('lan_stop', {});
    return;
  }
  if (!running) await startLan(next, api);
  else if (serverChanged(before, next)) await restartLan(next, api);
}
