// The main page shell in headless Chromium: load order and globals, the
// one-line built page, the theme on screen and in print, width rules,
// the font-size lift and what a print shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { builtFrontend, launchBrowser, serveDir } from './lib/harness.mjs';
import { PAGE_SCRIPTS, isFaviconNoise, openRecordedPage } from './lib/frontend-under-test.mjs';

let browser;
let server;
let distDir;
let tmpDir;

before(async () => {
  distDir = await builtFrontend();
  server = await serveDir(distDir);
  browser = await launchBrowser();
  tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-shell-'));
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (tmpDir) fs.rmSync(tmpDir, { recursive: true, force: true });
});

async function loadShell(viewport = { width: 1280, height: 800 }) {
  const rec = await openRecordedPage(browser.context);
  await rec.page.setViewportSize(viewport);
  await rec.page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });
  return rec;
}

// A small frame made of the page's classes, the way the application builds it.
const FRAME = `
  <div class="app">
    <aside class="sidebar"><div class="brand"><div class="korr"><b>Q</b></div><div class="brand-name">Quel<span>vane</span></div></div>
      <nav class="nav"><button class="navi active"><span class="ic"></span>หน้าหลัก</button></nav></aside>
    <div class="main">
      <div class="mobilebrand"><div class="korr"><b>Q</b></div><div class="mb-name">Quel<span>vane</span></div></div>
      <div class="mobilenav"><button class="mnavi active">หน้าหลัก</button></div>
      <header class="topbar"><h1>FRAMETITLE</h1><div class="gs-wrap"><div class="gs-box"><input></div></div><div class="tb-right hide-sm">X</div></header>
      <main class="content">
        <div class="grid g4" id="g4"><div></div><div></div><div></div><div></div></div>
        <div class="pos" id="pos"><div class="pos-grid" id="posgrid"><div class="drugcard"></div></div><div class="cart"></div></div>
        <div class="card" id="card">FRAMECONTENT<span class="muted" id="muted">m</span></div>
        <button class="btn btn-primary" id="primary">บันทึก</button>
        <div class="plabel" id="plabel">label</div><div class="pcard" id="pcard"><div class="hd"><b>a</b><b>b</b></div></div>
        <div class="prcp" id="prcp">r</div>
      </main>
    </div>
  </div>
  <div id="modal-root"><div class="modal-bg" id="modalbg"><div class="modal">MODALTEXT</div></div></div>
  <div id="print-area">PRINTAREATEXT</div>`;

async function mountFrame(page) {
  await page.evaluate((html) => { document.getElementById('root').innerHTML = html; }, FRAME);
}

test('the page loads with no error; scripts run in their order and each global comes into being after its own script', async () => {
  const rec = await openRecordedPage(browser.context);
  const requests = [];
  rec.page.on('request', (r) => requests.push(r.url()));
  await rec.page.addInitScript((names) => {
    const present = () => names.filter((n) => n in window);
    const trace = [{ at: '(start)', present: present(), ownNames: Object.getOwnPropertyNames(window) }];
    window.__shellTrace = trace;
    const record = (event) => {
      const el = event.target;
      if (!el || el.tagName !== 'SCRIPT') return;
      const root = document.getElementById('root');
      trace.push({
        at: el.getAttribute('src'),
        failed: event.type === 'error',
        present: present(),
        rootEmpty: !!root && root.childNodes.length === 0,
      });
    };
    document.addEventListener('load', record, true);
    document.addEventListener('error', record, true);
  }, PAGE_SCRIPTS.map((s) => s.global));
  await rec.page.goto(`${server.origin}/index.html`, { waitUntil: 'load' });

  const trace = await rec.page.evaluate(() => window.__shellTrace);
  assert.deepEqual(trace[0].present, [], 'no page global before the first script');
  const steps = trace.slice(1);
  assert.deepEqual(steps.map((s) => s.at), PAGE_SCRIPTS.map((s) => s.file), 'plain scripts in page order');
  steps.forEach((step, i) => {
    const script = PAGE_SCRIPTS[i];
    assert.equal(step.failed, false, `${script.file} loads`);
    assert.equal(step.rootEmpty, true, `#root is empty when ${script.file} has run`);
    assert.deepEqual(step.present, PAGE_SCRIPTS.slice(0, i + 1).map((s) => s.global), `globals after ${script.file}`);
  });

  assert.equal(await rec.page.evaluate(() => typeof window.QelImport.readWorkbook), 'function');
  assert.equal(await rec.page.evaluate(() => typeof window.XLSX), 'undefined', 'the spreadsheet library never runs in the page');

  assert.deepEqual(rec.consoleErrors.filter((e) => !isFaviconNoise(e)), []);
  assert.deepEqual(rec.pageErrors, []);

  // nothing from outside the assets, no web fonts, no spreadsheet library
  const pageRequests = requests.filter((u) => !u.endsWith('/favicon.ico'));
  for (const url of pageRequests) assert.ok(url.startsWith(`${server.origin}/`), `request stays on the assets: ${url}`);
  assert.ok(!pageRequests.some((u) => u.includes('xlsx')), 'no request for the spreadsheet library');
  assert.equal(await rec.page.evaluate(() => document.fonts.size), 0, 'no web font');
  await rec.page.close();
});

