// Pet photos (.ph-grid): files below Documents in the pet's own folder
// ("Quelvane/photos/<pet id>/"), written whole through the desktop program's
// file commands and shown by reading them back into Blob URLs. The names are
// made by the program; the pet record lists them in `photos`. A plain browser
// has no file commands, so there the area only says that photos need the
// desktop program.
import { html, nothing, ref, createRef } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { imageKindOf, mimeOfPhotoName, photoFileName, photoFolderParts } from '../rules/clinical.js';
import { documentPath, hasFiles, native } from '../lib/native.js';

const { t } = app;

// Blob URLs of the photos shown, by "<pet id>/<name>"; released when the
// record of another pet is opened.
const urls = new Map();
const ui = { petId: '', failed: new Set(), busy: false };
const picker = createRef();

function randomHex() {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

async function folderOf(petId) {
  const parts = photoFolderParts(petId);
  if (!parts) throw new Error(t('photos.badPet'));
  return documentPath(...parts);
}

async function loadPhoto(petId, name) {
  const key = petId + '/' + name;
  if (urls.has(key) || ui.failed.has(key)) return;
  try {
    const folder = await folderOf(petId);
    const bytes = await native().fs.readFile(await native().path.join(folder, name));
    if (ui.petId !== petId) return;
    urls.set(key, URL.createObjectURL(new Blob([bytes], { type: mimeOfPhotoName(name) })));
  } catch {
    ui.failed.add(key);
  }
  app.refresh();
}

function load(pet) {
  if (ui.petId !== pet.id) {
    for (const url of urls.values()) URL.revokeObjectURL(url);
    urls.clear();
    ui.failed.clear();
    ui.petId = pet.id;
  }
  // Photos load after the record is on screen, so they never hold it up.
  if (hasFiles()) for (const name of pet.photos || []) loadPhoto(pet.id, name);
}

async function addPhoto(pet, file) {
  if (!app.can('records.edit') || ui.busy) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  const kind = imageKindOf(bytes);
  if (!kind) {
    app.notify(t('photos.notImage'), 'error');
    return;
  }
  ui.busy = true;
  app.refresh();
  const fs = native().fs;
  let written = '';
  try {
    const folder = await folderOf(pet.id);
    await fs.mkdir(folder, { recursive: true });
    const name = photoFileName(Date.now(), randomHex(), kind.ext);
    written = await native().path.join(folder, name);
    await fs.writeFile(written, bytes);
    const current = await app.store().get('pets', pet.id);
    if (!current) throw new Error(t('pets.missing'));
    const result = await app.commit([{ op: 'patch', kind: 'pets', id: pet.id, set: { photos: [...(current.photos || []), name] }, was: { photos: current.photos ?? null } }]);
    if (!result.ok) throw new Error(result.message);
    written = '';
    app.notify(t('photos.saved'));
  } catch (err) {
    app.notify(t('photos.failed', { error: err?.message || String(err) }), 'error');
  } finally {
    // a file whose record was not saved is not left behind
    if (written) await fs.remove(written).catch(() => {});
    ui.busy = false;
    app.refresh();
  }
}

function confirmDelete(pet, name) {
  const dialog = app.openDialog({
    title: t('photos.deleteTitle'),
    body: () => html`<p>${t('photos.deleteAsk')}</p>
      <div class="modal-foot">
        <button type="button" class="btn btn-ghost" @click=${() => dialog.close()}>${t('app.cancel')}</button>
        <button type="button" class="btn btn-primary" @click=${async () => { dialog.close(); await deletePhoto(pet, name); }}>${t('photos.delete')}</button>
      </div>`,
  });
}

async function deletePhoto(pet, name) {
  if (!app.can('records.edit')) return;
  let current;
  try {
    current = await app.store().get('pets', pet.id);
  } catch (err) {
    app.notify(t('app.saveFailed', { error: err?.message || String(err) }), 'error');
    return;
  }
  if (!current) return;
  const result = await app.commit([{ op: 'patch', kind: 'pets', id: pet.id, set: { photos: (current.photos || []).filter((n) => n !== name) }, was: { photos: current.photos ?? null } }]);
  if (!result.ok) {
    app.notify(result.message, 'error');
    return;
  }
  // The record no longer names the file; a file that cannot be removed is only left over.
  try {
    await native().fs.remove(await native().path.join(await folderOf(pet.id), name));
  } catch { /* left over */ }
  const key = pet.id + '/' + name;
  if (urls.has(key)) URL.revokeObjectURL(urls.get(key));
  urls.delete(key);
  app.notify(t('app.saved'));
}

function view(pet) {
  const canEdit = app.can('records.edit');
  const photos = pet.photos || [];
  let body;
  if (!hasFiles()) {
    body = html`<div class="empty">${t('photos.needDesktop')}</div>`;
  } else {
    body = html`${photos.length === 0 ? html`<div class="empty">${t('photos.none')}</div>` : html`<div class="ph-grid">
      ${photos.map((name) => {
        const key = pet.id + '/' + name;
        const url = urls.get(key);
        return html`<figure class="ph-item">
          ${url ? html`<img src=${url} alt=${t('photos.alt', { pet: pet.name })}>`
            : html`<div class="muted center ph-wait">
                ${ui.failed.has(key) ? t('photos.missing') : t('app.loading')}</div>`}
          <figcaption class="ph-cap">${name}</figcaption>
          ${canEdit ? html`<button type="button" class="ph-del" aria-label=${t('photos.delete')} title=${t('photos.delete')}
              @click=${() => confirmDelete(pet, name)}>✕</button>` : nothing}
        </figure>`;
      })}</div>`}
      ${canEdit ? html`<input type="file" accept="image/jpeg,image/png,image/gif,image/webp" hidden ${ref(picker)}
          @change=${(e) => { const f = e.target.files?.[0]; e.target.value = ''; if (f) addPhoto(pet, f); }}>` : nothing}`;
  }
  return html`<div class="card photos-card">
    <div class="card-h"><h3>${t('photos.title')}</h3>
      ${hasFiles() && canEdit ? html`<button type="button" class="btn btn-soft" ?disabled=${ui.busy}
          @click=${() => picker.value?.click()}>${ui.busy ? t('app.saving') : t('photos.add')}</button>` : nothing}</div>
    ${body}
  </div>`;
}

app.service('pets.addSection')({ order: 40, load, reloadOn: ['pets'], bottom: view });
