// Where the phone outside the clinic finds the relay, and where its own page
// is published.

// The page's published address, for a browser that opened a copy without the
// relay's script: the maker's web host the page names, else its own host.
export function publishedAt() {
  const m = document.querySelector('meta[name="qel-web-host"]');
  return ((m && m.content) || location.host) + '/qel/m/';
}

// The relay's socket beside the published page. Tests on loopback may name
// another one in the address ("?relay=").
export function relayWs() {
  const m = /[?&]relay=([^&#]*)/.exec(location.search);
  if (m && (location.hostname === '127.0.0.1' || location.hostname === 'localhost')) {
    try { return decodeURIComponent(m[1]); } catch (e) { /* not percent-encoded text: use the default */ }
  }
  return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/qel/relay/ws';
}

// The relay's plain HTTP side (the pair boxes) for its socket address.
export function relayHttp(ws) {
  return String(ws).replace(/^ws/, 'http').replace(/\/ws$/, '');
}

// A device socket to the relay for one shop and device, proving the device's
// secret in the subprotocols. Throws where the browser refuses the address.
export function deviceSocket(relay, shop, device, secret) {
  return new WebSocket(relay + '?role=dev&shop=' + encodeURIComponent(shop) + '&dev=' + encodeURIComponent(device),
    ['qelv1', 'd.' + secret]);
}
