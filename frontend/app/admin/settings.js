// The clinic's details (meta "clinic": name, address, phone, tax id, logo)
// that every printed document carries. The logo is an image file in the
// application's folder below Documents; meta keeps only its file name.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { formMessage, inputField, recordForm, saveButton, selectField } from '../lib/form.js';
import { normalisePhone } from '../rules/validate.js';
import { readLineOaLink } from '../rules/reminders.js';
import { documentPath, hasFiles, messageOf, native } from '../lib/native.js';
import { printProblemText } from '../lib/print-problem.js';
import { fileButton } from '../lib/file-button.js';

const { t } = app;

const LOGO_FOLDER = 'Quelvane/clinic';
const LOGO_MAX_BYTES = 512 * 1024;
const LOGO_TYPES = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' };
// Names this screen gives; any other name (e.g. from a restored file) is never read as a path.
const LOGO_NAME = /^logo-\d{1,16}\.(png|jpg|webp|gif)$/;
const MIME_OF = { png: 'image/png', jpg: 'image/jpeg', webp: 'image/webp', gif: 'image/gif' };

const EMPTY_CLINIC = { name: '', address: '', phone: '', taxId: '', logo: '' };
const logo = { name: '', url: '', loading: '' };

const logoPath = (name) => documentPath(LOGO_FOLDER, name);

