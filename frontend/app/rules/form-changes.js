// What a record form saves: a new record whole, or of a stored one only the
// fields the user changed. Pure: the forms (lib/form.js) and their tests use
// it alike.
import { recordValidators } from './validate.js';

const sameJson = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/* A stored record as a form shows it: normalised by `check` (a checker of
   validate.js, given `options`), a missing value as its default; a field
   the check refuses is shown as stored, for the user to correct, never
   dropped. */
export function asShown(check, base, options) {
  if (!base) return base;
  const checked = check(base, options);
  if (!checked.value) return base;
  const refused = Object.keys(checked.errors).filter((f) => Object.hasOwn(base, f));
  return { ...checked.value, ...Object.fromEntries(refused.map((f) => [f, base[f]])) };
}

// A stored record of `kind` as a form shows it, by its kind's check.
export const shownRecord = (kind, base) => (Object.hasOwn(recordValidators, kind) ? asShown(recordValidators[kind], base) : base);

/* The change that saves a form's record `value`: a new record (base
   without id) is put whole; an existing one is patched with only the fields
   whose value the user changed, against the stored values (`was`), so an
   edit of other fields saved meanwhile by someone else is kept, and an edit
   of the same field is refused rather than overwritten. What the user
   changed is compared with `shown`, the record as the form showed it after
   its own normalisation (by default its kind's check): a value the form
   only filled in (a default for a missing field, a text trimmed) is no
   change, whichever program or device stored the record. */
export function formChange(kind, base, value, shown = shownRecord(kind, base)) {
  if (!base?.id) return { op: 'put', kind, record: value };
  const set = {};
  const was = {};
  for (const [field, v] of Object.entries(value)) {
    if (field === 'id' || sameJson(v, base[field]) || sameJson(v, shown?.[field])) continue;
    set[field] = v;
    was[field] = base[field] ?? null;
  }
  return { op: 'patch', kind, id: base.id, set, was };
}
