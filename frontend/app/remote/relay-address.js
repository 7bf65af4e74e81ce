// Where the clinic reaches the phone relay and where phones find the
// published phone page: both on the maker's web host, the build setting
// QEL_MAKER_WEB_HOST that the front-end build compiles in. Always "wss://"
// and "https://". Tests may point the link at a relay on loopback (and only
// there) through the global __QEL_RELAY_URL__; nothing in the program sets it.

const HOST = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$/;
const LOOPBACK_RELAY = /^ws:\/\/(127\.0\.0\.1|localhost):[0-9]{1,5}\/qel\/relay\/ws$/;
/* global QEL_MAKER_WEB_HOST */
const BUILT_HOST = typeof QEL_MAKER_WEB_HOST === 'string' ? QEL_MAKER_WEB_HOST : '';

// {ws, page} or null when this build has no web host.
export function relayAddress(host = BUILT_HOST, testRelay = globalThis.__QEL_RELAY_URL__) {
  if (typeof testRelay === 'string' && LOOPBACK_RELAY.test(testRelay)) {
    return { ws: testRelay, page: testRelay.replace(/^ws/, 'http').replace(/\/relay\/ws$/, '/m/') };
  }
  if (typeof host !== 'string' || !HOST.test(host)) return null;
  return { ws: `wss://${host}/qel/relay/ws`, page: `https://${host}/qel/m/` };
}
