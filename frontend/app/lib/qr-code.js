// A QR code as an SVG drawn by lit-html from the modules that the page's
// qrcode-generator library works out (the global `qrcode`, an asset of the
// page), so no markup text of a library reaches the page. The encoded text
// rides along as data-payload (what the code says, for a reader of the page).
import { html, nothing } from './lit.js';

const QUIET_MODULES = 4;

/* Working a code out tries every mask pattern (15-25 ms for a phone link),
   and a screen draws its code again at each of its refreshes: the codes of
   the last few texts are kept ({side, d}), a code being the same for the
   same text. */
const KEPT_CODES = 4;
const keptCodes = new Map();

function modulesPath(make, text) {
  const kept = keptCodes.get(text);
  if (kept) return kept;
  const qr = make(0, 'M');
  qr.addData(text);
  qr.make();
  const n = qr.getModuleCount();
  let d = '';
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) if (qr.isDark(r, c)) d += `M${c + QUIET_MODULES} ${r + QUIET_MODULES}h1v1h-1z`;
  }
  const code = { side: n + 2 * QUIET_MODULES, d };
  if (keptCodes.size >= KEPT_CODES) keptCodes.delete(keptCodes.keys().next().value);
  keptCodes.set(text, code);
  return code;
}

export function qrCode(text, { label = '', size = 176, className = '' } = {}) {
  const make = globalThis.qrcode;
  if (typeof make !== 'function') return nothing;
  const { side, d } = modulesPath(make, String(text));
  return html`<svg xmlns="http://www.w3.org/2000/svg" class=${className} role="img" aria-label=${label} width=${size} height=${size}
    viewBox="0 0 ${side} ${side}" shape-rendering="crispEdges" data-payload=${text}><rect width=${side} height=${side} fill="#fff"/><path d=${d} fill="#000"/></svg>`;
}
