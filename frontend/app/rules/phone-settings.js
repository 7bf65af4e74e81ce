// The clinic's LAN settings (meta "phones"): phone use on or off (`on`), the
// clinic's other PCs on or off (`pcs`), the LAN server's port, whether phones
// on the clinic LAN may write, and the two tokens the server checks (the pc
// token for the clinic's other PCs, the phone token in the phones' link).
// Pure: no store access here.
import { PHONE_SETTINGS_ID } from './roles.js';

export { PHONE_SETTINGS_ID };
export const DEFAULT_LAN_PORT = 8742;
export const LAN_TOKEN_BYTES = 32;

// The settings as stored, with defaults for what is missing or malformed.
export function phoneSettings(value) {
  const v = value && typeof value === 'object' ? value : {};
  const port = Number.isInteger(v.port) && v.port >= 1 && v.port <= 65535 ? v.port : DEFAULT_LAN_PORT;
  const token = (t) => (typeof t === 'string' ? t : '');
  // Settings saved before the PCs had a switch of their own served the PCs
  // whenever phone use was on: they keep doing so.
  const pcs = typeof v.pcs === 'boolean' ? v.pcs : v.on === true && token(v.pcToken) !== '';
  return { on: v.on === true, pcs, write: v.write === true, port, pcToken: token(v.pcToken), phoneToken: token(v.phoneToken) };
}

// The tokens the LAN server is started with: each only while its switch is
// on, so the server refuses the token of a switched-off kind of caller.
export function serverTokens(settings) {
  return { token: settings.pcs ? settings.pcToken : '', phoneToken: settings.on ? settings.phoneToken : '' };
}

// Whether the LAN server should run: phones or other PCs switched on, with a token.
export function serverWanted(settings) {
  const { token, phoneToken } = serverTokens(settings);
  return token !== '' || phoneToken !== '';
}

// A new token: 32 random bytes as base64url text.
export function newLanToken(randomBytes = (n) => crypto.getRandomValues(new Uint8Array(n))) {
  return btoa(String.fromCharCode(...randomBytes(LAN_TOKEN_BYTES))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// The link a phone opens: http://ADDRESS:PORT/m?t=TOKEN.
export const phoneLink = (address, port, token) => `http://${address}:${port}/m?t=${encodeURIComponent(token)}`;
