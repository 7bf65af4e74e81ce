// The clinic application's phones-outside-the-clinic section, in chromium,
// against the reference relay, with the real phone page pairing by the code
// the section shows; then rename, allow editing, pause and revoke from the
// section. The link is pointed at the loopback relay by the test hook
// __QEL_RELAY_URL__. Until the phone settings screen draws the section, the
// test builds the application with a small screen of its own that does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildFrontend, SLOT_MAP } from '../../tools/build-frontend.mjs';
import { launchBrowser, serveDir, repoRoot } from './lib/harness.mjs';
import { installNativeStandIn } from './lib/native-stand-in.mjs';
import { firstStart } from './lib/clinic-app.mjs';
import { launchPhoneBrowser, phoneContext } from './lib/phone-stub.mjs';
import { servePublishedPage } from './lib/phone-relay.mjs';
import { startRelay } from '../relay/relay.mjs';
import { until } from '../relay/test-phone.mjs';

const T = {
  live: 'นอกคลินิก · ข้อมูลสด',
  paused: 'คลินิกปิดการดูจากนอกคลินิกไว้ชั่วคราว',
  revoked: 'มือถือเครื่องนี้ถูกยกเลิกที่คอมคลินิกแล้ว — จับคู่ใหม่ได้ที่แท็บ "เครื่องนี้"',
};

// Stand-ins for the clinic's phone operations where this tree has none yet.
const STAND_INS = {
  'app/lan/operations.js': `export async function answerOperation(request) {
  if (request.op === 'm.view') return { ok: true, view: { clinic: 'คลินิกรักสัตว์', at: Date.now(), today: { sales: 0, bills: 0, visits: 0, waiting: 0 },
    queue: [], apptsToday: [], apptsTomorrow: [], caps: { write: false } } };
  return { ok: false, reason: 'BAD_INPUT' };
}\n`,
  'app/lan/passes.js': 'export const revokedPasses = [];\nexport function revokePasses(device) { revokedPasses.push(device); }\n',
};

async function buildWithSection() {
  const src = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-relay-src-'));
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-relay-dist-'));
  fs.cpSync(path.join(repoRoot, 'frontend'), src, { recursive: true });
  for (const [file, text] of Object.entries(STAND_INS)) {
    const target = path.join(src, file);
    if (!fs.existsSync(target)) { fs.mkdirSync(path.dirname(target), { recursive: true }); fs.writeFileSync(target, text); }
  }
  // A screen that draws the section, bundled with about.js (and the relay's
  // start, where the slot map does not bundle it yet).
  const started = Object.values(SLOT_MAP).flat().includes('app/remote/index.js');
  fs.renameSync(path.join(src, 'app/about.js'), path.join(src, 'app/about-screen.js'));
  fs.writeFileSync(path.join(src, 'app/relay-test-screen.js'), `import { html } from './lib/lit.js';
import { app } from './lib/app.js';
import { pairedPhonesSection } from './remote/phones-section.js';
app.defineScreen({ id: 'relay-test', title: 'remote.title', view: () => html\`<div>\${pairedPhonesSection(app)}</div>\` });\n`);
  fs.writeFileSync(path.join(src, 'app/about.js'), `import './about-screen.js';\n${started ? '' : "import './remote/index.js';\n"}import './relay-test-screen.js';\n`);
  await buildFrontend({ srcDir: src, outDir: out, repoRoot });
  return { dir: out, remove: () => { fs.rmSync(src, { recursive: true, force: true }); fs.rmSync(out, { recursive: true, force: true }); } };
}

let built;
let clinicBrowser;
let phoneBrowser;
before(async () => {
  built = await buildWithSection();
  clinicBrowser = await launchBrowser();
  phoneBrowser = await launchPhoneBrowser();
});
after(async () => {
  await clinicBrowser?.close();
  await phoneBrowser?.close();
  built?.remove();
});

test('add phone shows a code and its QR code, the phone pairs with it, and the section renames, allows editing, pauses and revokes it', async () => {
  const relay = await startRelay({ site: servePublishedPage });
  const server = await serveDir(built.dir);
  const clinic = await clinicBrowser.context.newPage();
  const phoneContextOf = await phoneContext(phoneBrowser);
  const phone = await phoneContextOf.newPage();
  const errors = [];
  clinic.on('pageerror', (e) => errors.push(String(e)));
  try {
    await clinic.addInitScript((url) => { window.__QEL_RELAY_URL__ = url; }, relay.wsUrl);
    await installNativeStandIn(clinic, {});
    await clinic.goto(`${server.origin}/index.html`);
    await clinic.waitForSelector('.usr-pick form, .app');
    await firstStart(clinic);
    await clinic.evaluate(() => { location.hash = '#/relay-test'; });
    await clinic.getByText('ยังไม่มีมือถือที่จับคู่').waitFor();

    // Add phone: a name, then the code and the QR code of the phone page's link.
    await clinic.click('#rpAdd');
    await clinic.fill('#rpLabel', 'มือถือหมอเอ');
    await clinic.click('#rpMake');
    const code = (await clinic.locator('#rpCode').innerText({ timeout: 20000 })).trim();
    assert.match(code, /^[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$/);
    assert.equal(await clinic.locator('.v13-qr svg path').count(), 1);
    await clinic.getByText('ใช้ได้อีก 15 นาที และใช้ได้ครั้งเดียว').waitFor();

    // The phone's clock moves only when the test says (its reconnect waits).
    await phone.clock.install();
    await phone.clock.pauseAt(Date.now() + 1000);
    await phone.goto(`${relay.origin}/qel/m/`);
    await phone.fill('#code', code);
    await phone.click('[data-act="pair"]');
    await phone.getByText(T.live).waitFor({ timeout: 20000 });
    assert.equal(await phone.locator('#hname').innerText(), 'คลินิกรักสัตว์');
    await clinic.getByText('จับคู่มือถือเรียบร้อยแล้ว').waitFor();
    await clinic.keyboard.press('Escape');
    const row = clinic.locator('.rp-phones tbody tr');
    await row.getByText('มือถือหมอเอ').waitFor();
    await clinic.getByText('ต่อเซิร์ฟเวอร์ส่งต่อแล้ว').waitFor();

    // Rename, and allow editing from outside.
    await row.locator('.rp-rename').click();
    await clinic.fill('#rpRename', 'มือถือห้องตรวจ');
    await clinic.press('#rpRename', 'Enter');
    await row.getByText('มือถือห้องตรวจ').waitFor();
    await row.locator('.rp-allow-edit').check();
    await until(() => clinic.evaluate(() => window.QelApp.service('remote').client().phones().then((p) => p[0].allowEdit)), 'allow editing kept');

    // Pause and resume: the relay closes the phone with 4005.
    await row.locator('.rp-pause').click();
    await phone.getByText(T.paused).waitFor();
    await row.getByText('พักอยู่').waitFor();
    await row.locator('.rp-pause').click();
    await until(async () => (await row.getByText('พักอยู่').count()) === 0, 'resumed');
    await phone.clock.runFor(30000);
    await until(async () => (await phone.getByText(T.paused).count()) === 0, 'the phone back after its wait');

    // Revoke: the phone is refused with 4002 and leaves the list.
    await row.locator('.rp-revoke').click();
    await clinic.click('#rpRevokeYes');
    await phone.getByText(T.revoked).waitFor();
    await clinic.getByText('ยังไม่มีมือถือที่จับคู่').waitFor();
    assert.deepEqual(errors, []);
  } finally {
    await clinic.close();
    await phoneContextOf.close();
    await server.close();
    await relay.close();
  }
});
