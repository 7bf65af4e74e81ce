// "เครื่องนี้": on the clinic's Wi-Fi what this phone does here; outside, the
// pairing with the clinic PC (the code typed or taken from the link) and the
// pairing kept, which can be undone on this phone.
import { html, nothing } from 'lit-html';
import { dthai, text } from '../lib/format.js';
import { card, note } from './parts.js';

const PAIR_LABEL = { checking: 'กำลังตรวจรหัส…', claiming: 'กำลังจับคู่…' };

function pairScreen(p, act) {
  const shop = p.stored.shop, st = p.app.pair.state;
  const kept = p.paired ? card(html`<h3>จับคู่อยู่กับ</h3><div class="bold">${text(shop.n || 'คลินิก')}</div><div class="small muted">${'ตั้งแต่ ' + dthai(shop.added)}</div><div class="actions"><button type="button" data-act="unpair" @click=${act.unpair}>ยกเลิกการจับคู่บนมือถือนี้</button></div>`) : nothing;
  return html`${kept}${card(html`<h3>${p.paired ? 'จับคู่คลินิกใหม่' : 'จับคู่กับคอมคลินิก'}</h3><div class="small">ที่คอมคลินิก: ตั้งค่า → ใช้มือถือ → นอกคลินิก → "เพิ่มมือถือ" แล้วสแกน QR หรือพิมพ์รหัส 12 ตัว</div><input id="code" class="code" maxlength="16" placeholder="XXXX-XXXX-XXXX" autocomplete="off" autocapitalize="characters" spellcheck="false">${
    p.app.pair.err ? note(p.app.pair.err, 'red') : nothing}<div class="actions"><button type="button" class="main" data-act="pair" ?disabled=${!!st} @click=${act.pair}>${PAIR_LABEL[st] || 'จับคู่'}</button></div><div class="small muted">ข้อมูลคลินิกเข้ารหัสจากคอมถึงมือถือนี้ · เซิร์ฟเวอร์ที่ส่งต่ออ่านไม่ได้</div>`)}<div class="center small muted">${'Quelvane ' + p.version}</div>`;
}

export function moreScreen(p, act) {
  if (p.lan) {
    return card(html`<h3>มือถือเครื่องนี้</h3><div class="muted">ใช้งานในคลินิกผ่านไวไฟเดียวกับคอมเครื่องแม่ · ดูประวัติ เรียกคิว และบันทึกการรักษาได้</div><p>ต้องการดูจากนอกคลินิก (ที่บ้าน): ที่คอมคลินิก ไปที่ ตั้งค่า → ใช้มือถือ → นอกคลินิก แล้วสแกน QR อีกอัน</p><div class="small muted">${'Quelvane ' + p.version}</div>`);
  }
  if (!p.relay) return card('เปิดหน้านี้ที่ ' + p.publishedAt);
  return pairScreen(p, act);
}
