// Import of owners and pets from a spreadsheet (xlsx, xls, ods, csv) in
// steps: choose the file, match its columns to the fields, look at the
// checked rows, import. A row that fails a check is listed with its reasons
// and not imported; each owner is saved with their pets in one change set,
// so an owner is never half-imported. The store gives the H.N.s and applies
// the importing user's rights. Rows of a sheet imported before (known by the
// file's digest and the sheet's name) are not imported again; an owner whose
// phone number an owner already stored has is offered for merging with that
// owner, and their pets that owner already has (by name) are not added again.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { IMPORT_FIELDS, guessColumnMapping, importSource, mapRows, planImport, runImport as importPlan } from '../rules/importing.js';
import { messageOf, pause } from '../lib/native.js';
import { progressBar } from '../lib/progress.js';
import { fileButton } from '../lib/file-button.js';

const { t } = app;

const STEPS = ['file', 'map', 'check', 'done'];
const PREVIEW_ROWS = 20;

const fresh = () => ({
  step: 'file',
  fileName: '',
  fileDigest: '', // SHA-256 of the file's bytes, hex
  sheets: [],
  sheet: 0,
  mapping: null,
  checked: null, // {records, failures}
  plan: null, // [{group, done, match}] (rules/importing.js planImport)
  keepApart: new Set(), // first rows of groups NOT to merge with their matching owner
  busy: false,
  error: '',
  progress: null, // {done, total}
  result: null, // {owners, merged, pets, skipped, failures: [{row, errors}]}
});
// The import under way: what the screen draws (its load gives this holder,
// so a visit elsewhere and back finds the import where it was).
const wizard = { ui: fresh() };
const start = (fields = {}) => { wizard.ui = { ...fresh(), ...fields }; };

const header = (ui) => ui.sheets[ui.sheet]?.rows[0] ?? [];
const dataRows = (ui) => (ui.sheets[ui.sheet]?.rows ?? []).slice(1);
// What the marks of this sheet's rows name: the file and the sheet.
const sheetSource = (ui) => importSource(ui.fileDigest, ui.sheets[ui.sheet]?.name);
const columnName = (ui, i) => {
  const h = header(ui)[i];
  return h === null || h === undefined || String(h).trim() === '' ? t('import.column', { n: i + 1 }) : String(h);
};

async function pickFile(file) {
  start({ busy: true, fileName: file.name });
  const { ui } = wizard;
  app.refresh();
  try {
    const bytes = await file.arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    ui.fileDigest = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    const sheets = (await globalThis.QelImport.readWorkbook(file)).filter((s) => s.rows.length > 0);
    if (sheets.length === 0) throw new Error(t('import.empty'));
    ui.sheets = sheets;
    chooseSheet(0);
  } catch (err) {
    ui.error = messageOf(err);
  } finally {
    ui.busy = false;
    app.refresh();
  }
}

function chooseSheet(index) {
  const { ui } = wizard;
  ui.sheet = index;
  ui.mapping = guessColumnMapping(header(ui));
  ui.step = 'map';
  ui.error = '';
  app.refresh();
}

function setColumn(fieldName, value) {
  const { ui } = wizard;
  ui.mapping = { ...ui.mapping, [fieldName]: Number(value) };
  app.refresh();
}

async function check() {
  const { ui } = wizard;
  if (ui.mapping.ownerName < 0) {
    ui.error = t('import.needOwnerName');
    app.refresh();
    return;
  }
  ui.error = '';
  ui.checked = mapRows(dataRows(ui), ui.mapping, { today: app.today() });
  ui.busy = true;
  app.refresh();
  try {
    ui.plan = await planImport(app.store(), ui.checked.records, sheetSource(ui), { legacySource: ui.fileDigest });
    ui.keepApart = new Set();
    ui.step = 'check';
  } catch (err) {
    ui.error = String(err?.message || err);
  } finally {
    ui.busy = false;
    app.refresh();
  }
}

