// The link opener's page script in Debian's chromium: its read-only member,
// and which link clicks leave the page for the opener. A stand-in interface
// object records the commands the script calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, serveDir, repoRoot } from './lib/harness.mjs';
import { openRecordedPage } from './lib/frontend-under-test.mjs';

const OPENER_SCRIPT = fs.readFileSync(path.join(repoRoot, 'config/global_scripts/link_opener.js'), 'utf8');
const QEL = 'https://quelvane.example/qel/guide';

// The page's own scripts run after the shell's, so the last listener below
// sees what every earlier handler left: it records whether the click was
// cancelled and then cancels it, so that no click navigates away.
const PAGE = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>links</title></head><body>
<p><a id="tel-blank" target="_blank" href="tel:+6621234567">call</a></p>
<p><a id="qel-plain" href="${QEL}">guide</a></p>
<p><a id="qel-blank-upper" target="_BLANK" href="${QEL}?a=1">guide</a></p>
<p><a id="mail-blank" target="_blank" href="MAILTO:clinic@quelvane.example">mail</a></p>
<p><a id="http-blank" target="_blank" href="http://127.0.0.1:9/plain"><b id="inside-link">bold part</b></a></p>
<p><a id="ftp-blank" target="_blank" href="ftp://files.example/price-list.csv">ftp</a></p>
<p><a id="js-blank" target="_blank" href="javascript:void 0">script</a></p>
<p><a id="no-address" target="_blank">no address</a></p>
<p><a id="cancelled-blank" target="_blank" href="${QEL}">cancelled by the page</a></p>
<p><span id="not-a-link">text</span></p>
<p><qel-card id="card"></qel-card></p>
<script>
  customElements.define('qel-card', class extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({ mode: 'open' }).innerHTML =
        '<a id="shadow-blank" target="_blank" href="https://quelvane.example/qel/shadow"><span id="shadow-text">in a shadow root</span></a>';
    }
  });
  document.getElementById('cancelled-blank').addEventListener('click', (e) => e.preventDefault());
  window.__seen = [];
  for (const type of ['click', 'auxclick']) {
    window.addEventListener(type, (e) => {
      window.__seen.push({ type, cancelled: e.defaultPrevented });
      e.preventDefault();
    });
  }
