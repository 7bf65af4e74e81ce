// Forms: labelled controls with the error message next to them, the values
// of a submitted form as plain texts, and the one way a record form saves
// (recordForm below): nothing is written while a field is wrong, and "saved"
// is said only once the change set's transaction has completed.
import { html, nothing } from './lit.js';
import { app } from './app.js';

const { t } = app;

// The error message under the field `id` (its control's aria-describedby is id-err).
export const errorLine = (id, error) => (error
  ? html`<div class="field-err" id=${id + '-err'} role="alert">${error}</div>`
  : nothing);

// field({id, label, error, full}, control): the control should carry the same
// id, and aria-invalid when error is set.
export function field({ id, label, error = '', full = false }, control) {
  return html`<div class="field ${full ? 'full' : ''}">
    <label class="fl" for=${id}>${label}</label>${control}
    ${errorLine(id, error)}
  </div>`;
}

// Controls that hand the form a value other than their text (the date
// field gives "YYYY-MM-DD" for "17/12/2569") register a reader:
// reader(formElement) -> {values: {field: value}, errors: {field: text}}.
const fieldReaders = [];
export const addFieldReader = (reader) => { fieldReaders.push(reader); };

function readFields(form) {
  const values = formValues(form);
  const errors = {};
  for (const reader of fieldReaders) {
    const read = reader(form);
    Object.assign(values, read.values);
    Object.assign(errors, read.errors);
  }
  return { values, errors };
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

// Field errors of the record checks (rules/validate.js) as texts of the interface language.
export const fieldErrors = (errors) => Object.fromEntries(Object.entries(errors).map(([k, e]) => [k, app.fieldError(e)]));

// How a form saves a record (rules/form-changes.js): saveChange(kind, base,
// value, shown?) gives the change of only the fields the user changed.
export { asShown, formChange as saveChange } from '../rules/form-changes.js';

const invalid = (errors, id) => (errors[id] ? 'true' : 'false');
const described = (errors, id) => (errors[id] ? id + '-err' : nothing);

// A one-line input whose error (errors[id]) shows beside it. Options: full,
// type, inputmode, autocomplete ("off" unless given), autofocus, disabled,
// list, onInput.
export function inputField(errors, id, label, value, options = {}) {
  const { full = false, type = 'text', inputmode, autocomplete = 'off', autofocus = false, disabled = false, list, onInput } = options;
  return field({ id, label, error: errors[id], full }, html`<input class="inp" id=${id} name=${id} type=${type}
    .value=${value ?? ''} ?autofocus=${autofocus} ?disabled=${disabled} inputmode=${inputmode ?? nothing}
    list=${list ?? nothing} autocomplete=${autocomplete} aria-invalid=${invalid(errors, id)}
    aria-describedby=${described(errors, id)} @input=${onInput ?? nothing}>`);
}

export function areaField(errors, id, label, value, { full = true } = {}) {
  return field({ id, label, error: errors[id], full }, html`<textarea class="inp" id=${id} name=${id} .value=${value ?? ''}
    aria-invalid=${invalid(errors, id)} aria-describedby=${described(errors, id)}></textarea>`);
}

// choices: [[value, label]]
export function selectField(errors, id, label, value, choices, { onChange, full = false } = {}) {
  return field({ id, label, error: errors[id], full }, html`<select class="inp" id=${id} name=${id}
    aria-invalid=${invalid(errors, id)} aria-describedby=${described(errors, id)} @change=${onChange ?? nothing}>
    ${choices.map(([v, l]) => html`<option value=${v} ?selected=${v === value}>${l}</option>`)}</select>`);
}

// The form's message line, and the save button that is disabled while saving.
export const formMessage = (message) => (message ? html`<div class="alert-banner" role="alert">${message}</div>` : nothing);
export const saveButton = (busy, label = t('app.save'), { id } = {}) => html`<button type="submit" class="btn btn-primary"
  id=${id ?? nothing} ?disabled=${busy}>${busy ? t('app.saving') : label}</button>`;

const failureText = (err) => t('app.saveFailed', { error: err?.message || String(err) });

// What a save is made of: {changes, ...}; a change set alone is {changes}.
const madeOf = (made) => (made && !Array.isArray(made) ? made : { changes: made });

// Failures after which a change set may have been saved all the same (its
// answer was lost on the way, or the main PC asked for a new sign-in): the
// next save of the same values sends that same change set again under its
// id, and the store saves it once.
const OUTCOME_UNKNOWN = Object.freeze(['OFFLINE', 'NO_ANSWER', 'FAILED', 'NEED_SIGNIN', 'BAD_TOKEN']);

/* A record form's state and its save:

     const form = recordForm({ check, onSaved, notice, allowed });
     form.openDialog({ title, body: () => html`<form novalidate @submit=${form.submit}>
       ${inputField(form.errors, 'name', ...)} ... ${form.foot()}</form>` });

   On submit (not while a save runs, and only when allowed() says so),
   check(values, formElement, {confirmed}) gives {errors, message, changes}.
   Field errors (field -> text) or a message refusing the whole form write
   nothing: the errors show beside their fields and the focus moves to the
   first one. Otherwise `changes` is committed as ONE transaction, and only
   once it has completed does the form's dialog close, the notice show
   (notice(saved, made) -> text; "saved" unless given; null for none) and
   onSaved(saved records, made) run. A failed save shows the store's message
   in the form and keeps what was typed; after a failure that may have saved
   it all the same, saving the same values again sends the same change set
   under the same id.

   `changes` is a change set, or `made`: {changes, ...} with what else the
   notice and onSaved need to know of it, or an async function giving
   either. That function may also refuse, after the reads it makes, with
   {message} (shown, nothing written), or ask first with {confirm}: nothing
   is written, `form.confirm` holds what to ask until the dialog closes, and
   the form's confirming button submits with {confirmed: true}
   (form.submit(event, {confirmed: true})), which check is given.

   Options for dialogs that are not ordinary forms:
   - values: () => {field: value}: the values come from the dialog's own
     state and it has no <form> element; its save button's click calls
     form.submit, and Enter in a field saves nothing (a void, a payment:
     only the button does it).
   - failed: (err) => text: how a failure thrown on the way (check, the
     reads that make the change set) is worded in the form; "saveFailed"
     with the error's text unless given.
   - refused: ({code, message}) => text: how the store's refusal is told;
     its own message unless given (a discharge names a CONFLICT as the stay
     already discharged). */
export function recordForm({
  check, onSaved, notice = () => t('app.saved'), allowed = () => true, values: valuesOf, failed = failureText, refused = (result) => result.message,
}) {
  const form = {
    errors: {},
    message: '',
    busy: false,
    dialog: null,
    confirm: null, // what the save asks to be confirmed (a sale beyond the stock), until the next submit
    pending: null, // {values, id, made}: the change set whose outcome is not known yet
    async submit(event, { confirmed = false } = {}) {
      event?.preventDefault();
      if (form.busy || !allowed()) return;
      const element = valuesOf ? null : event.currentTarget;
      const read = valuesOf ? { values: valuesOf(), errors: {} } : readFields(element);
      let checked;
      try {
        checked = check(read.values, element, { confirmed });
      } catch (err) {
        checked = { message: failed(err) };
      }
      const { errors: checkErrors = {}, message = '', changes } = checked;
      // a control's own refusal (a date that cannot be read) is what shows beside it
      const errors = { ...checkErrors, ...read.errors };
      form.errors = errors;
      form.message = message;
      if (Object.keys(errors).length || message) {
        app.refresh();
        if (element) focusFirstError(element);
        return;
      }
      form.busy = true;
      app.refresh();
      let result;
      try {
        const values = JSON.stringify(read.values) + (confirmed ? ' confirmed' : '');
        if (form.pending?.values !== values) {
          const made = madeOf(typeof changes === 'function' ? await changes() : changes);
          if (made.confirm || made.message) {
            form.busy = false;
            if (made.confirm) form.confirm = made.confirm;
            form.message = made.message ?? '';
            app.refresh();
            return;
          }
          form.pending = { values, id: app.newChangeSetId(), made };
        }
        result = await app.commit(form.pending.made.changes, { id: form.pending.id });
      } catch (err) {
        result = { ok: false, code: 'FAILED', message: failed(err) };
      }
      const { made } = form.pending ?? {};
      if (result.ok || !OUTCOME_UNKNOWN.includes(result.code)) form.pending = null;
      form.busy = false;
      if (!result.ok) {
        form.message = refused(result);
        app.refresh();
        return;
      }
      form.close();
      const text = notice?.(result.saved, made);
      if (text) app.notify(text);
      await onSaved?.(result.saved, made);
      app.refresh();
    },
    // Opens the dialog the form lives in; it closes once the form has saved.
    openDialog(spec) {
      form.dialog = app.openDialog(spec);
      return form.dialog;
    },
    close() {
      form.dialog?.close();
    },
    reset() {
      form.errors = {};
      form.message = '';
    },
    // The message line and the dialog's cancel and save buttons.
    foot(saveLabel) {
      return html`${formMessage(form.message)}
        <div class="modal-foot">
          <button type="button" class="btn btn-ghost" @click=${() => form.close()}>${t('app.cancel')}</button>
          ${saveButton(form.busy, saveLabel)}
        </div>`;
    },
  };
  return form;
}