// One change set per owner with their pets, one after another.
async function runImport() {
  const { ui } = wizard;
  if (ui.busy) return;
  const plan = ui.plan;
  ui.busy = true;
  ui.progress = { done: 0, total: plan.length };
  app.refresh();
  const result = await importPlan(app.store(), plan, sheetSource(ui), {
    merge: (entry) => !ui.keepApart.has(entry.group.rows[0]),
    newId: () => crypto.randomUUID(),
    onProgress: async (done, total) => {
      ui.progress = { done, total };
      if (done % 20 === 0) {
        app.refresh();
        await pause();
      }
    },
  });
  const failures = [...ui.checked.failures, ...result.failures.map(({ row, message }) => ({ row, errors: { save: { text: message } } }))];
  failures.sort((a, b) => a.row - b.row);
  ui.result = { ...result, failures };
  ui.busy = false;
  ui.step = 'done';
  app.refresh();
  app.notify(t('import.doneNote', { owners: result.owners, pets: result.pets }));
}

// --- views --------------------------------------------------------------------

function stepsView(ui) {
  const at = STEPS.indexOf(ui.step);
  return html`<div class="imp-step" aria-label=${t('import.steps')}>${STEPS.map((s, i) => html`<span class=${i === at ? 'on' : ''}
      aria-current=${i === at ? 'step' : 'false'}>${i + 1}. ${t('import.step.' + s)}</span>`)}</div>`;
}

const errorText = (e) => (e.text !== undefined ? e.text : app.fieldError(e));

function failuresView(failures) {
  if (failures.length === 0) return nothing;
  return html`<div class="stack gap-top" id="importFailures">
    <div class="alert-banner" role="alert">${t('import.failedRows', { count: failures.length })}</div>
    <div class="tbl-wrap"><table class="tbl imp-tbl"><thead><tr><th>${t('import.row')}</th><th>${t('import.reason')}</th></tr></thead>
      <tbody>${failures.map((f) => html`<tr data-row=${f.row}><td class="tnum">${f.row}</td>
        <td>${Object.entries(f.errors).map(([name, e]) => html`<div>${name === 'save' ? '' : t('import.field.' + name) + ': '}${errorText(e)}</div>`)}</td></tr>`)}
      </tbody></table></div>
  </div>`;
}

function fileView(ui) {
  return html`<div class="field">${fileButton({ id: 'importFile', label: t('import.pick'), disabled: ui.busy, onFile: pickFile,
      accept: '.xlsx,.xls,.ods,.csv,text/csv,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' })}</div>
    <p class="muted">${ui.busy ? t('import.reading') : t('import.hint')}</p>`;
}

function mapView(ui) {
  const columns = header(ui).map((_, i) => i);
  return html`
    ${ui.sheets.length > 1 ? html`<div class="field"><label class="fl" for="importSheet">${t('import.sheet')}</label>
      <select class="inp" id="importSheet" @change=${(e) => chooseSheet(Number(e.target.value))}>
        ${ui.sheets.map((s, i) => html`<option value=${i} ?selected=${i === ui.sheet}>${s.name}</option>`)}</select></div>` : nothing}
    <p class="muted">${t('import.mapHint', { file: ui.fileName, rows: dataRows(ui).length })}</p>
    <div class="imp-map">${IMPORT_FIELDS.map((f) => html`<label class="fl" for=${'map-' + f}>${t('import.field.' + f)}</label>
      <select class="inp" id=${'map-' + f} data-field=${f} @change=${(e) => setColumn(f, e.target.value)}>
        <option value="-1" ?selected=${ui.mapping[f] < 0}>${t('import.unused')}</option>
        ${columns.map((i) => html`<option value=${i} ?selected=${ui.mapping[f] === i}>${columnName(ui, i)}</option>`)}
      </select>`)}</div>
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" @click=${() => { start(); app.refresh(); }}>${t('app.back')}</button>
      <button type="button" class="btn btn-primary" id="importCheck" @click=${check}>${t('import.checkRows')}</button></div>`;
}

