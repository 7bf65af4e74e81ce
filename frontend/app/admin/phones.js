// LAN settings (the owner's): phone use on the clinic LAN switched on or off
// (off: the server refuses the phone token, and phones are answered
// PHONE_OFF), the clinic's other PCs switched on or off on their own (off:
// the server refuses the pc token), whether phones may write, the LAN
// server's port, the phone link with its QR code (.v13-qr) for the best
// address of this computer and the others to choose from, the pc token that
// the clinic's other PCs use, "disconnect all phones" (a new phone token),
// the firewall check and opening, and the server's state. The server runs
// while phones or other PCs are on. Kept in meta "phones"; the tokens stay
// there so that phones and PCs stay connected across restarts.
import { html, nothing } from '../lib/lit.js';
import { app } from '../lib/app.js';
import { messageOf, native } from '../lib/native.js';
import { alignLan } from '../lib/lan-server.js';
import { PHONE_SETTINGS_ID, newLanToken, phoneLink, phoneSettings } from '../rules/phone-settings.js';
import { followPairedPhones, pairedPhonesSection } from '../remote/phones-section.js';
import { qrCode } from '../lib/qr-code.js';
import { timeIn, todayIn } from '../rules/dates.js';

const { t } = app;
const STATUS_EVERY_MS = 15000;

// What the page keeps between loads: the address chosen for the link, the
// firewall's answers as they come, and whether an action is running.
const ui = { address: '', firewall: { busy: false, text: '', error: '' }, busy: false };

const invoke = (cmd, args = {}) => native().core.invoke(cmd, args);
const hasLan = () => typeof native()?.core?.invoke === 'function';


async function load() {
  followPairedPhones(app);
  const stored = await app.store().get('meta', PHONE_SETTINGS_ID);
  const data = { rev: stored ? stored.rev : null, settings: phoneSettings(stored?.value), addresses: [], addressError: '', status: null };
  if (!hasLan()) return data;
  const [addresses, status] = await Promise.allSettled([invoke('lan_addresses'), invoke('lan_status')]);
  if (addresses.status === 'fulfilled' && Array.isArray(addresses.value)) data.addresses = addresses.value.filter((a) => typeof a === 'string');
  else data.addressError = addresses.status === 'rejected' ? messageOf(addresses.reason) : '';
  if (status.status === 'fulfilled') data.status = status.value;
  return data;
}

// Saves the settings `value` over what the screen loaded (data.rev).
function saveChange(data, value) {
  return data.rev === null
    ? { op: 'put', kind: 'meta', record: { id: PHONE_SETTINGS_ID, value } }
    : { op: 'patch', kind: 'meta', id: PHONE_SETTINGS_ID, set: { value }, base: data.rev };
}

/* Saves `next` settings and brings the server in line: started when phones
   or other PCs are on, started again when it runs with an older port or
   token, stopped when both are off. */
async function apply(data, next, { notice = t('app.saved') } = {}) {
  if (ui.busy) return;
  ui.busy = true;
  app.refresh();
  try {
    const result = await app.commit([saveChange(data, next)]);
    if (!result.ok) {
      app.notify(result.message, 'error');
      return;
    }
    if (hasLan()) {
      try {
        await alignLan(data.status?.running === true, data.settings, next);
      } catch (err) {
        app.notify(t('phones.startFailed', { error: messageOf(err) }), 'error');
        return;
      }
    }
    if (notice) app.notify(notice);
  } finally {
    ui.busy = false;
    app.reload();
  }
}

// Phone use (`on`) or the other PCs (`pcs`) switched on or off; the tokens
// are made the first time either is switched on.
function switchUse(data, field) {
  const s = data.settings;
  const next = { ...s, [field]: !s[field] };
  if (next[field]) {
    next.pcToken ||= newLanToken();
    next.phoneToken ||= newLanToken();
  }
  return apply(data, next);
}

function savePort(data, event) {
  event.preventDefault();
  const text = new FormData(event.currentTarget).get('port');
  const port = Number(String(text ?? '').trim());
  if (!/^\d{1,5}$/.test(String(text ?? '').trim()) || port < 1 || port > 65535) {
    app.notify(t('phones.portInvalid'), 'error');
    return;
  }
  return apply(data, { ...data.settings, port });
}

// A new phone token: every phone must scan the new link.
const disconnectAll = (data) => apply(data, { ...data.settings, phoneToken: newLanToken() }, { notice: t('phones.disconnected') });

// The firewall's check or opening; its answer shows as soon as it comes.
async function firewall(command) {
  if (ui.firewall.busy) return;
  ui.firewall = { busy: true, text: '', error: '' };
  app.refresh();
  try {
    const value = await invoke(command);
    ui.firewall = { busy: false, text: command === 'lan_firewall_allow' ? t('phones.firewallOpened', { port: value }) : String(value), error: '' };
  } catch (err) {
    ui.firewall = { busy: false, text: '', error: messageOf(err) };
  }
  app.refresh();
}

function statusView(status) {
  if (!status) return html`<p class="muted">${t('phones.noServer')}</p>`;
  return html`<div class="setrow" id="lanStatus">
    <span class="v12-badge ${status.running ? '' : 'off'}">${status.running ? t('phones.running', { port: status.port }) : t('phones.stopped')}</span>
    <span class="muted">${t('phones.hits', { count: status.remoteHits })}</span>
    ${status.lastRemoteMs ? html`<span class="muted">${t('phones.lastHit', {
      time: `${app.formatDate(todayIn(status.lastRemoteMs))} ${timeIn(status.lastRemoteMs)}`, peer: status.lastRemotePeer || '—',
    })}</span>` : nothing}
    <button type="button" class="btn btn-ghost" @click=${() => app.reload()}>${t('phones.refresh')}</button>
  </div>`;
}

