// The owner form's rule: what it shows of an owner and what it saves from
// the texts typed into it. Pure, so that its tests run it over the store as
// the form does.
import { validateOwner } from './validate.js';
import { asShown, formChange } from './form-changes.js';

export const EMPTY_OWNER = Object.freeze({ name: '', phones: [], address: '', lineId: '', creditSatang: 0, note: '' });

/* An owner as the form shows and checks it: normalised by the owner's
   check, with the drug label's language as `cleanLang(code)` makes it (a
   language the labels know, Thai when none is stored). An owner typed here,
   imported, or saved by another program or PC is shown the same way, and
   what only this normalisation filled in is no change. */
export const ownerAsShown = (owner, cleanLang) => asShown(validateOwner, { ...owner, labelLang: cleanLang(owner.labelLang) });

// The texts the form's fields start with, for an owner as shown.
export const ownerFormTexts = (shown) => ({
  name: shown.name ?? '', phones: (shown.phones || []).join(', '), lineId: shown.lineId ?? '', address: shown.address ?? '',
  note: shown.note ?? '', labelLang: shown.labelLang,
});

/* The check of the texts `typed` into the form for the owner `existing`
   (null: a new owner): {errors, change}, the change a put of the new owner
   or a patch of the fields the user changed. The balance is not the
   form's: it moves only by increments of its own. */
export function checkOwnerForm(existing, typed, cleanLang) {
  const base = ownerAsShown(existing ?? EMPTY_OWNER, cleanLang);
  const checked = validateOwner({
    ...base, name: typed.name, phones: typed.phones, address: typed.address, lineId: typed.lineId, note: typed.note,
    labelLang: cleanLang(typed.labelLang),
  });
  return { errors: checked.errors, change: formChange('owners', existing, checked.value, base) };
}