test('the built page is one line with its head, body and build tag in order', async () => {
  const html = fs.readFileSync(path.join(distDir, 'index.html'), 'utf8');
  assert.ok(!/[\r\n]/.test(html), 'no line break in the built page');
  assert.ok(html.startsWith('<!DOCTYPE html>'));
  assert.notDeepEqual([...Buffer.from(html).subarray(0, 3)], [0xef, 0xbb, 0xbf]);

  const rec = await loadShell();
  const shape = await rec.page.evaluate(() => {
    const describe = (el) => {
      const tag = el.tagName.toLowerCase();
      if (tag === 'meta') return el.hasAttribute('charset') ? `meta charset=${el.getAttribute('charset')}` : `meta ${el.name}=${el.content}`;
      if (tag === 'script') {
        if (!el.hasAttribute('src')) return 'inline-script';
        const extra = ['type', 'defer', 'async', 'nomodule', 'crossorigin', 'integrity'].filter((a) => el.hasAttribute(a));
        return `script ${el.getAttribute('src')}${extra.length ? ' +' + extra.join(',') : ''}`;
      }
      if (tag === 'div') return `div#${el.id}`;
      if (tag === 'title') return `title ${el.textContent}`;
      return tag;
    };
    return {
      doctype: document.doctype && document.doctype.name,
      lang: document.documentElement.lang,
      head: [...document.head.children].map(describe),
      body: [...document.body.children].map(describe).filter((d) => d !== 'inline-script'),
      bodyWithScripts: [...document.body.children].map(describe),
      rootChildren: document.getElementById('root').childNodes.length,
      gradient: (() => {
        const g = document.getElementById('v16g');
        const svg = g && g.ownerSVGElement;
        return g && {
          parentIsBodySvg: svg.parentElement === document.body,
          hidden: svg.getAttribute('aria-hidden'),
          box: [svg.getBoundingClientRect().width, svg.getBoundingClientRect().height, getComputedStyle(svg).position],
          dir: [g.getAttribute('x1'), g.getAttribute('y1'), g.getAttribute('x2'), g.getAttribute('y2')],
          stops: [...g.querySelectorAll('stop')].map((s) => [s.getAttribute('offset'), s.getAttribute('stop-color')]),
        };
      })(),
      screenLayer: (() => {
        const sheet = [...document.querySelectorAll('body > style')][14].sheet;
        return [...sheet.cssRules].map((r) => (r.media ? r.media.mediaText : r.cssText.slice(0, 20)));
      })(),
    };
  });
  assert.equal(shape.doctype, 'html');
  assert.equal(shape.lang, 'th');
  assert.equal(shape.head.length, 5);
  assert.deepEqual(shape.head.slice(0, 4), ['meta charset=utf-8', 'meta viewport=width=device-width,initial-scale=1', 'title Quelvane', 'style']);
  const buildTag = shape.head[4].replace(/^meta qelnor-build=/, '');
  assert.match(buildTag, /^0\.20\.0:[0-9a-f]{64}$/);
  const info = JSON.parse(fs.readFileSync(path.join(distDir, 'build-info.json'), 'utf8'));
  assert.equal(buildTag, `${info.version}:${info.sourceSHA256}`);
  assert.deepEqual(shape.body, [
    'div#root',
    ...PAGE_SCRIPTS.map((s) => `script ${s.file}`), // plain: no type, defer or async
    ...Array(15).fill('style'), // feature sets 2-15, screen layer 16
    'svg',
    'style', 'style', // later feature sets 17, 18
  ]);
  // the 30 inline application scripts, each at its place between the plain scripts, styles and the SVG
  const s = (...n) => n.map(() => 'inline-script');
  const range = (a, b) => s(...Array.from({ length: b - a + 1 }));
  assert.deepEqual(shape.bodyWithScripts, [
    'div#root', ...s(1), ...PAGE_SCRIPTS.map((p) => `script ${p.file}`),
    ...s(2), 'style', ...s(3), 'style', ...range(4, 9), 'style', ...s(10), 'style', ...s(11), 'style',
    ...range(12, 13), 'style', ...s(14), 'style', ...s(15), 'style', ...s(16), 'style', ...range(17, 20), 'style',
    ...s(21), 'style', ...s(22), 'style', ...s(23), 'style', ...s(24), 'style', 'style', 'svg',
    ...range(25, 26), 'style', ...s(27), 'style', ...range(28, 30),
  ]);
  assert.equal(info.scripts, 30);
  // #root was empty while the shell's scripts ran (first test); by now the application has mounted into it
  assert.equal(shape.rootChildren, 1);
  assert.deepEqual(shape.gradient, {
    parentIsBodySvg: true,
    hidden: 'true',
    box: [0, 0, 'absolute'],
    dir: ['0', '0', '0', '1'],
    stops: [['0', '#22d3ee'], ['1', '#0d9488']],
  });
  assert.deepEqual(shape.screenLayer, ['screen'], 'the screen layer is one screen-only block');
  await rec.page.close();
});