function dataUrl(bytes, mime) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${mime};base64,${btoa(text)}`;
}

// The logo as a data URL for <img>, or "" while it loads or when there is none.
function logoUrl() {
  const name = app.clinic()?.logo || '';
  if (name === logo.name) return logo.url;
  if (!name || !LOGO_NAME.test(name) || !hasFiles()) return '';
  if (logo.loading !== name) {
    logo.loading = name;
    (async () => {
      try {
        const bytes = await native().fs.readFile(await logoPath(name));
        Object.assign(logo, { name, url: dataUrl(new Uint8Array(bytes), MIME_OF[LOGO_NAME.exec(name)[1]]) });
      } catch {
        Object.assign(logo, { name, url: '' }); // a missing file prints without a logo
      }
      app.refresh();
    })();
  }
  return '';
}

app.provide('clinic.logoUrl', logoUrl);

const clinicNow = () => ({ ...EMPTY_CLINIC, ...(app.clinic() || {}) });

// The clinic's details as the screen last read them ({rev}): saved against that revision.
const clinicChange = (clinic, value) => (clinic.rev === null
  ? { op: 'put', kind: 'meta', record: { id: 'clinic', value } }
  : { op: 'patch', kind: 'meta', id: 'clinic', set: { value }, base: clinic.rev });

async function saveClinic(clinic, value) {
  const result = await app.commit([clinicChange(clinic, value)]);
  if (result.ok) {
    clinic.rev = result.saved[0].rev;
    app.setClinic(value);
  }
  return result;
}

// The clinic's details form, fresh at each visit; the logo beside it shares
// its message line and busy state.
const clinicForm = (clinic) => recordForm({
  check: (v) => {
    const value = {
      ...clinicNow(),
      name: (v.name || '').trim(),
      address: (v.address || '').trim(),
      phone: (v.phone || '').trim(),
      taxId: (v.taxId || '').replace(/[\s-]+/g, ''),
    };
    const errors = {};
    // the LINE official account's link is kept only when there is one
    const lineOa = readLineOaLink(v.lineOa);
    delete value.lineOa;
    if (lineOa.error) errors.lineOa = t('settings.lineOaInvalid');
    else if (lineOa.value) value.lineOa = lineOa.value;
    if (!value.name) errors.name = t('settings.nameRequired');
    if (value.phone && normalisePhone(value.phone) === null) errors.phone = t('settings.phoneInvalid');
    if (value.taxId && !/^\d{13}$/.test(value.taxId)) errors.taxId = t('settings.taxIdInvalid');
    return { errors, changes: [clinicChange(clinic, value)] };
  },
  onSaved: ([saved]) => {
    clinic.rev = saved.rev;
    app.setClinic(saved.value);
  },
});

async function pickLogo({ clinic, form }, file) {
  form.message = '';
  const ext = LOGO_TYPES[file.type];
  if (!ext) form.message = t('settings.logoType');
  else if (file.size > LOGO_MAX_BYTES) form.message = t('settings.logoSize', { kb: LOGO_MAX_BYTES / 1024 });
  if (form.message) {
    app.refresh();
    return;
  }
  form.busy = true;
  app.refresh();
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const name = `logo-${Date.now()}.${ext}`;
    await native().fs.mkdir(await documentPath(LOGO_FOLDER), { recursive: true });
    await native().fs.writeFile(await logoPath(name), bytes);
    const result = await saveClinic(clinic, { ...clinicNow(), logo: name });
    if (!result.ok) form.message = result.message;
    else {
      Object.assign(logo, { name, url: dataUrl(bytes, file.type) });
      app.notify(t('app.saved'));
    }
  } catch (err) {
    form.message = t('settings.logoFailed', { error: messageOf(err) });
  } finally {
    form.busy = false;
    app.refresh();
  }
}

async function removeLogo({ clinic, form }) {
  if (form.busy) return;
  form.busy = true;
  const result = await saveClinic(clinic, { ...clinicNow(), logo: '' });
  form.busy = false;
  if (!result.ok) form.message = result.message;
  else app.notify(t('app.saved'));
  app.refresh();
}

// The label printer: its name (from list_printers; none = the system's
// default) and its paper size, kept in meta "printers" beside the other
// printers' names (only the label's fields are changed here).
// The card's data: {names, value, rev, errors, message, busy}.
async function loadLabelPrinter() {
  const found = await app.store().get('meta', 'printers');
  const labelPrinter = { names: [], value: found?.value ?? {}, rev: found ? found.rev : null, errors: {}, message: '', busy: false };
  try {
    const list = native()?.core?.invoke ? JSON.parse(await native().core.invoke('list_printers', {})) : null;
    labelPrinter.names = Array.isArray(list?.names) ? list.names.filter((n) => typeof n === 'string') : [];
  } catch (err) {
    labelPrinter.names = [];
    labelPrinter.message = printProblemText(err);
  }
  return labelPrinter;
}

async function saveLabelPrinter(labelPrinter, e) {
  e.preventDefault();
  if (labelPrinter.busy) return;
  const f = e.currentTarget.elements;
  const size = { widthMm: Number(f.labelWidth.value), heightMm: Number(f.labelHeight.value) };
  const okSize = (n) => Number.isInteger(n) && n >= 20 && n <= 300;
  labelPrinter.errors = {};
  if (!okSize(size.widthMm)) labelPrinter.errors.labelWidth = t('settings.labelSizeInvalid');
  if (!okSize(size.heightMm)) labelPrinter.errors.labelHeight = t('settings.labelSizeInvalid');
  if (Object.keys(labelPrinter.errors).length) return app.refresh();
  labelPrinter.busy = true;
  const fields = { label: f.labelPrinter.value, labelSize: size };
  const result = await app.commit([labelPrinter.rev === null
    ? { op: 'put', kind: 'meta', record: { id: 'printers', value: fields } }
    : { op: 'patch', kind: 'meta', id: 'printers', set: { value: { ...labelPrinter.value, ...fields } }, base: labelPrinter.rev }]);
  labelPrinter.busy = false;
  labelPrinter.message = result.ok ? '' : result.message;
  if (result.ok) {
    Object.assign(labelPrinter, { value: result.saved[0].value, rev: result.saved[0].rev });
    app.notify(t('app.saved'));
  }
  app.refresh();
}

function labelPrinterCard(labelPrinter) {
  const v = labelPrinter.value ?? {};
  const size = v.labelSize ?? { widthMm: 80, heightMm: 60 };
  const names = [...new Set([...(v.label ? [v.label] : []), ...labelPrinter.names])];
  return html`<form class="card" id="labelPrinterForm" novalidate @submit=${(e) => saveLabelPrinter(labelPrinter, e)}>
    <div class="card-h"><h3>${t('settings.labelPrinter')}</h3></div>
    <div class="form-grid">
      ${selectField({}, 'labelPrinter', t('settings.labelPrinterName'), v.label ?? '', [['', t('settings.defaultPrinter')], ...names.map((n) => [n, n])], { full: true })}
      ${inputField(labelPrinter.errors, 'labelWidth', t('settings.labelWidth'), String(size.widthMm), { inputmode: 'numeric' })}
      ${inputField(labelPrinter.errors, 'labelHeight', t('settings.labelHeight'), String(size.heightMm), { inputmode: 'numeric' })}
    </div>
    ${formMessage(labelPrinter.message)}
    <div class="modal-foot">${saveButton(labelPrinter.busy, t('app.save'))}</div>
  </form>`;
}

function view(arg, data) {
  const { form } = data;
  const c = clinicNow();
  const url = logoUrl();
  return html`<div class="grid g2">
    <form class="card" novalidate @submit=${form.submit}>
      <div class="card-h"><h3>${t('settings.clinic')}</h3></div>
      <p class="muted">${t('settings.intro')}</p>
      <div class="form-grid">
        ${inputField(form.errors, 'name', t('settings.name'), c.name, { full: true })}
        ${inputField(form.errors, 'address', t('settings.address'), c.address, { full: true })}
        ${inputField(form.errors, 'phone', t('settings.phone'), c.phone, { inputmode: 'tel' })}
        ${inputField(form.errors, 'taxId', t('settings.taxId'), c.taxId, { inputmode: 'numeric' })}
        ${inputField(form.errors, 'lineOa', t('settings.lineOa'), c.lineOa ?? '', { full: true, inputmode: 'url' })}
      </div>
      ${formMessage(form.message)}
      <div class="modal-foot">${saveButton(form.busy, t('app.save'), { id: 'settingsSave' })}</div>
    </form>
    <div class="card">
      <div class="card-h"><h3>${t('settings.logo')}</h3></div>
      ${url ? html`<img src=${url} alt=${t('settings.logo')} id="logoPreview" class="logo-preview">`
        : html`<div class="empty">${t('settings.noLogo')}</div>`}
      ${hasFiles() ? html`<div class="gap-top">${fileButton({ id: 'logoFile', label: t('settings.logoPick'),
            accept: 'image/png,image/jpeg,image/webp,image/gif', disabled: form.busy, onFile: (file) => pickLogo(data, file) })}</div>
          ${c.logo ? html`<button type="button" class="btn btn-ghost" ?disabled=${form.busy} @click=${() => removeLogo(data)}>${t('settings.logoRemove')}</button>` : nothing}`
        : html`<p class="muted">${t('settings.logoNeedsDesktop')}</p>`}
    </div>
    ${app.service('mainPc.section')()}
    ${app.service('pos.settingsCard').view(data.saleCard)}
    ${labelPrinterCard(data.labelPrinter)}
  </div>`;
}

app.defineScreen({
  id: 'settings',
  nav: { order: 85, icon: 'settings', label: 'nav.settings' },
  right: 'settings.edit',
  title: 'settings.title',
  // a visit to the screen starts the form afresh from the stored details
  load: async () => {
    const [found, saleCard] = await Promise.all([app.store().get('meta', 'clinic'), app.service('pos.settingsCard').load()]);
    const clinic = { rev: found ? found.rev ?? 0 : null };
    if (found) app.setClinic(found.value);
    return { clinic, form: clinicForm(clinic), labelPrinter: await loadLabelPrinter(), saleCard };
  },
  view,
});
