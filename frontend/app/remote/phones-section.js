// The phone settings' section for phones outside the clinic: the paired
// phones (label, added, last seen) with rename, pause, revoke and "allow
// editing from outside" each, and "add phone" with its code and QR code.
// It works through the service "remote" (remote/index.js); the phone
// settings screen follows the list from its load (followPairedPhones(app))
// and draws it with pairedPhonesSection(app).
import { html, nothing } from '../lib/lit.js';
import { todayIn, timeIn } from '../rules/dates.js';
import { qrCode } from '../lib/qr-code.js';

const MANAGE = 'settings.edit';
let listed = null; // the phones as last read, or null before the first read
let reading = false;
let watching = null; // the client whose changes re-read the list

function remoteOf(app) {
  try { return app.service('remote'); } catch { return null; }
}

function readPhones(app, client) {
  if (reading) return;
  reading = true;
  client.phones().then((phones) => { listed = phones; }, () => { listed = listed || []; })
    .finally(() => { reading = false; app.refresh(); });
}

function watch(app, client) {
  if (watching === client) return;
  watching = client;
  client.onChange(() => readPhones(app, client));
  readPhones(app, client);
}

// Called by the phone settings' load: the list of paired phones is read, and
// read again whenever the link says it changed, from then on.
export function followPairedPhones(app) {
  const client = remoteOf(app)?.client();
  if (client) watch(app, client);
}

const when = (app, ms) => (ms ? `${app.formatDate(todayIn(ms))} ${timeIn(ms)}` : '–');

function statusLine(app, client) {
  const { conn, refused } = client.status();
  const key = refused ? 'remote.refused' : conn === 'on' ? 'remote.online' : conn === 'connecting' ? 'remote.connecting' : 'remote.offline';
  return html`<div class="rp-status ${conn === 'on' ? 'on' : ''}">${app.t(key)}</div>`;
}

// ---- add phone ----------------------------------------------------------------

function addPhone(app, client) {
  let phase = 'label'; // label | making | shown | failed
  let label = '';
  let shown = null;
  let err = '';
  let tick = 0;
  const make = async (e) => {
    e?.preventDefault();
    label = String(new FormData(e.target).get('label') || '').trim();
    phase = 'making';
    app.refresh();
    const out = await client.addPhone(label);
    if (dialog.closed) { if (!out.err) client.cancelPairing(); return; }
    if (out.err) { phase = 'failed'; err = out.err; } else { phase = 'shown'; shown = out; }
    app.refresh();
  };
  // The code's time left, and the moment it was claimed.
  const stopTicking = app.every(1000, () => { if (phase === 'shown') { tick++; app.refresh(); } });
  const stopWatching = client.onChange(() => app.refresh());
  const body = () => {
    if (phase === 'label' || phase === 'making') {
      return html`<form novalidate @submit=${make}><div class="stack">
        <label class="field"><span class="fl">${app.t('remote.label')}</span>
          <input name="label" id="rpLabel" maxlength="40" autocomplete="off" placeholder=${app.t('remote.labelHint')}></label>
        <div class="modal-foot"><button type="submit" class="btn btn-primary" id="rpMake" ?disabled=${phase === 'making'}>
          ${phase === 'making' ? app.t('remote.making') : app.t('remote.makeCode')}</button></div></div></form>`;
    }
    if (phase === 'failed') {
      return html`<div class="alert-banner" role="alert">${err === 'NET' ? app.t('remote.relayUnreachable') : app.t('remote.addFailed', { code: err })}</div>`;
    }
    const pairing = client.pairing();
    if (pairing?.claimed) return html`<div class="rp-done" role="status">${app.t('remote.paired')}</div>`;
    const left = Math.max(0, shown.until - Date.now());
    if (!pairing || left === 0) return html`<div class="alert-banner" role="alert">${app.t('remote.expired')}</div>`;
    void tick;
    return html`<div class="v13-qr rp-pair">${qrCode(shown.link, { label: app.t('remote.qrLabel') })}
      <div><p>${app.t('remote.scanOrType')}</p>
        <div class="rp-code" id="rpCode">${shown.code}</div>
        <p class="muted">${app.t('remote.validFor', { minutes: Math.ceil(left / 60000) })}</p></div></div>`;
  };
  const dialog = app.openDialog({
    title: app.t('remote.add'),
    body,
    onClose: () => {
      dialog.closed = true;
      stopTicking();
      stopWatching();
      const pairing = client.pairing();
      if (pairing && !pairing.claimed) client.cancelPairing();
    },
  });
}

