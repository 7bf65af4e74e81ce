// The front-end build's slots: each inline script stands on the one-line
// page unchanged in meaning, and the page's single-copy libraries (lit-html
// in the first script, idb with the store in lan-core.js) are bundled once.
// The phone page is bundled from frontend/phone/ on its own, and its copy
// for the web host comes out filled in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { APP_VERSION, FIRST_SCREEN_SLOTS, PARKED_TYPE, PLAIN_SCRIPTS, buildFrontend, buildPublishedPhonePage, oneLineScript, phonePageTemplate, publishedPhonePage } from '../../tools/build-frontend.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

test('a minified script goes onto one line with its template texts unchanged, or the build stops', () => {
  const code = 'globalThis.out=((s,...v)=>s.join("|"))`<div>\n  <b>${1}</b>\n</div>`;\n';
  const line = oneLineScript('case', code);
  assert.ok(!line.includes('\n'));
  const context = vm.createContext({});
  vm.runInContext(line, context);
  assert.equal(context.out, '<div>\n  <b>|</b>\n</div>');
  // [code, what the error names]
  const refused = [
    ['let a=1\nlet b=2', /one line/],
    ['x="</script>"', /<\/script/],
    ['x=`<!-- note -->`', /<!--/],
  ];
  for (const [bad, why] of refused) assert.throws(() => oneLineScript('case', bad), why, bad);
});

