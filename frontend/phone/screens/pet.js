// A pet's page: its warnings, record card, the message line of its writes,
// the treatment record, vaccinations and appointments, with the forms that
// add them when the phone may write.
import { html, nothing } from 'lit-html';
import { ifDefined } from 'lit-html/directives/if-defined.js';
import { dthai, has, sp, text, today } from '../lib/format.js';
import { LAN_READ_ONLY } from '../lib/texts.js';
import { card, muted, note } from './parts.js';

function kv(k, v) {
  return html`<div class="kv"><span>${k}</span><span>${v}</span></div>`;
}

// A form field; the value given is its default, what is typed stays.
function field(label, id, value, { type, inputmode, list, placeholder } = {}) {
  return html`<label for=${id}>${label}</label><input id=${id} type=${ifDefined(type)} value=${value} inputmode=${ifDefined(inputmode)} list=${ifDefined(list)} placeholder=${ifDefined(placeholder)}>`;
}

function area(label, id) {
  return html`<label for=${id}>${label}</label><textarea id=${id} rows="2"></textarea>`;
}

function formButtons(p, act, which, label, save) {
  const saving = !!p.app.saving[p.app.petKey];
  return html`<div class="actions"><button type="button" class="main" data-act=${'save-' + which} ?disabled=${saving} @click=${save}>${saving ? 'กำลังบันทึก…' : label}</button><button type="button" data-act="close-form" @click=${() => act.closeForm(which)}>ยกเลิก</button></div>`;
}

function readOnlyNote(p, line) {
  const r = p.remote;
  // On the clinic's Wi-Fi a phone that may not write was turned off for writes by the clinic.
  const why = p.lan ? LAN_READ_ONLY : 'นอกคลินิกดูได้อย่างเดียว · บันทึกได้เมื่อมือถืออยู่ในไวไฟคลินิก หรือเมื่อคลินิกอนุญาตให้แก้ไขจากนอกคลินิก';
  return html`<div class="small muted">${r && r.allowed ? line : why}</div>`;
}

function warnings(pet) {
  const warn = [];
  if (has(pet.allergies)) warn.push('แพ้ยา: ' + pet.allergies);
  if (has(pet.chronic)) warn.push('โรคประจำตัว: ' + pet.chronic);
  if (has(pet.caution)) warn.push('ข้อควรระวัง: ' + pet.caution);
  if (pet.temper === 'aggressive') warn.push('ดุ / ระวังกัด');
  return warn.length ? html`<div class="warn">${warn.map((w) => html`<div>${'⚠ ' + w}</div>`)}</div>` : nothing;
}

function recordCard(pet) {
  const tel = String(has(pet.phone) ? pet.phone : '').replace(/[^0-9+]/g, '');
  const breed = [pet.breed, pet.sex].filter(has).map(String).join(' · ');
  return card(html`<h3><span>${sp(pet.species) + ' ' + text(pet.pet)}</span><small>${text(pet.hn)}</small></h3>${
    kv('เจ้าของ', text(pet.owner))}${
    kv('เบอร์', has(pet.phone) ? html`<a href=${'tel:' + tel}>${text(pet.phone)}</a>` : '-')}${
    kv('สายพันธุ์ / เพศ', breed || '-')}${
    kv('อายุ', text(has(pet.age) ? pet.age : '-'))}${
    kv('น้ำหนักล่าสุด', has(pet.weight) ? pet.weight + ' kg' : '-')}${
    pet.nextAppt && typeof pet.nextAppt === 'object'
      ? kv('นัดครั้งถัดไป', dthai(pet.nextAppt.date) + (has(pet.nextAppt.time) ? ' ' + pet.nextAppt.time : '')) : nothing}`);
}

function visitCard(p, act) {
  let body;
  if (!p.write) body = readOnlyNote(p, 'ใส่ PIN ที่หน้าแรกก่อน แล้วกลับมาบันทึกได้');
  else if (!p.app.addVisit) body = html`<button type="button" class="main" data-act="open-visit" @click=${() => act.openForm('visit')}>+ บันทึกการรักษาวันนี้</button>`;
  else {
    body = html`${field('น้ำหนัก (kg)', 'fw', '', { inputmode: 'decimal' })}${field('อุณหภูมิ (°C)', 'ft', '', { inputmode: 'decimal' })}${
      area('อาการ', 'fs')}${field('วินิจฉัย', 'fd', '')}${area('การรักษา / ยา', 'fx')}${field('สัตวแพทย์', 'fv', p.stored.vet || '')}${
      formButtons(p, act, 'visit', 'บันทึก', act.saveVisit)}`;
  }
  return card(html`<h3>บันทึกการรักษา</h3>${body}`);
}

