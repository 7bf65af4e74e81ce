// The pet's page: opening a pet (from a list, the queue or an appointment),
// its read, its forms, and its writes (a treatment, a vaccination, an
// appointment), whose outcome belongs to the pet written.
import { writeCall } from './calls.js';
import { readPet, rereadPet, writeFail } from './screen-data.js';
import { S, app, saveS } from './state.js';
import { render } from './view.js';

const $ = (id) => document.getElementById(id);
const val = (id) => ($(id) ? $(id).value.trim() : '');

export function openPet(key) {
  key = String(key);
  app.from = app.tab;
  app.addVisit = app.vac = app.appt = false;
  // The message line starts empty, unless a write on this pet ended while
  // another screen was shown: its outcome waits here for it.
  app.msg = app.later[key] || '';
  app.msgFor = key;
  delete app.later[key];
  app.petKey = key;
  app.pet = null;
  app.tab = 'pet';
  render();
  readPet(key);
}

// Back to the screen the pet was opened from; the pet is forgotten.
export function back() {
  app.tab = app.from && app.from !== 'pet' ? app.from : (app.find.rows !== null ? 'find' : 'home');
  app.petKey = '';
  render();
}

function say(line) {
  app.msg = line;
  app.msgFor = app.petKey;
}

// Opens one of the pet's forms: "visit", "vac" or "appt" (the last two
// share the page's lower half, so one closes the other).
export function openForm(which) {
  if (which === 'visit') app.addVisit = true;
  else if (which === 'vac') { app.vac = true; app.appt = false; }
  else { app.appt = true; app.vac = false; }
  say('');
  render();
}

export function closeForm(which) {
  if (which === 'visit') app.addVisit = false;
  else { app.vac = false; app.appt = false; }
  render();
}

function rememberVet(name) {
  if (name) { S.vet = name; saveS(); }
}

function petWrite(op, body, done) {
  const p = app.pet, key = app.petKey;
  if (!p || app.saving[key]) return;
  body.ownerId = p.ownerId;
  body.petId = p.petId;
  app.saving[key] = true;
  render();
  // The outcome goes to the pet written: on its own screen when it is still
  // open (a success closes its forms and reads it again), else kept for it.
  function settle(line, ok) {
    delete app.saving[key];
    if (app.tab === 'pet' && app.petKey === key) {
      say(line);
      if (ok) app.addVisit = app.vac = app.appt = false;
      render();
      if (ok) rereadPet();
    } else {
      app.later[key] = line;
      render();
    }
  }
  writeCall(op, body).then(() => { settle(done, true); }, (e) => { settle(writeFail(e), false); });
}

export function saveVisit() {
  const visit = { weight: val('fw'), temp: val('ft'), symptoms: val('fs'), diagnosis: val('fd'), treatment: val('fx'), vet: val('fv') };
  if (!visit.symptoms && !visit.diagnosis && !visit.treatment && !visit.weight) { say('ใส่อย่างน้อยหนึ่งช่อง'); render(); return; }
  rememberVet(visit.vet);
  petWrite('visit', { visit }, 'บันทึกแล้ว ✓');
}

export function saveVac() {
  const v = { name: val('vn'), date: val('vd'), nextDue: val('vx'), lot: val('vl'), vet: val('vv') };
  if (!v.name) { say('ใส่ชื่อวัคซีน'); render(); return; }
  rememberVet(v.vet);
  petWrite('vac', { v }, 'บันทึกวัคซีนแล้ว ✓');
}

export function saveAppt() {
  const v = { date: val('ad'), time: val('at'), reason: val('ar') };
  if (!v.date) { say('ใส่วันนัด'); render(); return; }
  petWrite('appt', { v }, 'ลงนัดแล้ว ✓');
}
