// A QR code as an SVG drawn by lit-html from the modules that the page's
// qrcode-generator library works out (the global `qrcode`, an asset of the
// page), so no markup text of a library reaches the page. The encoded text
// rides along as data-payload (what the code says, for a reader of the page).
import { html, nothing } from './lit.js';

export function qrCode(text, { label = '', size = 176, className = '' } = {}) {
  const make = globalThis.qrcode;
  if (typeof make !== 'function') return nothing;
  const qr = make(0, 'M');
  qr.addData(text);
  qr.make();
  const n = qr.getModuleCount();
  const quiet = 4;
  let d = '';
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) if (qr.isDark(r, c)) d += `M${c + quiet} ${r + quiet}h1v1h-1z`;
  }
  const side = n + 2 * quiet;
  return html`<svg xmlns="http://www.w3.org/2000/svg" class=${className} role="img" aria-label=${label} width=${size} height=${size}
    viewBox="0 0 ${side} ${side}" shape-rendering="crispEdges" data-payload=${text}><rect width=${side} height=${side} fill="#fff"/><path d=${d} fill="#000"/></svg>`;
}