</script>
</body></html>`;

// A stand-in for the shell's interface object; the opener script adds its
// member to it.
function installStandIn() {
  window.__invokes = [];
  const core = Object.freeze({
    invoke(cmd, args) {
      window.__invokes.push({ cmd, args });
      return Promise.resolve(null);
    },
  });
  Object.defineProperty(window, '__QELVANE__', { value: { core }, writable: false, configurable: false });
}

let browser;
let server;
let pageDir;

before(async () => {
  pageDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-links-'));
  fs.writeFileSync(path.join(pageDir, 'index.html'), PAGE);
  server = await serveDir(pageDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (pageDir) fs.rmSync(pageDir, { recursive: true, force: true });
});

async function openPage({ withInterface = true } = {}) {
  const rec = await openRecordedPage(browser.context);
  if (withInterface) await rec.page.addInitScript(installStandIn);
  await rec.page.addInitScript({ content: OPENER_SCRIPT });
  await rec.page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  return rec;
}

test('qualifying link clicks go to the opener; every other click is left to the page', async () => {
  const rec = await openPage();
  const { page } = rec;
  const toOpener = (url) => ({ opened: url });
  const toPage = { opened: null };
  const cases = [
    ['target _blank to a tel address', '#tel-blank', {}, toOpener('tel:+6621234567')],
    ['the same with the middle button', '#tel-blank', { button: 'middle' }, toPage],
    ['the same with Alt held', '#tel-blank', { modifiers: ['Alt'] }, toPage],
    ['the same with Meta held', '#tel-blank', { modifiers: ['Meta'] }, toPage],
    ['Ctrl-click on https without a target', '#qel-plain', { modifiers: ['Control'] }, toOpener(QEL)],
    ['Shift-click on https without a target', '#qel-plain', { modifiers: ['Shift'] }, toOpener(QEL)],
    ['plain click on https without a target', '#qel-plain', {}, toPage],
    ['target written in capitals', '#qel-blank-upper', {}, toOpener(`${QEL}?a=1`)],
    ['mailto with its scheme in capitals', '#mail-blank', {}, toOpener('mailto:clinic@quelvane.example')],
    ['click on an element inside the link', '#inside-link', {}, toOpener('http://127.0.0.1:9/plain')],
    ['target _blank to an ftp address', '#ftp-blank', {}, toPage],
    ['target _blank to a script address', '#js-blank', {}, toPage],
    ['a link without an address', '#no-address', {}, toPage],
    ['a click cancelled by an earlier handler', '#cancelled-blank', {}, { opened: null, cancelledByPage: true }],
    ['not a link', '#not-a-link', { modifiers: ['Control'] }, toPage],
    ['a link inside a shadow root', '#card >> #shadow-text', {}, toOpener('https://quelvane.example/qel/shadow')],
  ];
  for (const [why, selector, options, expected] of cases) {
    await page.evaluate(() => { window.__invokes.length = 0; window.__seen.length = 0; });
    await page.click(selector, options);
    const { invokes, seen } = await page.evaluate(() => ({ invokes: window.__invokes, seen: window.__seen }));
    if (expected.opened) {
      assert.deepEqual(invokes, [{ cmd: 'plugin:opener|open_url', args: { url: expected.opened } }], why);
      assert.deepEqual(seen, [{ type: 'click', cancelled: true }], `${why}: the navigation is cancelled`);
    } else {
      assert.deepEqual(invokes, [], why);
      assert.equal(seen.length, 1, `${why}: the page sees the click once`);
      assert.equal(seen[0].cancelled, !!expected.cancelledByPage, `${why}: the opener leaves the click as it was`);
    }
  }
  assert.deepEqual(rec.pageErrors, []);
  await page.close();
});

test('the opener member is read-only and calls the opener commands', async () => {
  const rec = await openPage();
  const result = await rec.page.evaluate(async () => {
    const api = window.__QELVANE__;
    const opener = api.opener;
    await opener.openUrl('https://quelvane.example/qel/');
    await opener.openPath('/home/clinic/Documents/backup.json');
    // Neither the member nor its functions can be replaced by the page.
    const originalOpenUrl = opener.openUrl;
    api.opener = {};
    opener.openUrl = () => 'replaced';
    return {
      invokes: window.__invokes,
      keys: Object.keys(opener).sort(),
      sameMember: api.opener === opener,
      frozen: Object.isFrozen(opener),
      descriptor: (({ writable, configurable }) => ({ writable, configurable }))(Object.getOwnPropertyDescriptor(api, 'opener')),
      openUrlKept: opener.openUrl === originalOpenUrl,
    };
  });
  assert.deepEqual(result.invokes, [
    { cmd: 'plugin:opener|open_url', args: { url: 'https://quelvane.example/qel/' } },
    { cmd: 'plugin:opener|open_path', args: { path: '/home/clinic/Documents/backup.json' } },
  ]);
  assert.deepEqual(result.keys, ['openPath', 'openUrl']);
  assert.equal(result.sameMember, true);
  assert.equal(result.frozen, true);
  assert.deepEqual(result.descriptor, { writable: false, configurable: false });
  assert.equal(result.openUrlKept, true);
  assert.deepEqual(rec.pageErrors, []);
  await rec.page.close();
});

test('without the interface object the script adds nothing and leaves every click to the page', async () => {
  const rec = await openPage({ withInterface: false });
  const { page } = rec;
  assert.equal(await page.evaluate(() => typeof window.__QELVANE__), 'undefined');
  await page.click('#tel-blank');
  await page.click('#qel-plain', { modifiers: ['Control'] });
  assert.deepEqual(await page.evaluate(() => window.__seen), [
    { type: 'click', cancelled: false },
    { type: 'click', cancelled: false },
  ]);
  assert.deepEqual(rec.pageErrors, []);
  await page.close();
});