function previewTable(ui) {
  const used = IMPORT_FIELDS.filter((f) => ui.mapping[f] >= 0);
  const failed = new Set(ui.checked.failures.map((f) => f.row));
  const rows = dataRows(ui).slice(0, PREVIEW_ROWS);
  return html`<div class="tbl-wrap"><table class="tbl imp-tbl" id="importPreview">
    <thead><tr><th>${t('import.row')}</th>${used.map((f) => html`<th>${t('import.field.' + f)}</th>`)}</tr></thead>
    <tbody>${rows.map((row, i) => html`<tr class=${failed.has(i + 2) ? 'failed' : ''}>
      <td class="tnum">${i + 2}</td>${used.map((f) => html`<td>${row[ui.mapping[f]] ?? ''}</td>`)}</tr>`)}</tbody>
  </table></div>`;
}

// Groups whose owner's phone matches a stored owner: merged unless unticked.
function matchesView(ui) {
  const matched = ui.plan.filter((e) => !e.done && e.match);
  if (matched.length === 0) return nothing;
  const toggle = (row, merge) => {
    if (merge) ui.keepApart.delete(row);
    else ui.keepApart.add(row);
    app.refresh();
  };
  return html`<div class="stack" id="importMatches"><p><b>${t('import.matches', { count: matched.length })}</b></p>
    ${matched.map(({ group, match }) => html`<label data-row=${group.rows[0]}><input type="checkbox"
        .checked=${!ui.keepApart.has(group.rows[0])} @change=${(e) => toggle(group.rows[0], e.target.checked)}>
      ${t('import.mergeWith', { name: group.owner.name, existing: match.name, phone: match.phones?.[0] ?? '' })}</label>`)}</div>`;
}

function checkView(ui) {
  const { failures } = ui.checked;
  const records = ui.plan.filter((e) => !e.done).map((e) => e.group);
  const already = ui.plan.length - records.length;
  const pets = records.reduce((s, r) => s + r.pets.length, 0);
  return html`
    <p><b>${t('import.ready', { owners: records.length, pets })}</b></p>
    ${already ? html`<p class="muted" id="importAlready">${t('import.already', { count: already })}</p>` : nothing}
    ${matchesView(ui)}
    ${previewTable(ui)}
    ${failuresView(failures)}
    ${ui.progress ? progressBar({ ...ui.progress, label: t('import.importing') }) : nothing}
    <div class="modal-foot">
      <button type="button" class="btn btn-ghost" ?disabled=${ui.busy} @click=${() => { ui.step = 'map'; app.refresh(); }}>${t('app.back')}</button>
      <button type="button" class="btn btn-primary" id="importRun" ?disabled=${ui.busy || records.length === 0} @click=${runImport}>
        ${t('import.run', { count: records.length })}</button></div>`;
}

function doneView(ui) {
  const r = ui.result;
  return html`<div class="pill t-emerald" role="status" id="importResult">${t('import.doneNote', { owners: r.owners, pets: r.pets })}</div>
    ${r.merged || r.skipped ? html`<p class="muted">${t('import.doneMore', { merged: r.merged, petsMerged: r.petsMerged, skipped: r.skipped })}</p>` : nothing}
    ${failuresView(r.failures)}
    <div class="modal-foot"><button type="button" class="btn btn-primary" @click=${() => { start(); app.refresh(); }}>${t('import.again')}</button></div>`;
}

function view(arg, { ui }) {
  const body = { file: fileView, map: mapView, check: checkView, done: doneView }[ui.step](ui);
  return html`<div class="card">
    <div class="card-h"><h3>${t('import.title')}</h3></div>
    ${stepsView(ui)}
    ${ui.error ? html`<div class="alert-banner" role="alert" id="importError">${ui.error}</div>` : nothing}
    ${body}
  </div>`;
}

app.defineScreen({
  id: 'import',
  nav: { order: 82, icon: 'import', label: 'nav.import' },
  right: 'records.edit',
  title: 'import.title',
  load: async () => wizard,
  view,
});
