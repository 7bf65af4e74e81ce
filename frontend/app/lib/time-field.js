// The application's own time field: a 24-hour time typed in one box, read
// the same whatever the computer's locale (the engine's <input type=time>
// follows the locale and turned "1000" into 00:30 with no time kept). A
// form receives "HH:MM" (or "" when left empty); a text that is not a time
// is refused beside the field. Leaving the box shows what was read.
import { html, nothing } from './lit.js';
import { app } from './app.js';
import { addFieldReader, field } from './form.js';
import { parseTimeEntry } from '../rules/time-entry.js';

const { t } = app;

// Reads the time fields of a submitted form: {values: {id: 'HH:MM' | ''}, errors: {id: text}}.
export function readTimeFields(form) {
  const values = {};
  const errors = {};
  for (const input of form.querySelectorAll('input[data-time-field]')) {
    const read = parseTimeEntry(input.value);
    if (read.error) {
      errors[input.name] = t('time.' + read.error.key);
      values[input.name] = '';
    } else {
      values[input.name] = read.value;
    }
  }
  return { values, errors };
}
addFieldReader(readTimeFields);

// A time typed and readable is shown as "HH:MM" once the box is left.
function tidy(event) {
  const read = parseTimeEntry(event.target.value);
  if (read.value) event.target.value = read.value;
}

// timeField(errors, id, label, 'HH:MM' | '', {autofocus, full})
export function timeField(errors, id, label, value, { autofocus = false, full = false } = {}) {
  const error = errors[id];
  return field({ id, label, error, full }, html`<input class="inp time-text" id=${id} name=${id} type="text"
    data-time-field="" inputmode="numeric" maxlength="10" autocomplete="off" placeholder=${t('time.placeholder')}
    .value=${value ?? ''} ?autofocus=${autofocus} aria-invalid=${error ? 'true' : 'false'}
    aria-describedby=${error ? id + '-err' : nothing} @blur=${tidy}>`);
}
