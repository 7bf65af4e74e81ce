// "ค้นหาสัตว์": the search field and the pets found.
import { html, nothing } from 'lit-html';
import { live } from 'lit-html/directives/live.js';
import { has, sp, text } from '../lib/format.js';
import { card, muted, petRow } from './parts.js';

function found(rows, act) {
  if (rows === null) return card(muted('พิมพ์ชื่อสัตว์ ชื่อเจ้าของ เบอร์โทร หรือ H.N.'));
  if (!rows.length) return card(muted('ไม่พบ'));
  return card(rows.map((r) => {
    r = r || {};
    return petRow(r, act, html`<div>${sp(r.species) + ' '}<b>${text(r.pet)}</b> <span class="muted">${text(r.hn)}</span>${r.alert ? html` <span class="pill red">⚠ แพ้ยา</span>` : nothing}</div><div class="small">${text(r.owner) + ' · ' + text(has(r.phone) ? r.phone : '-')}</div>`);
  }));
}

export function findScreen(p, act) {
  const f = p.app.find;
  // The field shows what was typed (kept in the state on every key).
  return html`<div class="card"><input id="q" type="search" autocomplete="off" placeholder="ค้นหาสัตว์ / เจ้าของ / เบอร์ / H.N." .value=${live(f.text)} @input=${(ev) => act.searchInput(ev.target.value)}>${f.busy ? html`<div class="small muted">กำลังค้นหา…</div>` : nothing}</div>${found(f.rows, act)}`;
}
