/*
 * The main PC's code: what a second PC needs to work on the main PC's
 * records (its address, its LAN server's port and the pc token) as one
 * line, shown as a QR code on the main PC and read by a scanner, which types
 * it, into the second PC's first start or settings. Plain letters, digits
 * and a few marks only, so a scanner typing it sends nothing a form or an
 * address could take for something else.
 */
const PREFIX = 'QELPC';

// "QELPC:192.168.1.20:8742:<token>"
export const mainPcCode = ({ address, port, token }) => `${PREFIX}:${address}:${port}:${token}`;

/* Reads a scanned or pasted code: {address, port, token} as typed (the
   setting's own check decides whether they will do), or null when the text
   is not such a code. */
export function readMainPcCode(text) {
  const m = /^QELPC:([^:\s]+):(\d{1,5}):([A-Za-z0-9_-]+)$/i.exec(String(text ?? '').trim());
  return m ? { address: m[1], port: m[2], token: m[3] } : null;
}
