// Dialogs in #modal-root: a stack, the top one takes Esc and keeps the
// keyboard focus inside it. A dialog's body is a function returning a
// template, so it re-renders with the application's state.
import { html, repeat } from '../lib/lit.js';
import { t } from './i18n.js';

const stack = [];
let nextKey = 1;
let requestRender = () => {};

export function bindDialogs(render) {
  requestRender = render;
}

// open({title, body: () => template, foot: () => template, wide, onClose})
// -> {close(), key}. Esc and the close button call close().
export function openDialog(spec) {
  const opener = document.activeElement;
  const dialog = {
    key: nextKey++,
    spec,
    close() {
      const i = stack.indexOf(dialog);
      if (i < 0) return;
      stack.splice(i, 1);
      spec.onClose?.();
      requestRender(true);
      if (opener && opener.isConnected && typeof opener.focus === 'function') opener.focus();
    },
  };
  stack.push(dialog);
  requestRender(true);
  focusFirst(dialog);
  return dialog;
}

export const topDialog = () => stack.at(-1) || null;

/* opener(open): a form opener that reads before its dialog shows (the
   veterinarians, the pet of a picked row ...). While its opening is under
   way further calls are ignored, so a double click opens one dialog, not
   two; once the dialog is there it covers the button. */
export function opener(open) {
  let opening = false;
  return async (...args) => {
    if (opening) return undefined;
    opening = true;
    try {
      return await open(...args);
    } finally {
      opening = false;
    }
  };
}

function dialogElement(dialog) {
  return document.querySelector(`#modal-root [data-dialog="${dialog.key}"]`);
}

function focusFirst(dialog) {
  const el = dialogElement(dialog);
  if (!el) return;
  const target = el.querySelector('[autofocus]') || el.querySelector('input,select,textarea,button:not(.modal-x)');
  target?.focus();
}

const FOCUSABLE = 'a[href],button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled]),[tabindex]:not([tabindex="-1"])';

// Esc closes the top dialog; Tab stays inside it.
export function onDialogKey(event) {
  const dialog = topDialog();
  if (!dialog) return false;
  if (event.key === 'Escape') {
    event.preventDefault();
    dialog.close();
    return true;
  }
  if (event.key === 'Tab') {
    const el = dialogElement(dialog);
    const items = el ? [...el.querySelectorAll(FOCUSABLE)] : [];
    if (items.length === 0) return false;
    const first = items[0];
    const last = items.at(-1);
    if (!el.contains(document.activeElement)) { event.preventDefault(); first.focus(); }
    else if (event.shiftKey && document.activeElement === first) { event.preventDefault(); last.focus(); }
    else if (!event.shiftKey && document.activeElement === last) { event.preventDefault(); first.focus(); }
  }
  return false;
}

export function dialogsView() {
  return repeat(stack, (d) => d.key, (d) => html`
    <div class="modal-bg">
      <div class="modal ${d.spec.wide ? 'wide' : ''}" role="dialog" aria-modal="true" data-dialog=${d.key}
           aria-label=${d.spec.title}>
        <div class="modal-h"><h3>${d.spec.title}</h3>
          <button type="button" class="ico-btn modal-x" title=${t('app.close')} aria-label=${t('app.close')}
                  @click=${() => d.close()}>✕</button></div>
        <div class="modal-b">${d.spec.body()}</div>
        ${d.spec.foot ? html`<div class="modal-foot">${d.spec.foot()}</div>` : ''}
      </div>
    </div>`);
}
