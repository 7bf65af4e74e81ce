// Small helpers for forms: a labelled field with its error message next to
// it, and the values of a submitted form as plain texts.
import { html, nothing } from './lit.js';

// field({id, label, error, full}, control): the control should carry the same
// id, and aria-invalid when error is set.
export function field({ id, label, error = '', full = false }, control) {
  return html`<div class="field ${full ? 'full' : ''}">
    <label class="fl" for=${id}>${label}</label>${control}
    ${error ? html`<div class="field-err" id=${id + '-err'} role="alert" style="margin-top:4px;color:#b91c1c;font-weight:600">${error}</div>` : nothing}
  </div>`;
}

export const formValues = (form) => {
  const out = {};
  for (const [k, v] of new FormData(form)) if (typeof v === 'string') out[k] = v;
  return out;
};

// Moves the focus to the first field with an error after a failed submit.
export function focusFirstError(form) {
  queueMicrotask(() => form.querySelector('[aria-invalid="true"]')?.focus());
}