// ---- one phone ------------------------------------------------------------------

function renamePhone(app, client, phone) {
  const save = async (e) => {
    e.preventDefault();
    await client.rename(phone.dev, String(new FormData(e.target).get('label') || ''));
    dialog.close();
  };
  const dialog = app.openDialog({
    title: app.t('remote.rename'),
    body: () => html`<form novalidate @submit=${save}><div class="stack">
      <label class="field"><span class="fl">${app.t('remote.label')}</span>
        <input name="label" id="rpRename" maxlength="40" autocomplete="off" .value=${phone.label}></label>
      <div class="modal-foot"><button type="submit" class="btn btn-primary">${app.t('app.save')}</button></div></div></form>`,
  });
}

function revokePhone(app, client, phone) {
  const dialog = app.openDialog({
    title: app.t('remote.revoke'),
    body: () => html`<p>${app.t('remote.revokeAsk', { label: phone.label || app.t('remote.noLabel') })}</p>
      <div class="modal-foot">
        <button type="button" class="btn btn-ghost" @click=${() => dialog.close()}>${app.t('app.cancel')}</button>
        <button type="button" class="btn btn-primary" id="rpRevokeYes" @click=${async () => { await client.revoke(phone.dev); dialog.close(); }}>
          ${app.t('remote.revoke')}</button></div>`,
  });
}

function phoneRow(app, client, phone, manage) {
  return html`<tr data-dev=${phone.dev}>
    <td>${phone.label || app.t('remote.noLabel')}${phone.paused ? html` <span class="pill t-amber">${app.t('remote.pausedTag')}</span>` : nothing}</td>
    <td class="tnum">${when(app, phone.added)}</td>
    <td class="tnum">${when(app, phone.lastSeen)}</td>
    <td><label class="rp-allow"><input type="checkbox" class="rp-allow-edit" .checked=${phone.allowEdit} ?disabled=${!manage}
      @change=${(e) => client.allowEdit(phone.dev, e.target.checked)}> ${app.t('remote.allowEdit')}</label></td>
    <td class="rp-actions">${manage ? html`
      <button type="button" class="btn btn-ghost rp-rename" @click=${() => renamePhone(app, client, phone)}>${app.t('remote.rename')}</button>
      <button type="button" class="btn btn-ghost rp-pause" @click=${() => client.pause(phone.dev, !phone.paused)}>
        ${phone.paused ? app.t('remote.resume') : app.t('remote.pause')}</button>
      <button type="button" class="btn btn-ghost rp-revoke" @click=${() => revokePhone(app, client, phone)}>${app.t('remote.revoke')}</button>` : nothing}</td>
  </tr>`;
}

export function pairedPhonesSection(app) {
  const remote = remoteOf(app);
  const client = remote?.client();
  const heading = html`<h3>${app.t('remote.title')}</h3><p class="muted">${app.t('remote.intro')}</p>`;
  if (!client) {
    const why = remote?.failure();
    const text = why === 'host' || !remote ? app.t('remote.noHost') : why === 'browser' ? app.t('remote.noBrowser') : app.t('remote.failed', { error: why || '' });
    return html`<section class="card rp-section">${heading}<div class="alert-banner" role="alert">${text}</div></section>`;
  }
  const manage = app.can(MANAGE);
  return html`<section class="card rp-section">${heading}${statusLine(app, client)}
    ${manage ? html`<div><button type="button" class="btn btn-primary" id="rpAdd" @click=${() => addPhone(app, client)}>${app.t('remote.add')}</button></div>` : nothing}
    ${listed === null ? nothing : listed.length === 0 ? html`<p class="muted rp-none">${app.t('remote.none')}</p>` : html`
      <table class="tbl rp-phones"><thead><tr><th>${app.t('remote.label')}</th><th>${app.t('remote.added')}</th>
        <th>${app.t('remote.lastSeen')}</th><th>${app.t('remote.editing')}</th><th></th></tr></thead>
        <tbody>${listed.map((p) => phoneRow(app, client, p, manage))}</tbody></table>`}
  </section>`;
}
