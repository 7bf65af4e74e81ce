// A button that picks a file, labelled in the interface language. The
// engine's own file input reads "Choose File / No file chosen" in the
// computer's language whatever the application's, so it stays hidden and
// this button opens it.
import { html, ref, createRef } from './lit.js';

/* fileButton({id, label, accept, disabled, onFile(file)}): the hidden input
   carries `id` (so a label or a test can reach it); the visible button
   carries the label. */
export function fileButton({ id, label, accept = '', disabled = false, onFile, cls = 'btn btn-soft' }) {
  const input = createRef();
  const picked = (event) => {
    const el = event.currentTarget;
    const file = el.files?.[0];
    el.value = '';
    if (file) onFile(file);
  };
  return html`<span class="file-pick">
    <input type="file" id=${id} class="file-input" tabindex="-1" aria-hidden="true" accept=${accept} ?disabled=${disabled}
      ${ref(input)} @change=${picked}>
    <button type="button" class=${cls} id=${id + 'Button'} ?disabled=${disabled} @click=${() => input.value?.click()}>${label}</button>
  </span>`;
}