// The addresses of this computer, and the one chosen for what is shown.
function chosenAddress(data) {
  return data.addresses.includes(ui.address) ? ui.address : data.addresses[0];
}

function addressView(data) {
  if (data.addresses.length === 0) return html`<p class="alert-banner" role="alert">${data.addressError || t('phones.noAddress')}</p>`;
  const address = chosenAddress(data);
  return data.addresses.length > 1 ? html`<label class="field"><span class="fl">${t('phones.address')}</span>
      <select class="inp" id="phoneAddress" @change=${(e) => { ui.address = e.target.value; app.refresh(); }}>
        ${data.addresses.map((a) => html`<option value=${a} ?selected=${a === address}>${a}</option>`)}</select></label>` : nothing;
}

function linkView(data) {
  const s = data.settings;
  const phones = s.on && s.phoneToken;
  const pcs = s.pcs && s.pcToken;
  if (!phones && !pcs) return nothing;
  if (data.addresses.length === 0) return addressView(data);
  const address = chosenAddress(data);
  const port = data.status?.running ? data.status.port : s.port;
  const link = phones ? phoneLink(address, port, s.phoneToken) : '';
  return html`
    ${phones ? html`<div class="v13-qr" id="phoneLink">${qrCode(link, { label: t('phones.qr'), size: 200, className: 'phones-qr' })}
      <div><p>${t('phones.scan')}</p><p class="bk-path" id="phoneLinkText">${link}</p></div></div>` : nothing}
    ${addressView(data)}
    ${pcs ? html`<p class="muted" id="pcToken">${t('phones.pcToken', { address, port })} <span class="bk-path">${s.pcToken}</span></p>
    ${app.service('secondPcs.details')({ address, port, token: s.pcToken })}` : nothing}`;
}

function view(arg, data) {
  const s = data.settings;
  const fw = ui.firewall;
  return html`<div class="stack">
    <div class="card">
      <div class="card-h"><h3>${t('phones.lan')}</h3></div>
      <div class="setrow"><span>${t('phones.use')}</span>
        <button type="button" id="phonesOn" class="toggle ${s.on ? 'on' : ''}" role="switch" aria-checked=${s.on ? 'true' : 'false'}
          aria-label=${t('phones.use')} ?disabled=${ui.busy} @click=${() => switchUse(data, 'on')}><span class="knob"></span></button></div>
      <div class="setrow"><span>${t('phones.pcs')}</span>
        <button type="button" id="pcsOn" class="toggle ${s.pcs ? 'on' : ''}" role="switch" aria-checked=${s.pcs ? 'true' : 'false'}
          aria-label=${t('phones.pcs')} ?disabled=${ui.busy} @click=${() => switchUse(data, 'pcs')}><span class="knob"></span></button></div>
      <div class="setrow"><span>${t('phones.write')}</span>
        <button type="button" id="phonesWrite" class="toggle ${s.write ? 'on' : ''}" role="switch" aria-checked=${s.write ? 'true' : 'false'}
          aria-label=${t('phones.write')} ?disabled=${ui.busy} @click=${() => apply(data, { ...s, write: !s.write })}><span class="knob"></span></button></div>
      <form class="setrow" novalidate @submit=${(e) => savePort(data, e)}>
        <label class="field"><span class="fl">${t('phones.port')}</span>
          <input class="inp" name="port" id="phonesPort" inputmode="numeric" .value=${String(s.port)}></label>
        <button type="submit" class="btn btn-soft" ?disabled=${ui.busy}>${t('app.save')}</button></form>
      ${hasLan() ? statusView(data.status) : html`<p class="muted">${t('phones.needsDesktop')}</p>`}
      ${linkView(data)}
      ${s.on && s.phoneToken ? html`<div class="setrow"><span class="muted">${t('phones.disconnectHint')}</span>
        <button type="button" class="btn btn-ghost" id="phonesDisconnect" ?disabled=${ui.busy} @click=${() => disconnectAll(data)}>${t('phones.disconnect')}</button></div>` : nothing}
      ${hasLan() ? html`<div class="setrow">
        <button type="button" class="btn btn-ghost" id="firewallCheck" ?disabled=${fw.busy} @click=${() => firewall('lan_firewall_check')}>${t('phones.firewallCheck')}</button>
        <button type="button" class="btn btn-ghost" id="firewallOpen" ?disabled=${fw.busy} @click=${() => firewall('lan_firewall_allow')}>${t('phones.firewallOpen')}</button>
        ${fw.busy ? html`<span class="muted">${t('phones.firewallBusy')}</span>` : nothing}</div>
        ${fw.text ? html`<pre class="bk-path" id="firewallAnswer">${fw.text}</pre>` : nothing}
        ${fw.error ? html`<div class="alert-banner" role="alert" id="firewallAnswer">${fw.error}</div>` : nothing}` : nothing}
    </div>
    ${pairedPhonesSection(app)}
  </div>`;
}

app.defineScreen({
  id: 'phones',
  nav: { order: 86, icon: 'settings', label: 'nav.phones' },
  right: 'settings.edit',
  title: 'phones.title',
  load,
  view,
  reloadOn: ['meta'],
});

// The server's state moves on while the screen is on show.
app.every(STATUS_EVERY_MS, () => { if (app.route().id === 'phones' && !ui.busy) app.reload(); });