function visitsCard(pet) {
  const visits = (Array.isArray(pet.visits) ? pet.visits : []).map((v) => {
    v = v || {};
    const parts = [];
    if (has(v.weight)) parts.push(v.weight + ' kg');
    if (has(v.temp)) parts.push(v.temp + '°C');
    if (has(v.vet)) parts.push(String(v.vet));
    const lines = [['อาการ:', v.symptoms], ['วินิจฉัย:', v.diagnosis], ['รักษา:', v.treatment], ['ยา:', v.meds]]
      .filter((l) => has(l[1]))
      .map((l) => html`<div class="small">${l[0] + ' ' + text(l[1])}</div>`);
    return html`<div class="row"><div class="grow"><div><b>${dthai(v.date)}</b> <span class="muted small">${parts.join(' · ')}</span></div>${lines}</div></div>`;
  });
  return card(html`<h3>เวชระเบียนล่าสุด</h3>${visits.length ? visits : muted('ยังไม่มีเวชระเบียน')}`);
}

function vaccinesCard(p, act, pet) {
  const vacs = (Array.isArray(pet.vaccines) ? pet.vaccines : []).map((v) => {
    v = v || {};
    const due = v.dueState === 'late' ? ' late' : v.dueState === 'soon' ? ' soon' : '';
    return html`<div class="row"><div class="grow">${text(v.name) + ' · ' + dthai(v.date)}</div><div class=${'bold' + due}>${'ครั้งต่อไป ' + (has(v.nextDue) ? dthai(v.nextDue) : '—')}</div></div>`;
  });
  let form = nothing;
  if (p.write) {
    form = !p.app.vac ? html`<div class="actions"><button type="button" class="main" data-act="open-vac" @click=${() => act.openForm('vac')}>+ บันทึกวัคซีน / ถ่ายพยาธิ</button></div>`
      : html`${field('ชื่อวัคซีน / ยา', 'vn', '', { list: 'vaclist' })}<datalist id="vaclist"><option value="วัคซีนรวม"><option value="วัคซีนพิษสุนัขบ้า"><option value="ถ่ายพยาธิ"><option value="ป้องกันเห็บหมัด"></datalist>${
        field('วันที่ให้', 'vd', today(0), { type: 'date' })}${field('นัดครั้งถัดไป', 'vx', today(365), { type: 'date' })}${
        field('เลขล็อต', 'vl', '')}${field('สัตวแพทย์', 'vv', p.stored.vet || '')}${formButtons(p, act, 'vac', 'บันทึกวัคซีน', act.saveVac)}`;
  }
  return card(html`<h3>วัคซีน / ถ่ายพยาธิ</h3>${vacs.length ? vacs : muted('ยังไม่มีประวัติวัคซีน')}${form}`);
}

function apptCard(p, act) {
  if (!p.write) return nothing;
  return card(html`<h3>นัดหมาย</h3>${!p.app.appt ? html`<button type="button" class="main" data-act="open-appt" @click=${() => act.openForm('appt')}>+ ลงนัด</button>`
    : html`${field('วันนัด', 'ad', today(7), { type: 'date' })}${field('เวลา', 'at', '', { type: 'time' })}${
      field('เรื่องที่นัด', 'ar', '', { placeholder: 'เช่น ฉีดวัคซีนเข็ม 2 / ตัดไหม' })}${formButtons(p, act, 'appt', 'ลงนัด', act.saveAppt)}`}`);
}

export function petScreen(p, act) {
  const back = html`<div class="actions top"><button type="button" data-act="back" @click=${act.back}>‹ กลับ</button></div>`;
  const pet = p.app.pet;
  if (!pet) return html`${back}${card('กำลังโหลด…')}`;
  const message = p.app.msg && p.app.msgFor === p.app.petKey ? note(p.app.msg, 'info') : nothing;
  return html`${back}${warnings(pet)}${recordCard(pet)}${message}${visitCard(p, act)}${visitsCard(pet)}${vaccinesCard(p, act, pet)}${apptCard(p, act)}`;
}
