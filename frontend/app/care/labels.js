// Drug labels (.plabel, 8 cm): clinic, pet, owner, drug, dose, frequency and
// warnings in Thai, with the second-language lines (.pl-2nd) that the label
// translations build in the language chosen for the owner. Before printing,
// the glyph probe checks that the label's fonts, with the system's fallback
// behind them, draw every character of the labels, and tells the user which
// ones come out as the missing-glyph box; the review warning
// of a language not reviewed is shown on screen, never printed. Labels go
// to the label printer of the settings at its paper size.
//
// printLabels(app, {bill, lines}) serves a sale's medicine lines;
// printVisitLabels(app, {visit}) a visit's medicines.
import { html, nothing } from '../lib/lit.js';
import { messageOf, printedOnPrinter } from '../lib/native.js';
import { buildLabelText, labelInput } from '../rules/label-text.js';

export const DEFAULT_LABEL_SIZE = Object.freeze({ widthMm: 80, heightMm: 60 });

const i18n = () => globalThis.QelLabelI18n;

// The label printer's paper size from the printer settings (meta "printers").
async function labelSize(app) {
  const size = (await app.store().get('meta', 'printers'))?.value?.labelSize;
  const ok = (n) => Number.isFinite(n) && n > 10 && n < 1000;
  return size && ok(size.widthMm) && ok(size.heightMm) ? { widthMm: size.widthMm, heightMm: size.heightMm } : { ...DEFAULT_LABEL_SIZE };
}

/* One label's record: what it prints. items: [{drugId, name, qty, unit,
   drug, customDose, pet}]. */
function makeLabels(items, { clinic, owner, date }) {
  const lang = i18n().cleanLang(owner?.labelLang || 'th');
  return items.map((item) => {
    const rec = i18n().build(labelInput(item.drugId, item.drug, { customDose: item.customDose }), lang, { buildLabelText });
    return { ...item, rec, clinic, owner, date, lang };
  });
}

function labelView(l, formatDate) {
  const r = l.rec;
  const second = (text) => (text ? html`<div class="pl-2nd" dir=${r.dir}>${text}</div>` : nothing);
  return html`<div class="plabel" lang="th">
    <div><b>${l.clinic?.name ?? ''}</b>${l.clinic?.phone ? html` · ${l.clinic.phone}` : nothing}</div>
    <div>${r.heading('patient')}: <b>${l.pet?.name ?? '-'}</b> · ${l.owner?.name ?? ''}</div>
    <div><b>${l.name}</b> ${l.qty ? html`· ${l.qty} ${l.unit}` : nothing}</div>
    ${r.ok ? html`<div>${r.doseLine}</div>${second(r.second.doseLine)}` : nothing}
    ${r.timingLine ? html`<div>${r.timingLine}</div>${second(r.second.timingLine)}` : nothing}
    ${r.mealText ? html`<div>${r.mealText}</div>${second(r.second.mealText)}` : nothing}
    ${r.indication ? html`<div>${r.indication}</div>` : nothing}
    ${r.adviceRows.map((a) => html`<div>${a.text}</div>`)}
    ${r.warnRows.map((w) => html`<div><b>${w.text}</b></div>`)}
    <div>${r.heading('dispenseDate')}: ${formatDate(l.date)}</div>
  </div>`;
}

// Every text a label prints, for the glyph probe.
const labelText = (labels) => labels.map((l) => {
  const r = l.rec;
  return [l.clinic?.name, l.pet?.name, l.owner?.name, l.name, l.unit, r.doseLine, r.timingLine, r.mealText,
    r.second.doseLine, r.second.timingLine, r.second.mealText, r.indication, r.adviceLine, r.warn,
    r.heading('patient'), r.heading('dispenseDate')].join('\n');
}).join('\n');

// The font list a label is drawn in, as its style gives it.
function labelFontFamily() {
  const probe = document.createElement('div');
  probe.className = 'plabel';
  probe.hidden = true;
  document.body.append(probe);
  try {
    return getComputedStyle(probe).fontFamily;
  } finally {
    probe.remove();
  }
}

/* The glyph probe's report for the labels in this page: the characters that
   the label's fonts draw as the missing-glyph box, in its plain or bold text
   (empty when none or when the probe could not check). */
