// Drawing: the header's name and link state, the tab bar, and the screen on
// show with the banner above it, drawn by lit-html from the state alone.
// Every change of the state is followed by render(); lit-html keeps the
// fields of a screen drawn again, so what is typed, the focus and the caret
// stay while answers arrive.
import { html, nothing, render as paint } from 'lit-html';
import { ago, has } from '../lib/format.js';
import { publishedAt } from '../transport/relay-address.js';
import { card, note } from '../screens/parts.js';
import { homeScreen } from '../screens/home.js';
import { findScreen } from '../screens/find.js';
import { petScreen } from '../screens/pet.js';
import { ipdScreen } from '../screens/ipd.js';
import { moreScreen } from '../screens/more.js';
import { APP_VERSION, LAN, R, S, app, canWrite, paired, remoteCaps } from './state.js';

const $ = (id) => document.getElementById(id);

// What the screens' buttons and fields do (main.js gives them).
let actions = null;
export function setActions(a) {
  actions = a;
}

function header() {
  const v = app.view;
  const name = (v && has(v.clinic)) ? v.clinic
    : (!LAN && S.shop && S.shop.n) ? S.shop.n : 'Quelvane';
  let line, dot = '';
  if (LAN) {
    if (app.conn === 'on') { line = 'ในคลินิก · ต่อคอมเครื่องแม่แล้ว'; dot = 'green'; } else line = 'ต่อคอมคลินิกไม่ได้';
  } else if (!paired()) line = 'ยังไม่ได้จับคู่';
  else if (app.conn !== 'on') line = 'กำลังเชื่อมต่อ…';
  else if (app.pc) { line = 'นอกคลินิก · ข้อมูลสด'; dot = 'green'; }
  else { line = 'คอมคลินิกปิดอยู่ · สรุปล่าสุด'; dot = 'amber'; }
  $('hname').textContent = String(name);
  $('hstat').textContent = line;
  $('hdot').className = 'dot' + (dot ? ' ' + dot : '');
}

function banner() {
  if (app.revoked) return note('มือถือเครื่องนี้ถูกยกเลิกที่คอมคลินิกแล้ว — จับคู่ใหม่ได้ที่แท็บ "เครื่องนี้"', 'red');
  if (app.paused) return note('คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว', 'amber');
  if (app.err) return note(app.err, 'red');
  if (!LAN && app.view && app.fromSnap) return note('คอมคลินิกปิดอยู่ — นี่คือสรุปเมื่อ ' + ago(app.view.at), 'amber');
  return nothing;
}

// What the screens draw from.
function drawn() {
  return {
    app, stored: S, lan: LAN, relay: !!R, version: APP_VERSION, publishedAt: publishedAt(),
    paired: paired(), write: canWrite(), remote: remoteCaps(),
  };
}

const SCREENS = { home: homeScreen, find: findScreen, pet: petScreen, ipd: ipdScreen, more: moreScreen };

export function render() {
  header();
  const main = $('main'), tabs = $('tabs');
  if (LAN && !S.t) {
    tabs.hidden = true;
    paint(card('ยังไม่มีรหัสมือถือ — สแกน QR ที่คอมคลินิก (ตั้งค่า → ใช้มือถือ → ในคลินิก)'), main);
    return;
  }
  if (!LAN && !paired()) { app.tab = 'more'; tabs.hidden = true; } else tabs.hidden = false;
  const active = app.tab === 'pet' ? (app.from === 'ipd' ? 'ipd' : 'find') : app.tab;
  for (const b of tabs.querySelectorAll('button')) b.className = b.getAttribute('data-tab') === active ? 'on' : '';
  const screen = (Object.prototype.hasOwnProperty.call(SCREENS, app.tab) ? SCREENS[app.tab] : homeScreen)(drawn(), actions);
  paint(html`${app.tab === 'more' ? nothing : banner()}${screen}`, main);
}
