// Where the clinic reaches the phone relay and where phones find the
// published phone page: both on the maker's web host, which the build puts
// into the page's meta "qel-web-host". Always "wss://" and "https://".
// Tests may point the link at a relay on loopback (and only there) through
// the global __QEL_RELAY_URL__; nothing in the program sets it.

const HOST = /^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$/;
const LOOPBACK_RELAY = /^ws:\/\/(127\.0\.0\.1|localhost):[0-9]{1,5}\/qel\/relay\/ws$/;

// {ws, page} or null when this build has no web host.
export function relayAddress(doc = globalThis.document, testRelay = globalThis.__QEL_RELAY_URL__) {
  if (typeof testRelay === 'string' && LOOPBACK_RELAY.test(testRelay)) {
    return { ws: testRelay, page: testRelay.replace(/^ws/, 'http').replace(/\/relay\/ws$/, '/m/') };
  }
  const host = doc?.querySelector?.('meta[name="qel-web-host"]')?.getAttribute('content') || '';
  if (!HOST.test(host)) return null;
  return { ws: `wss://${host}/qel/relay/ws`, page: `https://${host}/qel/m/` };
}
