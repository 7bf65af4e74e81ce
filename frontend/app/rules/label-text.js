/*
 * The Thai lines of a drug label, made from what the clinic keeps about a
 * drug ({dose, doseUnit, frequency, meal, mealText, timing, warnings, advice,
 * indication}), in the shape the label translations complete
 * (QelLabelI18n.build takes this as its core builder).
 */

const textOf = (v) => (v === undefined || v === null ? '' : String(v));
const isBlank = (v) => textOf(v).trim() === '';

const TIMING_WORDS = [['m', 'เช้า'], ['n', 'กลางวัน'], ['e', 'เย็น'], ['b', 'ก่อนนอน']];

// The label input the translations read, from a product's drug record and a
// line's own free texts (a dose typed for this one sale replaces the drug's).
export function labelInput(drugId, drug, { customDose = '' } = {}) {
  const d = drug || {};
  return {
    drugId: drugId || '', dose: textOf(d.dose), doseUnit: textOf(d.doseUnit), freq: textOf(d.frequency),
    meal: d.meal === 'before' ? 'before' : d.meal === 'after' ? 'after' : '', mealText: textOf(d.mealText),
    timing: d.timing || {}, customDose: textOf(customDose), doseText: '', timeText: '',
    indication: textOf(d.indication), advice: textOf(d.advice), warn: textOf(d.warnings),
  };
}

/* The core builder: {ok, doseLine, timingLine, mealText}. A label is made when
   it has a dose (or a dose text typed as it is). The meal line is left out
   when the dose or timing text already says it. */
export function buildLabelText(input) {
  const i = input || {};
  const dose = textOf(i.dose).trim();
  const unit = textOf(i.doseUnit).trim();
  const freq = textOf(i.freq).trim();
  const ok = dose !== '' || !isBlank(i.customDose) || !isBlank(i.doseText);
  const doseLine = dose === '' ? '' : ['รับประทานครั้งละ', dose, unit, freq ? `วันละ ${freq} ครั้ง` : ''].filter((p) => p).join(' ');
  const timingLine = TIMING_WORDS.filter(([k]) => i.timing && i.timing[k]).map(([, w]) => w).join(' ');
  let mealText = !isBlank(i.mealText) ? textOf(i.mealText).trim() : i.meal === 'before' ? 'ก่อนอาหาร' : i.meal === 'after' ? 'หลังอาหาร' : '';
  const said = [doseLine, timingLine, textOf(i.customDose), textOf(i.doseText), textOf(i.timeText)].join(' ');
  if (mealText && said.includes(mealText)) mealText = '';
  return { ok, doseLine, timingLine, mealText };
}