test('theme: the screen layer and its tokens on screen only; print keeps the base theme and document sizes', async () => {
  const rec = await loadShell();
  await mountFrame(rec.page);
  const cm = 96 / 2.54;
  // [element, property, on screen, in print]
  const cases = [
    ['html', '--v16-line', '#dde5ef', ''],
    ['html', '--v16-ink', '#0b1220', ''],
    ['body', 'font-size', '15.5px', '14px'],
    ['body', 'color', 'rgb(11, 18, 32)', 'rgb(30, 41, 59)'],
    // printed documents are white with black text, whatever the theme
    ['body', 'background-color', 'rgb(237, 242, 248)', 'rgb(255, 255, 255)'],
    ['body', 'font-family', /^"Leelawadee UI", Sarabun/, /^Sarabun, "Noto Sans Thai"/],
    ['#muted', 'color', 'rgb(100, 116, 139)', 'rgb(148, 163, 184)'],
    ['#card', 'border-top-left-radius', '22px', '12px'],
    ['#primary', 'background-image', /^linear-gradient\(135deg/, 'none'],
    ['#primary', 'background-color', 'rgba(0, 0, 0, 0)', 'rgb(13, 148, 136)'],
    ['.sidebar', 'width', '268px', '240px'],
    ['.sidebar', 'position', 'fixed', 'static'],
    ['.sidebar', 'height', '800px', null],
    ['.topbar', 'position', 'sticky', 'static'],
    // printable documents keep their centimetre and millimetre sizes (numbers: px)
    ['#plabel', 'width', 8 * cm, 8 * cm],
    ['#plabel', 'font-size', '12px', '12px'],
    ['#pcard', 'width', 8.6 * cm, 8.6 * cm],
    ['#pcard', 'height', 5.4 * cm, 5.4 * cm],
    ['#prcp', 'width', 7.2 * cm, 7.2 * cm],
  ];
  const read = () => rec.page.evaluate((cases) => cases.map(([sel, prop]) => (
    getComputedStyle(document.querySelector(sel)).getPropertyValue(prop).trim()
  )), cases);
  const check = (values, column, media) => cases.forEach((c, i) => {
    const want = c[column];
    const msg = `${c[0]} ${c[1]} (${media})`;
    if (want === null) return;
    if (want instanceof RegExp) assert.match(values[i], want, msg);
    else if (typeof want === 'number') assert.ok(Math.abs(parseFloat(values[i]) - want) < 0.05, `${msg}: ${values[i]}`);
    else assert.equal(values[i], want, msg);
  });
  await rec.page.emulateMedia({ media: 'screen' });
  check(await read(), 2, 'screen');
  await rec.page.emulateMedia({ media: 'print' });
  check(await read(), 3, 'print');
  await rec.page.close();
});

test('stacking levels and the fixed sidebar under page zoom', async () => {
  const rec = await loadShell();
  await mountFrame(rec.page);
  await rec.page.evaluate(() => {
    document.getElementById('root').insertAdjacentHTML('beforeend',
      '<div class="cust-drop"></div><div class="gs-drop"></div><div class="usr-pick"></div><div class="v16-pop"></div>');
  });
  const levels = await rec.page.evaluate(() => ['.topbar', '.sidebar', '.modal-bg', '.cust-drop', '.gs-drop', '.usr-pick', '.v16-pop']
    .map((s) => Number(getComputedStyle(document.querySelector(s)).zIndex)));
  assert.deepEqual(levels, [30, 31, 50, 60, 80, 200, 10060]);

  // zooming through the root element: the sidebar still spans the window, and print resets the zoom
  const zoomed = await rec.page.evaluate(() => {
    document.documentElement.style.zoom = '1.25';
    document.documentElement.style.setProperty('--v16-z', '1.25');
    const sb = document.querySelector('.sidebar');
    /* client rectangles are in window pixels, zoom included */
    return { visualHeight: sb.getBoundingClientRect().height, zoom: getComputedStyle(document.documentElement).zoom };
  });
  assert.equal(zoomed.zoom, '1.25');
  assert.ok(Math.abs(zoomed.visualHeight - 800) < 2, `sidebar spans the window: ${zoomed.visualHeight}`);
  await rec.page.emulateMedia({ media: 'print' });
  assert.equal(await rec.page.evaluate(() => getComputedStyle(document.documentElement).zoom), '1');
  await rec.page.close();
});

test('width rules: sidebar or narrow-window bar, global search, grids and the sale screen', async () => {
  const rec = await loadShell();
  await mountFrame(rec.page);
  const state = () => rec.page.evaluate(() => {
    const d = (s) => getComputedStyle(document.querySelector(s)).display;
    const cols = (s) => getComputedStyle(document.querySelector(s)).gridTemplateColumns.split(' ').length;
    return {
      sidebar: d('.sidebar'), mobilebrand: d('.mobilebrand'), mobilenav: d('.mobilenav'),
      search: d('.gs-wrap'), hideSm: d('.hide-sm'), g4: cols('#g4'), pos: cols('#pos'),
      cart: getComputedStyle(document.querySelector('#pos')).gridTemplateColumns.split(' ')[1] || null,
    };
  });
  // width -> expected parts of the state
  const cases = [
    [1400, { sidebar: 'flex', mobilebrand: 'none', search: 'block', g4: 4, pos: 2, cart: '370px' }],
    [901, { sidebar: 'flex', mobilebrand: 'none', mobilenav: 'none', search: 'block' }],
    [900, { sidebar: 'flex', search: 'none', g4: 2 }],
    [769, { sidebar: 'flex', mobilebrand: 'none', mobilenav: 'none', search: 'none' }],
    [768, { sidebar: 'none', mobilebrand: 'flex', mobilenav: 'flex', search: 'none' }],
    [481, { hideSm: 'flex' }],
    [480, { hideSm: 'none' }],
  ];
  for (const [width, want] of cases) {
    await rec.page.setViewportSize({ width, height: 800 });
    const got = await state();
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${k} at ${width}px`);
  }
  // content region narrower than 860 px (1100 - 268 sidebar): the cart goes below the items
  await rec.page.setViewportSize({ width: 1100, height: 800 });
  assert.equal((await state()).pos, 1);
  // in print the base theme's 900 px rule puts the sale screen in one column
  await rec.page.setViewportSize({ width: 900, height: 800 });
  await rec.page.emulateMedia({ media: 'print' });
  assert.equal((await state()).pos, 1);
  await rec.page.close();
});

test('font-size lift: inline small sizes grow on screen, except in printable documents and in print', async () => {
  const rec = await loadShell();
  // [inline style, wrapper class or id, px on screen]
  const cases = [
    ['font-size:10px', null, 12],
    ['font-size:10.5px', null, 12.5],
    ['font-size:11px', null, 13],
    ['font-size:11.5px', null, 13],
    ['font-size:12px', null, 13.5],
    ['font-size:12.5px', null, 14],
    ['font-size:13px', null, 14.5],
    ['color:#b91c1c;font-size:11px;font-weight:600', null, 13],
    ['font-size: 12px', null, 12],
    ['font-size:14px', null, 14],
    ['font-size:12px', 'plabel', 12],
    ['font-size:12px', 'prcp', 12],
    ['font-size:12px', 'prep', 12],
    ['font-size:12px', 'pcard', 12],
    ['font-size:12px', 'receipt', 12],
    ['font-size:12px', '#print-area', 12],
  ];
  await rec.page.evaluate((cases) => {
    const host = document.getElementById('root');
    host.innerHTML = '';
    cases.forEach(([style, wrap], i) => {
      const span = `<span id="c${i}" style="${style}">x</span>`;
      let html = span;
      if (wrap === '#print-area') html = `<div id="print-area" style="display:block">${span}</div>`;
      else if (wrap) html = `<div class="${wrap}"><div>${span}</div></div>`;
      host.insertAdjacentHTML('beforeend', html);
    });
  }, cases);
  const sizes = () => rec.page.evaluate((n) => Array.from({ length: n }, (_, i) => parseFloat(getComputedStyle(document.getElementById(`c${i}`)).fontSize)), cases.length);
  const onScreen = await sizes();
  cases.forEach(([style, wrap, px], i) => assert.equal(onScreen[i], px, `"${style}" in ${wrap || 'the frame'} on screen`));
  // a printable document's own inline size is kept too
  const own = await rec.page.evaluate(() => {
    document.getElementById('root').insertAdjacentHTML('beforeend', '<div class="plabel" id="own" style="font-size:12px">x</div>');
    return getComputedStyle(document.getElementById('own')).fontSize;
  });
  assert.equal(own, '12px');
  await rec.page.emulateMedia({ media: 'print' });
  const inPrint = await sizes();
  cases.forEach(([style], i) => {
    const written = parseFloat(style.replace(/^.*font-size:\s*/, ''));
    assert.equal(inPrint[i], written, `"${style}" in print`);
  });
  await rec.page.close();
});

function printToText(name, pdfBuffer) {
  const file = path.join(tmpDir, `${name}.pdf`);
  fs.writeFileSync(file, pdfBuffer);
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file]).toString())[1]);
  const text = (from, to) => execFileSync('pdftotext', ['-f', String(from), '-l', String(to), '-layout', file, '-']).toString();
  return { file, pages, text };
}

test('print: with body.printing only #print-area prints; without it the frame prints and #print-area does not', async () => {
  const rec = await loadShell();
  await mountFrame(rec.page);

  // on screen the print area stays hidden, even while printing
  await rec.page.evaluate(() => document.body.classList.add('printing'));
  assert.equal(await rec.page.evaluate(() => getComputedStyle(document.getElementById('print-area')).display), 'none');

  const only = printToText('printing', await rec.page.pdf({ format: 'A4' }));
  const onlyText = only.text(1, only.pages);
  assert.match(onlyText, /PRINTAREATEXT/);
  for (const absent of ['FRAMETITLE', 'FRAMECONTENT', 'MODALTEXT']) assert.doesNotMatch(onlyText, new RegExp(absent));

  // the page margin is 10 mm (28.35 pt): the print area's first word starts there
  const bbox = execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', only.file, '-']).toString();
  const word = /<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>PRINTAREATEXT</.exec(bbox);
  assert.ok(word, 'word box of the print area');
  assert.ok(Math.abs(Number(word[1]) - 28.35) < 1.5, `left margin ${word[1]} pt`);
  assert.ok(Math.abs(Number(word[2]) - 28.35) < 3, `top margin ${word[2]} pt`);

  await rec.page.evaluate(() => document.body.classList.remove('printing'));
  const frame = printToText('frame', await rec.page.pdf({ format: 'A4' }));
  const frameText = frame.text(1, frame.pages);
  assert.match(frameText, /FRAMETITLE/);
  assert.match(frameText, /FRAMECONTENT/);
  assert.doesNotMatch(frameText, /PRINTAREATEXT/);
  await rec.page.close();
});

test('print: a tag sheet per page without cut lines, which show on screen', async () => {
  const rec = await loadShell();
  await rec.page.evaluate(() => {
    const sheet = (n) => `<div class="v18-sheet" style="grid-template-columns:repeat(3,60mm)">${
      [1, 2, 3].map((t) => `<div class="v18-tag"><div class="n">SHEET${n}TAG${t}</div><div class="p">99</div></div>`).join('')}</div>`;
    document.getElementById('root').innerHTML = `<div class="app">FRAME</div><div id="print-area">${[1, 2, 3].map(sheet).join('')}</div>`;
    document.body.classList.add('printing');
  });
  const border = () => rec.page.evaluate(() => getComputedStyle(document.querySelector('.v18-tag')).borderTopStyle);
  assert.equal(await border(), 'dashed');
  const out = printToText('tags', await rec.page.pdf({ format: 'A4' }));
  assert.equal(out.pages, 3, 'one page per sheet, no empty page after the last');
  for (let p = 1; p <= 3; p++) {
    const text = out.text(p, p);
    for (let n = 1; n <= 3; n++) {
      const re = new RegExp(`SHEET${n}TAG`);
      if (n === p) assert.match(text, re, `page ${p} holds sheet ${n}`);
      else assert.doesNotMatch(text, re, `page ${p} holds only sheet ${p}`);
    }
  }
  await rec.page.emulateMedia({ media: 'print' });
  assert.equal(await border(), 'none');
  await rec.page.close();
});
