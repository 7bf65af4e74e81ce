// "วันนี้": the day's figures, the queue (called in and finished from here
// when the phone may write), today's and tomorrow's appointments.
import { html, nothing } from 'lit-html';
import { live } from 'lit-html/directives/live.js';
import { baht, has, hm, sp, text } from '../lib/format.js';
import { card, muted, note, petButton } from './parts.js';
import { passCard } from './pass-card.js';

// The key of a queue entry's write in `app.writing`.
export function queueKey(id) {
  return 'queue\n' + text(id);
}

function queueRow(e, p, act) {
  const pill = e.status === 'examining' ? html`<span class="pill exam">กำลังตรวจ</span>`
    : e.status === 'done' ? html`<span class="pill done">เสร็จ</span>`
    : html`<span class="pill wait">${'รอ ' + text(e.waitMin || 0) + ' นาที'}</span>`;
  let button = nothing;
  if (p.write && e.status !== 'done') {
    const id = text(e.id);
    const status = e.status === 'waiting' ? 'examining' : 'done';
    // live: the tap disables the button itself, before any draw.
    button = html`<button type="button" class="main" data-act="queue" data-id=${id} data-status=${status} ?disabled=${live(!!p.app.writing[queueKey(id)])} @click=${(ev) => act.setQueue(ev.currentTarget, id, status)}>${e.status === 'waiting' ? 'เรียก' : 'เสร็จ'}</button>`;
  }
  return html`<div class="row"><div class="grow"><div>${text(e.no) + '. ' + sp(e.species) + ' '}<b>${text(e.pet)}</b> <span class="muted">${text(e.owner)}</span></div><div class="small">${pill}${text(e.reason)}</div></div>${button}${petButton(e, act)}</div>`;
}

function apptCard(title, list, act) {
  const rows = (Array.isArray(list) ? list : []).map((a) => {
    a = a || {};
    return html`<div class="row"><div class="grow"><div>${text(has(a.time) ? a.time : '—') + ' ' + sp(a.species) + ' '}<b>${text(a.pet)}</b> <span class="muted">${text(a.owner)}</span></div><div class="small">${text(a.reason)}</div></div>${petButton(a, act)}</div>`;
  });
  return card(html`<h3>${title}</h3>${rows.length ? rows : muted('ไม่มีนัด')}`);
}

export function homeScreen(p, act) {
  const v = p.app.view;
  if (!v) return card(p.app.busy ? 'กำลังโหลด…' : 'ยังไม่มีข้อมูล');
  const t = v.today || {};
  const rows = (Array.isArray(v.queue) ? v.queue : []).map((e) => queueRow(e || {}, p, act));
  return html`${passCard(p, act)}<div class="tiles"><div class="tile"><b>${baht(t.sales)}</b><span>${'ยอดวันนี้ · ' + text(t.bills || 0) + ' บิล'}</span></div><div class="tile"><b>${text(t.visits || 0)}</b><span>เข้ารักษาวันนี้</span></div><div class="tile"><b>${text(t.waiting || 0)}</b><span>รอตรวจตอนนี้</span></div></div>${
    t.due && Number(t.due) !== 0 ? note('ยอดค้างชำระทั้งหมด ' + baht(t.due), 'info') : nothing}${
    card(html`<h3>คิววันนี้ <small>${hm(v.at)}</small></h3>${rows.length ? rows : muted('ยังไม่มีคิว')}`)}${
    apptCard('นัดวันนี้', v.apptsToday, act)}${apptCard('นัดพรุ่งนี้', v.apptsTomorrow, act)}${
    v.remind && Number(v.remind) !== 0 ? note('มี ' + v.remind + ' รายการที่ต้องเตือนลูกค้า (นัด/วัคซีน) — กดส่ง LINE ได้ที่คอมคลินิก หน้า "เตือนลูกค้า"', 'amber') : nothing}`;
}
