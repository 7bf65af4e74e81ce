// The one progress bar of the application: a label with the share done and
// a native <progress> (so screen readers announce it). Without a total the
// bar shows the work as started, its size not known yet.
import { html, nothing } from './lit.js';

export function progressBar({ done = 0, total = 0, label = '' }) {
  const percent = total > 0 ? Math.min(100, Math.max(0, Math.floor((done / total) * 100))) : 0;
  return html`<div class="bar-row" role="status" aria-live="polite">
    <div class="bar-lab">${label}${total > 0 ? html` <span class="tnum">${percent}%</span>` : nothing}</div>
    <progress class="bar-track" max="100" value=${total > 0 ? percent : nothing} aria-label=${label}></progress>
  </div>`;
}