test('the built page holds 30 one-line scripts with lit-html in the first only, and idb only in lan-core.js', async () => {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-build-'));
  try {
    const { buildInfo } = await buildFrontend({ srcDir: path.join(repoRoot, 'frontend'), outDir, repoRoot, webHost: 'clinic-maker.example' });
    assert.equal(buildInfo.scripts, 30);
    const page = fs.readFileSync(path.join(outDir, 'index.html'), 'utf8');
    assert.ok(!page.includes('\n'));
    await assert.rejects(buildFrontend({ srcDir: path.join(repoRoot, 'frontend'), outDir, repoRoot, webHost: 'a"b.example' }), /not a host name/);
    // The slots the first screen does not need are parked (not run by the
    // engine) until the start runs them; the others run as the page is read.
    const slots = [...page.matchAll(/<script( type="([^"]*)")?>(.*?)<\/script>/g)];
    assert.equal(slots.length, 30);
    const inline = slots.map((m) => m[3]);
    const parked = slots.map((m, i) => (m[2] ? i + 1 : 0)).filter(Boolean);
    assert.ok(slots.every((m) => m[2] === undefined || m[2] === PARKED_TYPE));
    assert.deepEqual(parked, slots.map((m, i) => i + 1).filter((n) => !FIRST_SCREEN_SLOTS.includes(n) && inline[n - 1] !== ''));
    assert.ok(parked.length > 0 && !parked.includes(1) && !parked.includes(30), 'the kernel and the start run in place');
    const boot = fs.readFileSync(path.join(repoRoot, 'frontend/app/boot.js'), 'utf8');
    assert.ok(boot.includes(`script[type="${PARKED_TYPE}"]`), 'the start runs what the build parks');
    // The Thai message table is in the first script as data: one JSON text, the whole table.
    const { default: th } = await import('../../frontend/app/i18n/th.js');
    const [, tableText] = inline[0].match(/JSON\.parse\(('(?:[^'\\]|\\.)*')\)/) ?? [];
    assert.ok(tableText, 'a JSON text in script 1');
    assert.deepEqual(JSON.parse(vm.runInNewContext(tableText)), th);
    assert.equal(inline[0].split(th['app.loading']).length, 2, 'not also as an object literal');
    const withLit = inline.map((s, i) => (s.includes('lit$') ? i + 1 : 0)).filter(Boolean);
    assert.deepEqual(withLit, [1], 'lit-html only in script 1');
    // The clinic's records are opened by lan-core.js alone (the relay's own
    // small database of paired phones is opened in the page).
    assert.ok(!page.includes('quelvane-clinic'), 'the clinic database is not opened in the page');
    assert.ok(fs.readFileSync(path.join(outDir, 'lan-core.js'), 'utf8').includes('quelvane-clinic'));
    assert.ok(!fs.existsSync(path.join(outDir, 'app')), 'the sources of the application are not shipped as files');
    // The rules the kernel bundles are published by script 1; later scripts
    // and lan-core.js take that copy (a message text of the fields' rules
    // stands for their code) rather than bundling their own.
    const lanCore = fs.readFileSync(path.join(outDir, 'lan-core.js'), 'utf8');
    const fieldsRule = 'ข้อมูลช่องนี้มีรูปแบบไม่ถูกต้อง';
    assert.deepEqual(inline.map((s, i) => (s.includes(fieldsRule) ? i + 1 : 0)).filter(Boolean), [1], 'the fields\' rules only in script 1');
    assert.ok(!lanCore.includes(fieldsRule), 'nor in lan-core.js');
    assert.ok(inline[0].includes('QelRules'));
    for (const script of [...inline.slice(1).filter((s) => s.includes('validateOwner')), lanCore]) assert.ok(script.includes('QelRules'));
    // The tag sheets draw Code 128 only: JsBarcode comes without its other formats.
    const withBarcodes = inline.filter((s) => s.includes('CODE128'));
    assert.equal(withBarcodes.length, 1);
    for (const format of ['EAN13', 'UPCE', 'CODE39', 'CODE93', 'ITF14', 'MSI10', 'codabar', 'pharmacode']) {
      assert.ok(!withBarcodes[0].includes(format), format);
    }
    // The plain scripts go out minified, their leading notice kept, each
    // publishing the same globals with the same members as its source; the
    // vendored library goes out as the pinned package's file.
    assert.ok(fs.readFileSync(path.join(outDir, 'qrcode.js')).equals(
      fs.readFileSync(path.join(repoRoot, 'node_modules/qrcode-generator/dist/qrcode.js'))), 'qrcode.js unchanged');
    const globalsOf = (code) => {
      const context = vm.createContext({ crypto: globalThis.crypto, TextEncoder, TextDecoder });
      context.window = context;
      vm.runInContext(code, context);
      return Object.fromEntries(Object.keys(context).filter((k) => k !== 'window').sort()
        .map((k) => [k, typeof context[k] === 'function' ? `function ${Object.keys(context[k]).sort()}` : Object.keys(context[k]).sort()]));
    };
    for (const name of PLAIN_SCRIPTS.filter((n) => n !== 'lan-core.js')) {
      const source = fs.readFileSync(path.join(repoRoot, 'frontend', name), 'utf8');
      const built = fs.readFileSync(path.join(outDir, name), 'utf8');
      assert.ok(built.length < source.length * 0.9, `${name} is minified`);
      assert.equal(built.slice(0, 20), source.slice(0, 20), `${name} keeps its leading notice`);
      assert.deepEqual(globalsOf(built), globalsOf(source), name);
    }
    assert.ok(lanCore.startsWith(fs.readFileSync(path.join(repoRoot, 'frontend/lan-core.js'), 'utf8').split('*/')[0]));
  } finally {
    fs.rmSync(outDir, { recursive: true, force: true });
  }
});

test('the maker\'s web host is compiled into the application as QEL_MAKER_WEB_HOST, and the relay address follows it', async () => {
  const srcDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-host-src-'));
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-host-'));
  try {
    fs.cpSync(path.join(repoRoot, 'frontend'), srcDir, { recursive: true });
    fs.appendFileSync(path.join(srcDir, 'app/admin/about.js'),
      "import { relayAddress } from '../remote/relay-address.js';\nglobalThis.relayForTest = relayAddress();\n");
    await buildFrontend({ srcDir, outDir, repoRoot, webHost: 'clinic-maker.example' });
    const page = fs.readFileSync(path.join(outDir, 'index.html'), 'utf8');
    assert.ok(page.includes('"clinic-maker.example"'));
    assert.ok(!page.includes('QEL_MAKER_WEB_HOST'));
  } finally {
    fs.rmSync(srcDir, { recursive: true, force: true });
    fs.rmSync(outDir, { recursive: true, force: true });
  }
  const { relayAddress } = await import('../../frontend/app/remote/relay-address.js');
  assert.deepEqual(relayAddress('clinic-maker.example', undefined),
    { ws: 'wss://clinic-maker.example/qel/relay/ws', page: 'https://clinic-maker.example/qel/m/' });
  assert.equal(relayAddress('', undefined), null);
  assert.equal(relayAddress(undefined, undefined), null, 'a build without the setting has no relay');
  // The test hook reaches a relay on loopback only.
  assert.deepEqual(relayAddress('clinic-maker.example', 'ws://127.0.0.1:4000/qel/relay/ws'),
    { ws: 'ws://127.0.0.1:4000/qel/relay/ws', page: 'http://127.0.0.1:4000/qel/m/' });
  for (const elsewhere of ['ws://10.0.0.2:4000/qel/relay/ws', 'ws://evil.example/qel/relay/ws', 'wss://127.0.0.1.evil.example:1/qel/relay/ws']) {
    assert.equal(relayAddress('clinic-maker.example', elsewhere).ws, 'wss://clinic-maker.example/qel/relay/ws', elsewhere);
  }
});

test('the phone page for the web host has its version and host filled in and qel-remote.js beside it, ahead of its script', () => {
  const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-phone-web-'));
  try {
    const srcDir = path.join(repoRoot, 'frontend');
    buildPublishedPhonePage({ srcDir, repoRoot, outDir, webHost: 'clinic-maker.example' });
    assert.deepEqual(fs.readdirSync(outDir).sort(), ['index.html', 'qel-remote.js']);
    const page = fs.readFileSync(path.join(outDir, 'index.html'), 'utf8');
    assert.deepEqual(page.match(/__[A-Z][A-Z0-9_]*__/g), null);
    assert.ok(page.includes(`var VERSION = '${APP_VERSION}';`));
    assert.ok(page.includes('<meta name="qel-web-host" content="clinic-maker.example">'));
    const scripts = [...page.matchAll(/<script( src="[^"]*")?>/g)].map((m) => m[0]);
    assert.deepEqual(scripts, ['<script src="qel-remote.js">', '<script>']);
    assert.deepEqual(fs.readFileSync(path.join(outDir, 'qel-remote.js')), fs.readFileSync(path.join(srcDir, 'qel-remote.js')));
  } finally {
    fs.rmSync(outDir, { recursive: true, force: true });
  }
});

test('the phone page is not built with a placeholder left or a web host that is no host name', () => {
  const page = '<meta name="qel-web-host" content="__MAKER_WEB_HOST__">\n<script>\nvar V = "__APP_VERSION__";\n</script>\n';
  assert.ok(!publishedPhonePage(page, { version: '1.2.3', webHost: 'example.org:8443' }).includes('__'));
  assert.throws(() => publishedPhonePage(page + '<p>__CLINIC_NAME__</p>', { version: '1', webHost: 'example.org' }), /__CLINIC_NAME__/);
  for (const host of ['', 'a"b.example', 'example.org/path', '<b>x</b>', 'example.org:']) {
    assert.throws(() => publishedPhonePage(page, { version: '1', webHost: host }), /not a host name/, host);
  }
});

test('the phone page is frontend/phone/ bundled into its one script, each placeholder once, and takes nothing of the clinic application', () => {
  const template = phonePageTemplate({ srcDir: path.join(repoRoot, 'frontend'), repoRoot });
  for (const placeholder of ['__APP_VERSION__', '__MAKER_WEB_HOST__']) assert.equal(template.split(placeholder).length, 2, placeholder);
  const inline = template.split('\n<script>\n');
  assert.equal(inline.length, 2);
  const script = inline[1].slice(0, inline[1].indexOf('\n</script>'));
  const [versionLine, code, ...rest] = script.split('\n');
  assert.equal(versionLine, "var VERSION = '__APP_VERSION__';");
  assert.deepEqual(rest, []);
  assert.doesNotThrow(() => new vm.Script(code));
  assert.ok(code.includes('lit$'), 'lit-html is bundled in');

  // [what a copy of the sources changes, what the build's refusal names]
  const refused = [
    [(dir) => fs.appendFileSync(path.join(dir, 'phone/main.js'), "import '../app/rules/money.js';\n"), /app\/rules\/money\.js/],
    [(dir) => fs.writeFileSync(path.join(dir, 'phone/index.html'), '<script>\n</script>\n'), /@QEL_PHONE_SCRIPT@/],
  ];
  for (const [change, why] of refused) {
    const srcDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-phone-src-'));
    try {
      fs.cpSync(path.join(repoRoot, 'frontend'), srcDir, { recursive: true });
      change(srcDir);
      assert.throws(() => phonePageTemplate({ srcDir, repoRoot }), why);
    } finally {
      fs.rmSync(srcDir, { recursive: true, force: true });
    }
  }
});
