// The text-size panel (.v16-pop): four sizes, applied by zooming the whole
// page through the root element with --v16-z holding the same factor, and
// remembered on this computer.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';

const { t } = app;
const SIZES = [['s', 1], ['m', 1.1], ['l', 1.25], ['xl', 1.4]];
const STORAGE_KEY = 'qel.zoom';
const ui = { open: false };

function current() {
  try {
    const v = Number(localStorage.getItem(STORAGE_KEY));
    return SIZES.some(([, z]) => z === v) ? v : 1;
  } catch {
    return 1;
  }
}

function apply(zoom) {
  const root = document.documentElement;
  root.style.zoom = String(zoom);
  root.style.setProperty('--v16-z', String(zoom));
}

function choose(zoom) {
  try { localStorage.setItem(STORAGE_KEY, String(zoom)); } catch { /* not remembered */ }
  apply(zoom);
  app.refresh();
}

function toggle(open = !ui.open) {
  ui.open = open;
  app.refresh();
  if (open) queueMicrotask(() => document.querySelector('.v16-size.on')?.focus());
}

function view() {
  const zoom = current();
  return html`<div class="size-wrap">
    <button type="button" class="v16-aa btn btn-ghost" aria-expanded=${ui.open ? 'true' : 'false'} aria-controls="sizePanel"
      title=${t('size.button')} aria-label=${t('size.button')} @click=${() => toggle()}>Aa</button>
    ${ui.open ? html`<div class="v16-pop size-pop" id="sizePanel" role="dialog" aria-label=${t('size.title')}
        @keydown=${(e) => { if (e.key === 'Escape') { e.stopPropagation(); toggle(false); } }}>
      <h3>${t('size.title')}</h3>
      <div class="v16-sizes">${SIZES.map(([key, z]) => html`<button type="button" class="v16-size ${z === zoom ? 'on' : ''}"
          aria-pressed=${z === zoom ? 'true' : 'false'} data-zoom=${z} @click=${() => choose(z)}>
          <b class="size-sample" data-size=${key}>ก</b><span>${t('size.' + key)}</span></button>`)}</div>
      <p class="muted">${t('size.note')}</p>
    </div>` : nothing}
  </div>`;
}

apply(current());
app.addTopbarItem({ area: 'right', order: 30, view });
