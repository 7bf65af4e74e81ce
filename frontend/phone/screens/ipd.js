// "ผู้ป่วยใน": the nursing tasks due in the next two hours (marked given or
// skipped from here when the list allows it) and the pets staying in.
import { html, nothing } from 'lit-html';
import { live } from 'lit-html/directives/live.js';
import { has, hm, sp, text } from '../lib/format.js';
import { LAN_READ_ONLY } from '../lib/texts.js';
import { card, muted, petRow } from './parts.js';

const LATE_AFTER_MS = 15 * 60000;

// The key of a task's write in `app.writing`.
export function taskKey(adm, key, order) {
  return 'mar\n' + [adm, key, order].join('\n');
}

function taskButtons(t, p, act) {
  // Identifiers travel as texts.
  const task = { adm: text(t.adm), key: text(t.key), order: text(t.order) };
  const busy = !!p.app.writing[taskKey(task.adm, task.key, task.order)];
  const mark = (skip) => (ev) => act.markTask(ev.currentTarget, task, skip);
  // live: the tap disables the button itself, before any draw.
  return html`<div class="actions"><button type="button" class="main" data-act="mar" data-skip="0" data-adm=${task.adm} data-tkey=${task.key} data-order=${task.order} ?disabled=${live(busy)} @click=${mark(false)}>✓ ให้แล้ว</button><button type="button" data-act="mar" data-skip="1" data-adm=${task.adm} data-tkey=${task.key} data-order=${task.order} ?disabled=${live(busy)} @click=${mark(true)}>ข้าม</button></div>`;
}

export function ipdScreen(p, act) {
  const d = p.app.ipd;
  if (!d) return card(p.app.ipdBusy ? 'กำลังโหลด…' : 'ยังไม่มีข้อมูล');
  const now = Date.now();
  const tasks = (Array.isArray(d.tasks) ? d.tasks : []).map((t) => {
    t = t || {};
    const late = typeof t.due === 'number' ? now - t.due > LATE_AFTER_MS : false;
    return html`<div class="row"><div class="grow"><div><span class=${late ? 'late bold' : 'bold'}>${hm(t.due)}</span>${' · ' + text(t.cage) + ' · ' + sp(t.species) + ' ' + text(t.pet)}${
      has(t.allergy) ? html` <span class="pill red">${'⚠ ' + text(t.allergy)}</span>` : nothing}</div><div>${text(t.what) + ' '}<span class="muted small">${text(t.note)}</span></div>${
      d.write === true ? taskButtons(t, p, act) : nothing}</div></div>`;
  });
  const r = p.remote;
  const readOnly = d.write === true ? nothing
    : html`<div class="small muted">${r && r.allowed ? 'ใส่ PIN ที่หน้าแรกเพื่อติ๊กงาน' : p.lan ? LAN_READ_ONLY : 'นอกคลินิกดูได้อย่างเดียว'}</div>`;
  const pats = Array.isArray(d.patients) ? d.patients : [];
  return html`${card(html`<h3>งานพยาบาล <small>ถึงเวลาใน 2 ชม.</small></h3>${tasks.length ? tasks : muted('ไม่มีงานค้าง')}${readOnly}`)}${
    card(html`<h3>พักรักษาอยู่ <small>${pats.length + ' ตัว'}</small></h3>${pats.length ? pats.map((pt) => {
      pt = pt || {};
      return petRow(pt, act, html`<div>${text(pt.cage) + ' · ' + sp(pt.species) + ' '}<b>${text(pt.pet)}</b></div><div class="small muted">${'วันที่ ' + text(pt.day) + ' · ' + text(pt.dx)}</div>`);
    }) : muted('ไม่มี')}`)}`;
}
