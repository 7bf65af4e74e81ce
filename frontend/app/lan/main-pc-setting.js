// The setting "work on the main PC's records" of a second clinic PC: the
// main PC's address, its LAN server's port and the pc token shown there.
// Kept in this PC's local storage (it has to be known before the store is
// chosen, and it belongs to this PC, not to the clinic's records).

export const MAIN_PC_KEY = 'qelv.mainPc';
export const DEFAULT_PORT = 8742;
// The LAN server accepts tokens of at least this many bytes.
const TOKEN_MIN_BYTES = 8;

// A host name or an IPv4 address: letters, digits, dots and hyphens only,
// so that nothing typed can change what the address of a request is.
const HOST = /^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$/;

/* Checks the typed setting: {value: {address, port, token}} or
   {errors: {field: code}} with the codes 'address', 'port', 'token'. */
export function checkMainPc({ address, port, token } = {}) {
  const value = {
    address: String(address ?? '').trim(),
    port: Number(String(port ?? '').trim() || DEFAULT_PORT),
    token: String(token ?? '').trim(),
  };
  const errors = {};
  if (!HOST.test(value.address)) errors.address = 'address';
  if (!Number.isInteger(value.port) || value.port < 1 || value.port > 65535) errors.port = 'port';
  if (new TextEncoder().encode(value.token).length < TOKEN_MIN_BYTES) errors.token = 'token';
  return Object.keys(errors).length ? { errors } : { value };
}

// The stored setting, or null when this PC works on its own records.
export function readMainPc(storage = globalThis.localStorage) {
  try {
    const checked = checkMainPc(JSON.parse(storage?.getItem(MAIN_PC_KEY) ?? 'null') ?? undefined);
    return checked.value ?? null;
  } catch {
    return null;
  }
}

export function writeMainPc(value, storage = globalThis.localStorage) {
  if (value) storage.setItem(MAIN_PC_KEY, JSON.stringify(value));
  else storage.removeItem(MAIN_PC_KEY);
}

// The address of the main PC's LAN request route, with the token.
export function rpcUrl({ address, port, token }) {
  const url = new URL(`http://${address}:${port}/rpc`);
  url.searchParams.set('t', token);
  return url.href;
}
