// Outside the clinic, the home screen's card of the edit pass: what the
// clinic allows this phone, the PIN sign-in that gives the pass, and the
// user it writes as while it lasts.
import { html, nothing } from 'lit-html';
import { text } from '../lib/format.js';
import { card, note } from './parts.js';

export function passCard(p, act) {
  const r = p.remote, login = p.app.login;
  if (!r || p.app.fromSnap) return nothing;
  if (!r.allowed) return note('นอกคลินิก: ดูได้อย่างเดียว · ถ้าต้องการแก้ไข ให้คลินิกติ๊ก "อนุญาตให้แก้ไขจากนอกคลินิก" ที่คอม (เมนู ใช้มือถือ)', 'amber');
  if (!r.ready) return note('คลินิกอนุญาตให้แก้ไขแล้ว แต่ยังไม่ได้ตั้ง PIN ที่คอม', 'amber');
  if (r.login) {
    return card(html`<div class="row"><div class="grow"><b>✏️ แก้ไขได้</b><div class="small">${'ในชื่อ ' + text(r.who) + ' · ไม่ได้ใช้ 15 นาทีต้องใส่ PIN ใหม่'}</div></div><button type="button" class="small" data-act="logout" @click=${act.logout}>ออก</button></div>`);
  }
  const users = Array.isArray(r.users) ? r.users : null;
  // The user chosen on this card stays chosen through every draw; until
  // one is chosen, the one stored from the last login is offered.
  const chosen = login.user !== null ? login.user : String(p.stored.lastUser);
  const userField = users ? html`<label for="puser">ผู้ใช้</label><select id="puser" @change=${(ev) => act.chooseUser(ev.target.value)}>${users.map((u) => {
    u = u || {};
    return html`<option value=${text(u.id)} ?selected=${String(u.id) === chosen}>${text(u.name)}</option>`;
  })}</select>` : nothing;
  return card(html`<h3>✏️ ใส่ PIN เพื่อแก้ไข</h3><div class="small muted">บันทึกการรักษา วัคซีน นัด เรียกคิว และงานผู้ป่วยในจากนอกคลินิก</div>${userField}<label for="pin">${'PIN' + (users ? '' : ' (PIN เจ้าของคลินิก)')}</label><input id="pin" type="password" inputmode="numeric" maxlength="8" autocomplete="off" @keydown=${act.pinKey}>${login.err ? note(login.err, 'red') : nothing}<div class="actions"><button type="button" class="main" data-act="login" ?disabled=${login.busy} @click=${() => act.login(true)}>${login.busy ? 'กำลังตรวจ…' : 'เข้าสู่ระบบ'}</button></div>`);
}
