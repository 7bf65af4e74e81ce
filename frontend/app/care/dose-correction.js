// Putting a dose's record right: a dose's record is never changed (the
// store refuses it), so a dose marked by mistake is corrected by a further
// record that says how it truly was and why (rules/dose-records.js), and
// the medication record shows both. Also the extra dose an order allows
// beyond its plan. No registrations of its own: the in-patient screen
// imports it.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { inputField, recordForm, selectField } from '../lib/form.js';
import { correctionRecord, extraDosesAllowed, nextCorrectionNumber } from '../rules/dose-records.js';
import { administrationId } from '../rules/rounds.js';

const { t } = app;

/* The form that corrects the dose of a round's row (`row.administration`
   the dose as its corrections leave it), among the stay's `administrations`
   as stored. */
export const openDoseCorrection = app.opener(async (row, administrations, describe) => {
  const dose = row.administration.original ?? row.administration;
  const form = recordForm({
    allowed: () => app.can('records.edit'),
    check: (v) => {
      const reason = v.reason.trim();
      if (!reason) return { errors: { reason: t('ipd.needCorrectReason') } };
      const record = correctionRecord(dose, {
        skip: v.state === 'skipped', reason, note: v.note.trim(), n: nextCorrectionNumber(administrations, dose.id), at: Date.now(),
      });
      return { errors: {}, changes: [{ op: 'put', kind: 'administrations', record }] };
    },
    notice: () => t('ipd.corrected'),
  });
  const shown = row.administration;
  form.openDialog({
    title: t('ipd.correctTitle'),
    body: () => html`<form novalidate @submit=${form.submit}>
      <p>${describe}</p>
      <p class="muted">${t('ipd.recordedAs', { state: t(shown.skip ? 'ipd.state.skipped' : 'ipd.state.given'), by: shown.correction?.byName ?? dose.byName })}</p>
      <div class="form-grid">
        ${selectField(form.errors, 'state', t('ipd.trulyWas'), shown.skip ? 'given' : 'skipped',
          [['given', t('ipd.state.given')], ['skipped', t('ipd.notGiven')]])}
        ${inputField(form.errors, 'reason', t('ipd.correctReason'), '', { full: true, autofocus: true })}
        ${inputField(form.errors, 'note', t('ipd.note'), '', { full: true })}
      </div>${form.foot(t('ipd.correct'))}</form>`,
  });
});

// What the medication record says of a corrected dose: the correction, its reason and who made it.
export function correctionNote(administration) {
  const fix = administration?.correction;
  return fix ? t('ipd.correctedNote', { reason: fix.reason, by: fix.byName }) : '';
}

// An extra dose of an order that allows them, given now: the order's allowance a day is the store's to hold.
export async function giveExtraDose(admission, order) {
  if (!app.can('records.edit') || !extraDosesAllowed(order)) return;
  const due = Date.now();
  const record = {
    id: administrationId(admission.id, order.id, String(due)), admissionId: admission.id, orderId: order.id, key: String(due), due,
    skip: false, note: '', at: due, byName: '', extra: true,
  };
  const result = await app.commit([{ op: 'put', kind: 'administrations', record }]);
  if (result.ok) app.notify(t('ipd.extraGiven'));
  else app.notify(result.message, 'error');
}

// The button that gives an extra dose, for an order that allows them.
export const extraDoseButton = (admission, order) => (extraDosesAllowed(order) && app.can('records.edit')
  ? html`<button type="button" class="btn btn-soft" @click=${() => giveExtraDose(admission, order)}>${t('ipd.giveExtra', { count: extraDosesAllowed(order) })}</button>`
  : nothing);