async function missingGlyphs(labels) {
  const text = labelText(labels);
  if (!(await i18n().prepareGlyphs(text, document))) return [];
  const family = labelFontFamily();
  const missing = new Set();
  for (const weight of ['normal', 'bold']) {
    const report = i18n().inspectGlyphs(text, family, document, weight);
    if (report.reason === 'unsupported-or-missing-glyph') report.missing.forEach((ch) => missing.add(ch));
  }
  return [...missing];
}

// Shows the labels with their warnings, and prints them on the user's word.
async function previewAndPrint(app, labels) {
  const { t } = app;
  if (labels.length === 0) {
    app.notify(t('labels.none'), 'error');
    return;
  }
  const missing = await missingGlyphs(labels);
  const review = labels.find((l) => l.rec.reviewWarning)?.rec.reviewWarning ?? '';
  const untranslated = i18n().warningText(labels.flatMap((l) => l.rec.missing));
  let busy = false;
  let message = '';
  const dialog = app.openDialog({
    title: t('labels.title', { count: labels.length }),
    wide: true,
    body: () => html`<div class="label-preview">
      ${missing.length ? html`<div class="alert-banner" role="alert" id="labelGlyphs">${t('labels.glyphsMissing', { chars: missing.join(' ') })}</div>` : nothing}
      ${review ? html`<div class="alert-banner" id="labelReview">${review}</div>` : nothing}
      ${untranslated ? html`<div class="dhint" id="labelUntranslated">${untranslated}</div>` : nothing}
      ${labels.map((l) => labelView(l, app.formatDate))}
      ${message ? html`<div class="alert-banner" role="alert">${message}</div>` : nothing}</div>`,
    foot: () => html`<button type="button" class="btn btn-primary" id="labelPrint" ?disabled=${busy} @click=${async () => {
      busy = true;
      message = '';
      app.refresh();
      try {
        const size = await labelSize(app);
        const answer = await app.service('print')({ view: () => html`${labels.map((l) => labelView(l, app.formatDate))}`, kind: 'label', ...size });
        dialog.close();
        if (printedOnPrinter(answer)) app.notify(t('labels.printed'));
      } catch (err) {
        message = t('app.printFailed', { error: messageOf(err) });
      }
      busy = false;
      app.refresh();
    }}>${t('labels.print')}</button>`,
  });
}

const byId = (records) => new Map(records.filter((r) => r).map((r) => [r.id, r]));

/* Labels of a sale's lines (the bill's medicine lines the user chose).
   lines: bill lines {productId, name, unit, qty, petId}. */
export async function printLabels(app, { bill, lines }) {
  const store = app.store();
  const [owner, products, pets] = await Promise.all([
    bill.ownerId ? store.get('owners', bill.ownerId) : null,
    store.getMany('products', [...new Set(lines.map((l) => l.productId))]),
    store.getMany('pets', [...new Set(lines.map((l) => l.petId).filter((id) => id))]),
  ]);
  const productOf = byId(products);
  const petOf = byId(pets);
  const items = lines.filter((l) => productOf.get(l.productId)?.drug).map((l) => ({
    drugId: l.productId, name: l.name, qty: l.qty, unit: l.unit, drug: productOf.get(l.productId).drug, pet: petOf.get(l.petId) ?? null,
  }));
  await previewAndPrint(app, makeLabels(items, { clinic: app.clinic(), owner, date: bill.date }));
}

/* Labels of a visit's medicines: a medicine whose name is a product of the
   catalogue takes that product's dose and warnings; the dose written in the
   visit, when there is one, is printed as written. */
export async function printVisitLabels(app, { visit }) {
  const store = app.store();
  const [pet, owner] = await Promise.all([store.get('pets', visit.petId), visit.ownerId ? store.get('owners', visit.ownerId) : null]);
  const items = [];
  for (const m of visit.meds || []) {
    const [product] = await store.query('products', 'name', { eq: m.name }, { limit: 1 });
    items.push({ drugId: product?.id ?? '', name: m.name, qty: m.qty ?? '', unit: m.unit || product?.unit || '',
      drug: { ...(product?.drug || {}), advice: [product?.drug?.advice, m.note].filter((x) => x).join('\n') },
      customDose: m.dose || '', pet });
  }
  await previewAndPrint(app, makeLabels(items, { clinic: app.clinic(), owner: owner ?? null, date: visit.date }));
}
