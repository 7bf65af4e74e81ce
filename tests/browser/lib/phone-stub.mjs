// Test helpers for the phone page: a Node stand-in for the clinic PC's LAN
// server (the page at "/m", "/rpc" answered by a script), and a chromium
// context in the Thai locale with a chosen time zone.
import { chromium } from 'playwright-core';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { phonePageTemplate } from '../../../tools/build-frontend.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// The page as the front-end build makes it from frontend/phone/.
export const PAGE_TEMPLATE = phonePageTemplate({ srcDir: path.join(repoRoot, 'frontend'), repoRoot });
export const SERVED_PAGE = PAGE_TEMPLATE.replaceAll('__APP_VERSION__', '0.20.0').replaceAll('__MAKER_WEB_HOST__', 'quelvane.example');
export const TOKEN = 'phone-token-123';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function launchPhoneBrowser(extraArgs = []) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_FLAGS, ...extraArgs] });
}

export async function phoneContext(browser, timezoneId = 'Asia/Bangkok') {
  return browser.newContext({ locale: 'th-TH', timezoneId, viewport: { width: 400, height: 800 } });
}

function lastQueryToken(url) {
  const all = new URL(url, 'http://x').searchParams.getAll('t');
  return all.length ? all[all.length - 1] : '';
}

// The stand-in checks the token like the real server (header first, else the
// last "t" of the query) and hands each "/rpc" body to `answer(op, payload,
// request)`. An answer is an object (sent as 200 JSON), {status, body, raw}
// for another reply, or a promise of either; `null` never answers.
export async function startLanStub(answer) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const url = new URL(req.url, 'http://x');
      const token = req.headers['x-qel-token'] || lastQueryToken(req.url);
      if ((url.pathname === '/m' || url.pathname === '/m/') && req.method === 'GET') {
        if (token !== TOKEN) { res.writeHead(401, { 'content-type': 'application/json' }); res.end('{"ok":false,"reason":"BAD_TOKEN"}'); return; }
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        res.end(SERVED_PAGE);
        return;
      }
      if (url.pathname !== '/rpc' || req.method !== 'POST') { res.writeHead(404); res.end('{"ok":false}'); return; }
      const text = Buffer.concat(chunks).toString('utf8');
      let body = null;
      try { body = JSON.parse(text); } catch { /* recorded as null */ }
      const entry = { url: req.url, headers: req.headers, text, body, op: body && body.op, payload: body && body.payload };
      requests.push(entry);
      if (token !== TOKEN) { res.writeHead(401, { 'content-type': 'application/json' }); res.end('{"ok":false,"reason":"BAD_TOKEN"}'); return; }
      const out = await answer(body && body.op, body && body.payload, entry);
      if (out === null) return; // left hanging: the page's own limit ends it
      if (out && out.status) {
        res.writeHead(out.status, { 'content-type': 'application/json' });
        res.end(out.raw !== undefined ? out.raw : JSON.stringify(out.body || {}));
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify(out));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    requests,
    ops: (op) => requests.filter((r) => r.op === op),
    close: () => { server.closeAllConnections(); return new Promise((resolve) => server.close(resolve)); },
  };
}

// One phone page in LAN mode against a fresh stand-in. `answers` maps an op
// to its answer, or to a function of the payload and request giving it. The
// page clock starts at `now` and stands still (page time moves only by
// runFor, however slowly the machine runs).
export async function openPhonePage(browser, answers, { now, zone, link = `/m?t=${TOKEN}` }) {
  const stub = await startLanStub((op, payload, req) => {
    const a = answers[op];
    return typeof a === 'function' ? a(payload, req) : a !== undefined ? a : { ok: true };
  });
  const context = await phoneContext(browser, zone);
  const page = await context.newPage();
  await page.clock.install({ time: now });
  await page.clock.pauseAt(now.getTime() + 1000);
  await page.goto(stub.origin + link);
  return { stub, page, context, done: async () => { await context.close(); await stub.close(); } };
}

// Waits until `check()` is truthy, polling the Node side.
export async function until(check, what = 'condition', ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Marks the page hidden or visible the way a phone does when the screen locks.
export async function setVisible(page, visible) {
  await page.evaluate((v) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
    document.dispatchEvent(new Event('visibilitychange'));
  }, visible);
}
